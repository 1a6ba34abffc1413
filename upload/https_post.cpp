/*
 * Sends one POST and blocks until it is answered, fails, times out or grows too large. A local
 * event loop drives the network while the function waits, and signal handlers record what
 * happened. The outcome is then decided in a fixed order, with the function's own aborts first.
 */
#include "upload/https_post.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <memory>

namespace quellin {

bool tls_available() { return QSslSocket::supportsSsl(); }

QString mask_secret(QString text, const QString &secret)
{
    // An empty search text would match at every position and scatter the placeholder through the
    // message.
    if (!secret.isEmpty())
        text.replace(secret, QStringLiteral("<key>"));
    return text;
}

HttpsPostAnswer https_post(const HttpsPostRequest &request)
{
    QNetworkRequest net(request.url);
    for (const auto &[name, value] : request.headers)
        net.setRawHeader(name, value);
    // A redirect is not followed; its 3xx status comes back as an ordinary answer.
    net.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!request.extra_ca.isEmpty())
        tls.setCaCertificates(tls.caCertificates() + request.extra_ca);
    net.setSslConfiguration(tls);

    QNetworkAccessManager manager;
    // Declared after the manager, so the reply is destroyed before it.
    std::unique_ptr<QNetworkReply> reply(manager.post(net, request.body));
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    HttpsPostAnswer answer;
    // abort() also ends in the finished signal, so these flags are what tells a deadline or size
    // stop from other endings.
    bool timed_out = false;
    bool too_large = false;
    QObject::connect(reply.get(), &QNetworkReply::encrypted, &loop, [&] { answer.connected = true; });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
        // `received` is the running total. Exactly the maximum is still accepted, and the flag
        // prevents a second abort.
        if (received > request.max_answer_bytes && !too_large) {
            too_large = true;
            reply->abort();
        }
    });
    deadline.start(request.timeout_ms);
    // A reply that has already finished sends no further signal to end the loop, so waiting would
    // last until the deadline.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();

    // Tested before the status because an aborted reply may already hold a valid one with an
    // incomplete body.
    if (timed_out) {
        answer.outcome = HttpsPostAnswer::Outcome::TimedOut;
        return answer;
    }
    if (too_large) {
        answer.outcome = HttpsPostAnswer::Outcome::TooLarge;
        return answer;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // No HTTP answer at all: the connection or the TLS handshake failed.
        answer.outcome = HttpsPostAnswer::Outcome::NoAnswer;
        answer.error = mask_secret(reply->errorString(), request.secret);
        return answer;
    }
    answer.outcome = HttpsPostAnswer::Outcome::Answer;
    // Error statuses such as 404 count as answers too, so the caller has to check the number.
    answer.status = status.toInt();
    answer.body = reply->readAll();
    return answer;
}

} // namespace quellin
