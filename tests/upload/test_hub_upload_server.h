/*
 * Provides a throwaway certificate and a small TLS server that records requests and plays back
 * canned replies. TestCertificate::make runs openssl and loads its two files, and the server
 * presents the result on each connection. Received bytes are gathered per connection until a
 * request is whole; it is then stored, and the number stored so far selects the reply. The server
 * has no thread of its own, so it can answer only while the uploading code lets Qt events run.
 */
#pragma once
// A loopback HTTPS server for the upload tests: a certificate made with openssl at test
// time, trusted only by the uploads that are told to trust it.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>

struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;

    // Self-signed for 127.0.0.1; empty when openssl is not there.
    static TestCertificate make(const QString &dir)
    {
        const QString cert_path = dir + QStringLiteral("/cert.pem");
        const QString key_path = dir + QStringLiteral("/key.pem");
        QProcess openssl;
        // -nodes leaves the key without a passphrase, so QSslKey can read it directly. The address
        // is listed as both an IP and a DNS name for the host check.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:127.0.0.1"),
                       QStringLiteral("-keyout"), key_path, QStringLiteral("-out"), cert_path});
        TestCertificate made;
        // waitForFinished is also false when openssl could not be started, so a missing tool, a
        // timeout of 60 seconds and an error exit all give null members.
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            return made;
        QFile c(cert_path), k(key_path);
        if (c.open(QIODevice::ReadOnly))
            made.certificate = QSslCertificate(&c, QSsl::Pem);
        if (k.open(QIODevice::ReadOnly))
            made.key = QSslKey(&k, QSsl::Rsa, QSsl::Pem);
        return made;
    }
};

// Answers each request with the next canned reply (the last one repeats) and keeps
// every request's raw bytes.
class TestHubServer : public QTcpServer {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        bool silent = false; // read the request, never answer
    };

    explicit TestHubServer(const TestCertificate &cert) : cert_(cert) {}

    // Must hold at least one entry, because last() is evaluated for every request, even when the
    // index is in range.
    QList<Reply> replies{Reply{200, R"({"success": true})"}};
    // Silent replies are counted here too. Clearing the list starts the replies again from the
    // first.
    QList<QByteArray> requests;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(cert_.certificate);
        socket->setPrivateKey(cert_.key);
        // TLS data can arrive in pieces, so each connection has its own buffer, which is freed
        // along with its socket.
        auto *buffer = new QByteArray;
        connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            const int end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            qsizetype length = 0;
            // 15 is the length of "content-length:". Without that header the length stays 0 and
            // the request ends at the blank line.
            for (const QByteArray &h : buffer->left(end).split('\n'))
                if (h.toLower().startsWith("content-length:"))
                    length = h.mid(15).trimmed().toLongLong();
            // With the blank line at offset 100 and a length of 50, the request is whole at 154
            // bytes.
            if (buffer->size() < end + 4 + length)
                return;
            requests << *buffer;
            const Reply reply = replies.value(requests.size() - 1, replies.last());
            buffer->clear();
            if (reply.silent)
                return;
            socket->write("HTTP/1.1 " + QByteArray::number(reply.status) +
                          " X\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body);
            // Pending bytes are still written before the connection closes, so the reply is not
            // cut off.
            socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // Certificate and key must be set before the handshake starts.
        socket->startServerEncryption();
    }

private:
    TestCertificate cert_;
};
