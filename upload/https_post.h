#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

namespace quellin {

// One blocking POST with a deadline and a cap on the answer, for the few requests that
// carry a service key: redirects are never followed (they would carry the key elsewhere),
// TLS peers are always verified, and the key never appears in an error text.
struct HttpsPostRequest {
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int timeout_ms = 30000;             // connection to last byte
    qint64 max_answer_bytes = 1 << 20;
    QString secret;                     // masked as "<key>" in error texts
    QList<QSslCertificate> extra_ca;    // trusted besides the system's authorities
};

struct HttpsPostAnswer {
    enum class Outcome { Answer, TimedOut, TooLarge, NoAnswer };
    Outcome outcome = Outcome::NoAnswer;
    bool connected = false;  // the TLS handshake completed
    int status = 0;          // HTTP status of an Answer
    QByteArray body;
    QString error;           // the network layer's text for NoAnswer, key masked
};

// Runs a local event loop until the answer, the deadline or the cap.
HttpsPostAnswer https_post(const HttpsPostRequest &request);

// Whether this build can speak TLS at all (the TLS library may be missing at run time).
bool tls_available();

// `text` with every occurrence of a non-empty `secret` replaced by "<key>".
QString mask_secret(QString text, const QString &secret);

} // namespace quellin
