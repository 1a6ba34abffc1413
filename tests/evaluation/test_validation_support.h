/*
 * Builds the inputs of the validation tests on disk and captures what a run reports. Sparse rows
 * become CSV text, which goes through one writing function into a temporary folder; the folder
 * object then runs the validation on itself and returns the logged lines with the result. The
 * clean folder is a baseline that a test can spoil in one place. The HTTP server runs in a thread
 * of its own: its constructor returns once the port is known, and a mutex guards the requests
 * shared with the test thread.
 */
#pragma once
// Fixtures of the task 0 tests: a working folder built from compact row descriptions, and
// a plain HTTP server on loopback standing in for the Messages API.
#include "core/pedigree_stamp.h"
#include "evaluation/data_validation.h"
#include "evaluation/run_folders.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QWaitCondition>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace quellin::testing {

// One CSV line: cells by column position, every other cell empty.
using Cells = std::map<int, std::string>;

// Creates missing parent folders, so callers can pass nested paths, and replaces existing content.
// The file is closed on return, so a later run reads all of it. A failure to open throws, which
// ends the test instead of validating a half-built folder.
inline void write_bytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString());
    file.write(bytes);
}

// A header "c0,c1,..." and one line per row, `columns` cells wide.
inline QByteArray csv_text(int columns, const std::vector<Cells> &rows)
{
    // For 3 columns and the row {1: "A"} the text is "c0,c1,c2" and then ",A,". Cells at or past
    // `columns` are dropped, and values are written unquoted, so they must not contain commas or
    // newlines.
    QByteArray out;
    for (int c = 0; c < columns; ++c)
        out += (c ? "," : "") + QByteArray("c") + QByteArray::number(c);
    out += "\n";
    for (const Cells &row : rows) {
        for (int c = 0; c < columns; ++c) {
            if (c)
                out += ',';
            const auto it = row.find(c);
            if (it != row.end())
                out += QByteArray::fromStdString(it->second);
        }
        out += "\n";
    }
    return out;
}

// pedi.csv lines from (animal, breed, sire, dam).
inline std::vector<Cells> pedigree_rows(const std::vector<std::vector<std::string>> &rows)
{
    // The last position used is 11, so the file needs at least 12 columns. A row with fewer than
    // four entries throws from at().
    std::vector<Cells> out;
    for (const auto &r : rows)
        out.push_back({{1, r.at(0)}, {3, r.at(1)}, {7, r.at(2)}, {11, r.at(3)}});
    return out;
}

// Owns a temporary directory that is deleted with the object. The writing methods are const
// because they change only the disk, which lets helpers take the folder by const reference.
class ValidationFolder {
public:
    QString path() const { return dir_.path(); }
    QString file(const QString &relative) const { return QDir(dir_.path()).filePath(relative); }
    void write(const QString &relative, const QByteArray &bytes) const { write_bytes(file(relative), bytes); }
    void csv(const QString &name, int columns, const std::vector<Cells> &rows) const { write(name, csv_text(columns, rows)); }
    void mkdir(const QString &relative) const { QDir().mkpath(file(relative)); }

    // Lines of one run, as logged.
    struct Run {
        QStringList lines;
        ValidationResult result;
        // Has no newline after the last line; comparisons with a text file have to add it.
        QString text() const { return lines.join(QLatin1Char('\n')); }
    };
    Run run(const std::optional<QString> &key = std::nullopt, const AiDiagnosisOptions &options = {}) const
    {
        Run out;
        // The program's own folder is this folder's "installed", so that a solver built
        // beside the tests does not count.
        set_installed_program_dir(file(QStringLiteral("installed")));
        // The lambda collects each line in the order logged, into the same object that receives
        // the result.
        out.result = run_data_validation(path(), key, [&out](const QString &line) { out.lines.append(line); }, options);
        set_installed_program_dir(QString());
        return out;
    }

private:
    QTemporaryDir dir_;
};

