#pragma once
// Working folders for the data preparation tests: the run folders, the recoded
// pedigree's folder, fixture files and one-row exports built by column position.
#include "core/log.h"
#include "core/pedigree_stamp.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace prep_test {

inline QString fixture(const QString &relative)
{
    return QStringLiteral(QUELLIN_TEST_DATA "/evaluation/prep/") + relative;
}

inline std::string read_bytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<cannot open " + path.toStdString() + ">";
    const QByteArray bytes = f.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

inline void write_bytes(const QString &path, const std::string &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Lines of an expected log file (LF ends).
inline QStringList read_lines(const QString &path)
{
    QString text = QString::fromStdString(read_bytes(path));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// A CSV row of `columns` cells, the given positions filled and the rest "-".
using Cells = std::map<int, std::string>;
inline std::string csv_row(int columns, const Cells &cells)
{
    std::string row;
    for (int c = 0; c < columns; ++c) {
        if (c > 0)
            row += ',';
        const auto it = cells.find(c);
        row += it == cells.end() ? std::string("-") : it->second;
    }
    return row + "\n";
}

inline std::string csv_file(int columns, const std::vector<Cells> &rows)
{
    std::string text;
    for (int c = 0; c < columns; ++c)
        text += (c > 0 ? ",h" : "h") + std::to_string(c);
    text += "\n";
    for (const Cells &row : rows)
        text += csv_row(columns, row);
    return text;
}

// A working folder with the three run folders and the recoded pedigree's folder.
class WorkFolder {
public:
    WorkFolder()
    {
        for (const char *sub : {"wombat/wombat_p", "wombat/wombat_r_rep", "wombat/wombat_std_rep",
                                "ped_maker/results/recode"})
            EXPECT_TRUE(QDir(dir_.path()).mkpath(QString::fromLatin1(sub)));
    }
    QString base() const { return dir_.path(); }
    QString path(const QString &relative) const { return dir_.filePath(relative); }
    QString rcd_path() const { return path(QStringLiteral("ped_maker/results/recode/ped.rcd")); }
    void copy_fixture(const QString &from, const QString &to) const
    {
        ASSERT_TRUE(QFile::copy(fixture(from), path(to))) << from.toStdString();
    }
    void write(const QString &relative, const std::string &bytes) const { write_bytes(path(relative), bytes); }
    // The ped.rcd written so far as the output of one finished task 1, with its ped.final
    // copied into the run folders.
    void stamp_pedigree() const
    {
        const QByteArray final_file = "1 0 0\r\n";
        for (const char *run : {"wombat/wombat_p", "wombat/wombat_r_rep", "wombat/wombat_std_rep"})
            write(QLatin1String(run) + QStringLiteral("/ped.final"), final_file.toStdString());
        quellin::write_pedigree_stamp(base(), {quellin::file_digest(rcd_path()), quellin::bytes_digest("icoef"),
                                               quellin::bytes_digest(final_file)});
    }

private:
    QTemporaryDir dir_;
};

struct LogLines {
    QStringList lines;
    quellin::LogFn fn()
    {
        return [this](const QString &line) { lines << line; };
    }
};

} // namespace prep_test
