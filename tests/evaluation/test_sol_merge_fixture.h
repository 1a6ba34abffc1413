/*
 * Gives a test its own writable copy of a stored solution-merge case, so that it can change inputs
 * and write results without touching the stored data. The constructor copies the inputs but leaves
 * the expected files behind; expected() reads those from the source folder, while the paths handed
 * out lead into the temporary one. Edit inputs with write() first and call stamp_as_one_run()
 * afterwards, because the stamps hold digests of the files as they are at that moment. The
 * temporary folder goes away with the object.
 */
#pragma once
#include "core/atomic_file.h"
#include "core/pedigree_stamp.h"
#include "core/result_table_writer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

// A copy of a solution-merge fixture in a temporary working folder.
class SolMergeFolder {
public:
    explicit SolMergeFolder(const char *fixture = "basic")
        : source_(QStringLiteral(QUELLIN_TEST_DATA "/evaluation/sol_merge/") + QLatin1String(fixture))
    {
        QDirIterator it(source_, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString from = it.next();
            const QString rel = QDir(source_).relativeFilePath(from);
            if (rel.startsWith(QStringLiteral("expected/")))
                continue;
            const QString to = tmp_.filePath(rel);
            // QFile::copy does not create folders, so the target's folder has to exist first.
            QDir().mkpath(QFileInfo(to).path());
            QFile::copy(from, to);
        }
    }

    QString base() const { return tmp_.path(); }

    // Marks ped.icoef as written by one finished task 1 and the solutions as computed on
    // it, as tasks 1 to 4 would leave them.
    void stamp_as_one_run() const
    {
        const QByteArray run_id = quellin::bytes_digest("ped.rcd of the fixture");
        quellin::write_pedigree_stamp(base(), {run_id, quellin::file_digest(path(QLatin1String(quellin::PED_ICOEF_FILE))),
                                               quellin::bytes_digest("ped.final of the fixture")});
        for (const char *run : {"wombat_p", "wombat_r_rep", "wombat_std_rep"}) {
            const QString folder = path(QStringLiteral("wombat/") + QLatin1String(run));
            quellin::write_run_folder_stamp(folder, run_id);
            // What a finished solve leaves: its record naming the solutions by content.
            const QString solutions = folder + QStringLiteral("/RnSoln_animal.dat");
            // A run folder without solutions gets its stamp but no record, as there is no content
            // to digest.
            if (QFile::exists(solutions))
                quellin::save_file_atomic(folder + QStringLiteral("/run.record"),
                                          "quellin-run-record 1\nprogram wombat\nrun solve\npedigree-set " + run_id +
                                              "\nended converged\niterations 1\ncriterion fixture\noutput " +
                                              quellin::file_digest(solutions) + " RnSoln_animal.dat\n");
        }
    }
    QString path(const QString &rel) const { return tmp_.filePath(rel); }
    QString result(const char *file) const { return tmp_.filePath(QStringLiteral("result/") + QLatin1String(file)); }

    // An expected file of the fixture, its LF line ends turned into the platform's.
    std::string expected(const char *file) const
    {
        std::string text = read(source_ + QStringLiteral("/expected/") + QLatin1String(file));
        std::string out;
        // The stored file must have bare LF ends: where the platform uses CR LF, a CR already
        // there would be kept and end up doubled.
        for (char c : text) {
            if (c == '\n')
                out += quellin::platform_line_end();
            else
                out += c;
        }
        return out;
    }

    static std::string read(const QString &path)
    {
        QFile f(path);
        // The marker text makes a comparison fail with the path in its message.
        if (!f.open(QIODevice::ReadOnly))
            return "<missing " + path.toStdString() + ">";
        const QByteArray bytes = f.readAll();
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }

    void write(const QString &rel, const std::string &bytes) const
    {
        QDir().mkpath(QFileInfo(path(rel)).path());
        QFile f(path(rel));
        // ASSERT_TRUE needs a function returning void and leaves only write(), so the calling test
        // runs on after a failure.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

private:
    QString source_;
    QTemporaryDir tmp_;
};