// Nothing to report: 42 animals with known founders, 40 growth records with spread, one
// sow with two litters, complete run folders and task 1's output (one stamped set).
inline void make_clean_folder(const ValidationFolder &folder)
{
    std::vector<std::vector<std::string>> pedigree{{"S", "D", "", ""}, {"M", "D", "", ""}};
    std::vector<Cells> growth;
    for (int i = 0; i < 40; ++i) {
        // IDs run from A10 to A49, so all have the same length.
        const std::string id = "A" + std::to_string(10 + i);
        pedigree.push_back({id, "D", "S", "M"});
        // The day runs from 01 to 09 through i % 9, which keeps the date at two digits. The other
        // values in `i` give the spread: 600 to 639, 50 to 54, 10 to 12 and 150 to 189.
        growth.push_back({{1, id}, {9, "F"}, {11, "2023-01-0" + std::to_string(1 + i % 9)}, {13, "2023-06-01"},
                          {14, "1.5"}, {16, "100"}, {17, std::to_string(600 + i)}, {23, std::to_string(50 + i % 5)},
                          {24, std::to_string(10 + i % 3)}, {27, std::to_string(150 + i)}});
    }
    folder.csv(QStringLiteral("pedi.csv"), 12, pedigree_rows(pedigree));
    folder.csv(QStringLiteral("growth.csv"), 39, growth);
    // M is a founder of the pedigree above, so both litters find their animal. The two parities
    // differ, which avoids a duplicate record, and both dates fall in January 2024.
    folder.csv(QStringLiteral("farrow.csv"), 25,
               {{{1, "M"}, {9, "1"}, {12, "2024-01-05"}, {14, "12"}, {15, "11"}, {21, "1.0"}},
                {{1, "M"}, {9, "2"}, {12, "2024-01-20"}, {14, "13"}, {15, "12"}, {21, "0.9"}}});
    for (const char *run : {"wombat_p", "wombat_r_rep", "wombat_std_rep"}) {
        folder.write(QStringLiteral("wombat/%1/wombat.par").arg(QLatin1String(run)), "p");
        folder.write(QStringLiteral("wombat/%1/wombat.exe").arg(QLatin1String(run)), "x");
    }
    // The contents are kept in variables because the same bytes are written to the files and
    // digested for the stamp. A test that changes one of these files breaks the match with the
    // stamp.
    const QByteArray rcd = "       1       0       0 3 S\r\n", icoef = "icoef\r\n", final_file = "1 0 0\r\n";
    folder.write(QStringLiteral("ped_maker/results/recode/ped.rcd"), rcd);
    folder.write(QStringLiteral("ped_maker/results/icoef/ped.icoef"), icoef);
    folder.write(QStringLiteral("ped_maker/results/pedigree/ped.final"), final_file);
    for (const char *run : {"wombat_p", "wombat_r_rep", "wombat_std_rep"})
        folder.write(QStringLiteral("wombat/%1/ped.final").arg(QLatin1String(run)), final_file);
    write_pedigree_stamp(folder.path(), {bytes_digest(rcd), bytes_digest(icoef), bytes_digest(final_file)});
    folder.write(QStringLiteral("ped_maker/ped.first"), "S\n");
}
// Answers every request with one canned status and body (or never, when `answer` is
// false) and keeps what it received.
class LoopbackHttpServer : public QThread {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    // The mutex is taken before the thread starts and is released only inside wait(), so the
    // wake-up cannot be missed. The loop rechecks the port because a wait may return without a
    // signal.
    LoopbackHttpServer(int status, QByteArray body, bool answer = true)
        : status_(status), body_(std::move(body)), answer_(answer)
    {
        QMutexLocker lock(&mutex_);
        start();
        while (port_ == 0)
            ready_.wait(&mutex_);
    }
    // Ends the event loop and joins the thread before the members it uses are destroyed.
    ~LoopbackHttpServer() override
    {
        quit();
        wait();
    }

    QString base_url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    // Returns a copy made under the lock, so the test can look through it while the server thread
    // goes on receiving.
    std::vector<Request> requests() const
    {
        QMutexLocker lock(&mutex_);
        return requests_;
    }

protected:
    void run() override
    {
        // Created inside run() so that the server and its sockets belong to this thread, whose
        // event loop delivers their signals. Port 0 lets the system choose a free port.
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { _on_data(socket); });
        });
        {
            // The inner block releases the mutex before exec(); held any longer, it would block
            // the waiting constructor and every call of requests().
            QMutexLocker lock(&mutex_);
            port_ = server.serverPort();
            ready_.wakeAll();
        }
        exec();
    }

private:
    void _on_data(QTcpSocket *socket)
    {
        // A request may arrive in several pieces, so bytes are collected per socket and parsing
        // starts afresh with each piece until the request is complete.
        QByteArray &buffer = buffers_[socket];
        buffer += socket->readAll();
        const int header_end = buffer.indexOf("\r\n\r\n");
        if (header_end < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(header_end).split('\n');
        // "POST /x HTTP/1.1" gives method POST and path /x. value() yields an empty array for a
        // missing part, where indexing would be out of range.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // A missing or unreadable length counts as 0. With the header end at 100 and a length of
        // 20, the request is complete at 124 bytes, the 4 being the blank line's separator.
        const int length = request.headers.value("content-length").toInt();
        if (buffer.size() < header_end + 4 + length)
            return;
        request.body = buffer.mid(header_end + 4, length);
        {
            // Stored before the answer is sent, so a client that has its reply can rely on finding
            // the request in requests().
            QMutexLocker lock(&mutex_);
            requests_.push_back(request);
        }
        if (!answer_)
            return; // keep the connection open and silent
        socket->write("HTTP/1.1 " + QByteArray::number(status_) + " Canned\r\nContent-Type: application/json\r\n"
                      "Content-Length: " + QByteArray::number(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_);
        // Closes only after the pending bytes are written, so each connection carries one answer.
        socket->disconnectFromHost();
    }

    int status_;
    QByteArray body_;
    bool answer_;
    mutable QMutex mutex_;
    QWaitCondition ready_;
    // 0 means not listening yet. It is written once, before the constructor returns, so base_url()
    // can read it without the lock.
    quint16 port_ = 0;
    std::vector<Request> requests_;
    // Used by the server thread only, hence not guarded by the mutex.
    QMap<QTcpSocket *, QByteArray> buffers_;
};

} // namespace quellin::testing
