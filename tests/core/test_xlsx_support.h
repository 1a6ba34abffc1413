#pragma once
// Helpers shared by the workbook tests: Debian's Python with openpyxl/xlwt makes workbooks
// from another writer and checks ours from the outside.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace xlsx_test {

inline const QString PYTHON = QStringLiteral("/usr/bin/python3");

struct PyResult {
    bool available = false; // python3 and the modules present
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs Python with the arguments; exit status 77 means a module is missing.
inline PyResult run_python(const QStringList &args)
{
    PyResult r;
    if (!QFile::exists(PYTHON))
        return r;
    QProcess p;
    p.start(PYTHON, args);
    if (!p.waitForFinished(120000))
        return r;
    r.exit_code = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.available = r.exit_code != 77;
    return r;
}

} // namespace xlsx_test
