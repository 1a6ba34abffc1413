/*
 * Writes and reads test files, builds small pedigrees as pedi.csv text or as records in memory,
 * and captures log lines for comparison. A test hands LogCapture::fn() to the code it runs and
 * then compares lines, or masked() where the lines hold times. That function keeps a pointer to
 * its LogCapture, so the object must stay in place while the function is in use.
 */
#pragma once
#include "core/log.h"
#include "pedigree/ped_types.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>
#include <tuple>
#include <vector>

namespace quellin::test {

inline QByteArray read_bytes(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives a marker text with its path, so the comparison in the
    // test fails and shows which file it was.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing ") + path.toUtf8() + ">";
    return f.readAll();
}

inline void write_bytes(const QString &path, const QByteArray &bytes)
{
    // QFile does not create directories, so without this the open would fail for a path such as
    // ped_maker/ped.first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

// Collects log lines; times like "(0.3s" become "(T s" so lines compare exactly.
struct LogCapture {
    QStringList lines;
    LogFn fn() { return [this](const QString &l) { lines << l; }; }
    QStringList masked() const
    {
        static const QRegularExpression time(QStringLiteral("\\d+\\.\\ds"));
        QStringList out;
        for (QString l : lines)
            out << l.replace(time, QStringLiteral("Ts"));
        return out;
    }
};

// pedi.csv with 12 columns from (animal, breed, sire, dam) rows.
inline QByteArray pedi_csv(const std::vector<std::tuple<std::string, std::string, std::string, std::string>> &rows)
{
    QByteArray out = "c0,animal,c2,brd,c4,c5,c6,sire,c8,c9,c10,dam\n";
    // Column 0 gets a running number from 1. The cells are not quoted, so an identifier with a
    // comma would shift the columns after it.
    int k = 0;
    for (const auto &[animal, breed, sire, dam] : rows) {
        out += QByteArray::number(++k) + ',' + QByteArray::fromStdString(animal) + ",x," + QByteArray::fromStdString(breed) +
               ",,,," + QByteArray::fromStdString(sire) + ",,,," + QByteArray::fromStdString(dam) + '\n';
    }
    return out;
}

// Records from (animal, sire, dam) with "" = unknown, as read_pedigree would give them.
inline PedRecords make_records(const std::vector<std::tuple<std::string, std::string, std::string>> &rows)
{
    PedRecords recs;
    for (const auto &[a, s, d] : rows) {
        PedRecord r;
        r.animal = recs.ids.intern(a);
        r.sire = s.empty() ? IdTable::NONE : recs.ids.intern(s);
        r.dam = d.empty() ? IdTable::NONE : recs.ids.intern(d);
        recs.records.push_back(r);
    }
    return recs;
}

inline std::vector<std::string> order_texts(const StackResult &st, const IdTable &ids)
{
    std::vector<std::string> out;
    for (const int id : st.order)
        out.emplace_back(ids.text(id));
    return out;
}

} // namespace quellin::test
