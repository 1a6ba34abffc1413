/*
 * Builds one multipart upload for the hub, sends it and sorts what came back into a HubReply.
 * Small functions keyed on the endpoint supply the path, time-out, boundary, headers and body;
 * post_to_hub checks host and key first, puts these pieces into an HttpsPostRequest and hands it
 * to https_post. The boundary is made once per request, because the Content-Type header and the
 * body must carry the same one. Nothing is kept between calls: the settings come from the caller,
 * who can fill them with load_hub_settings.
 */
#include "upload/hub_upload.h"
#include "upload/https_post.h"

#include "core/number_format.h"
#include "core/secrets.h"
#include "core/settings.h"

#include <QDateTime>
#include <QUrl>

namespace quellin {

namespace {

// 16,777,216 bytes, in place of the 1 MiB default of HttpsPostRequest.
constexpr qint64 MAX_ANSWER_BYTES = 16LL * 1024 * 1024;
constexpr char CRLF[] = "\r\n";

const char *boundary_prefix(HubEndpoint endpoint)
{
    switch (endpoint) {
    case HubEndpoint::SelectionList: return "----VelmoraBoundary";
    case HubEndpoint::FarrowRecords: return "----FarrowBoundary";
    case HubEndpoint::AicSummary: return "----AICHubBoundary";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new endpoint is left out.
    return "";
}

const char *file_name(HubEndpoint endpoint)
{
    return endpoint == HubEndpoint::SelectionList ? "selection_list.dat" : "farrow_records.dat";
}

// Status stays 0 and the body empty, so callers have only kind and reason to go by.
HubReply failure(HubReply::Kind kind, const QString &reason)
{
    HubReply reply;
    reply.kind = kind;
    reply.reason = reason;
    return reply;
}

} // namespace

// Two separate try blocks, so that unreadable settings do not stop the key from being read. Port,
// time-out and extra authorities keep their defaults.
HubSettings load_hub_settings()
{
    HubSettings settings;
    try {
        Settings stored;
        settings.api_host = stored.velmora_api_host().trimmed();
        settings.web_host = stored.velmora_web_host().trimmed();
    } catch (const std::exception &) {
        // Unreadable settings leave the hosts empty; the upload then says so.
    }
    try {
        settings.api_key = read_service_key(QString::fromLatin1(VELMORA_API_KEY_NAME)).value_or(QString());
    } catch (const std::exception &) {
        settings.api_key.clear();
    }
    return settings;
}

QString hub_endpoint_path(HubEndpoint endpoint)
{
    switch (endpoint) {
    case HubEndpoint::SelectionList: return QStringLiteral("/grade/api/genetics/upload");
    case HubEndpoint::FarrowRecords: return QStringLiteral("/grade/api/genetics/farrow_upload");
    case HubEndpoint::AicSummary: return QStringLiteral("/grade/api/genetics/aic_upload");
    }
    return QString();
}

int hub_timeout_ms(HubEndpoint endpoint) { return endpoint == HubEndpoint::FarrowRecords ? 60000 : 120000; }

// For FarrowRecords at 1700000000 this gives "----FarrowBoundary1700000000".
QByteArray hub_boundary(HubEndpoint endpoint, qint64 unix_seconds)
{
    return QByteArray(boundary_prefix(endpoint)) + QByteArray::number(unix_seconds);
}

// A delimiter line is "--" plus the boundary, so a boundary with four leading dashes shows six in
// the body. The payload bytes are copied unchanged; the extra 512 bytes reserved are room for the
// form text around them.
QByteArray hub_request_body(HubEndpoint endpoint, const QByteArray &boundary, const QString &api_key,
                            const QByteArray &payload)
{
    QByteArray body;
    body.reserve(payload.size() + 512);
    body += "--" + boundary + CRLF;
    body += QByteArray("Content-Disposition: form-data; name=\"api_key\"") + CRLF + CRLF;
    body += api_key.toLatin1() + CRLF;
    body += "--" + boundary + CRLF;
    // The summary travels as a plain form field without file name or content type; the other two
    // endpoints send a file part.
    if (endpoint == HubEndpoint::AicSummary) {
        body += QByteArray("Content-Disposition: form-data; name=\"data\"") + CRLF + CRLF;
    } else {
        body += QByteArray("Content-Disposition: form-data; name=\"file\"; filename=\"") + file_name(endpoint) +
                "\"" + CRLF;
        body += QByteArray("Content-Type: application/octet-stream") + CRLF + CRLF;
    }
    // This CRLF belongs to the delimiter that follows, not to the payload. The closing delimiter
    // is marked by its trailing "--".
    body += payload + CRLF;
    body += "--" + boundary + "--" + CRLF;
    return body;
}

// The key is not among the headers; it travels in the body. Only SelectionList uses web_host.
QList<QPair<QByteArray, QByteArray>> hub_request_headers(HubEndpoint endpoint, const QByteArray &boundary,
                                                         const QString &web_host)
{
    using Header = QPair<QByteArray, QByteArray>;
    QList<Header> headers;
    headers.append(Header{"Content-Type", "multipart/form-data; boundary=" + boundary});
    switch (endpoint) {
    case HubEndpoint::SelectionList: {
        const QByteArray origin = "https://" + web_host.toUtf8();
        headers.append(Header{"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
                                      "Gecko) Chrome/131.0.0.0 Safari/537.36"});
        headers.append(Header{"Accept", "*/*"});
        headers.append(Header{"Accept-Language", "en-US,en;q=0.9"});
        headers.append(Header{"Origin", origin});
        headers.append(Header{"Referer", origin + "/"});
        break;
    }
    case HubEndpoint::FarrowRecords: headers.append(Header{"User-Agent", "ZERo2"}); break;
    case HubEndpoint::AicSummary: headers.append(Header{"User-Agent", "ZERo2/1.0"}); break;
    }
    return headers;
}

HubReply post_to_hub(HubEndpoint endpoint, const HubSettings &settings, const QByteArray &payload)
{
    const QString host = settings.api_host.trimmed();
    if (host.isEmpty())
        return failure(HubReply::Kind::OtherError, QStringLiteral("the Velmora API host is not set"));
    // Only a bare host name: anything else could steer the key elsewhere.
    if (!is_bare_host_name(host))
        return failure(HubReply::Kind::OtherError, QStringLiteral("invalid Velmora API host: %1").arg(host));
    if (!is_valid_velmora_api_key(settings.api_key))
        return failure(HubReply::Kind::OtherError, QStringLiteral("the Velmora API key is not set or not valid"));

    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    // With the default of -1 the URL names no port and HTTPS uses its own.
    if (settings.port > 0)
        url.setPort(settings.port);
    url.setPath(hub_endpoint_path(endpoint));
    if (!url.isValid())
        return failure(HubReply::Kind::OtherError, QStringLiteral("invalid Velmora API host: %1").arg(host));

    const QByteArray boundary = hub_boundary(endpoint, QDateTime::currentSecsSinceEpoch());
    HttpsPostRequest request;
    request.url = url;
    for (const auto &[name, value] : hub_request_headers(endpoint, boundary, settings.web_host))
        request.headers.append({name, value});
    request.body = hub_request_body(endpoint, boundary, settings.api_key, payload);
    request.timeout_ms = settings.timeout_ms > 0 ? settings.timeout_ms : hub_timeout_ms(endpoint);
    request.max_answer_bytes = MAX_ANSWER_BYTES;
    // Lets https_post mask the key in its error text, which becomes the reason below.
    request.secret = settings.api_key;
    request.extra_ca = settings.extra_ca;
    const HttpsPostAnswer reply = https_post(request);

    // `connected` decides the kind: a deadline missed before the TLS handshake is a
    // ConnectionError, one missed after it an OtherError.
    switch (reply.outcome) {
    case HttpsPostAnswer::Outcome::TimedOut:
        if (!reply.connected)
            return failure(HubReply::Kind::ConnectionError, QStringLiteral("timed out while connecting to %1").arg(host));
        return failure(HubReply::Kind::OtherError,
                       QStringLiteral("no answer within %1 s").arg(qshortest(request.timeout_ms / 1000.0)));
    case HttpsPostAnswer::Outcome::TooLarge:
        return failure(HubReply::Kind::OtherError,
                       QStringLiteral("the answer is larger than %1 bytes").arg(MAX_ANSWER_BYTES));
    case HttpsPostAnswer::Outcome::NoAnswer:
        return failure(reply.connected ? HubReply::Kind::OtherError : HubReply::Kind::ConnectionError, reply.error);
    case HttpsPostAnswer::Outcome::Answer: break;
    }
    HubReply answer;
    answer.status = reply.status;
    answer.body = reply.body;
    // A redirect such as 302 also counts as Answer, since it is not followed and lies below 400;
    // callers still have to examine the body.
    answer.kind = answer.status >= 400 ? HubReply::Kind::HttpError : HubReply::Kind::Answer;
    return answer;
}

} // namespace quellin
