/*
 * Turns validation findings into a Korean prompt, sends it to the Messages API and reduces the
 * outcome to a DiagnosisReply. The report text feeds diagnosis_prompt(), whose result the caller
 * passes to request_diagnosis(). That function checks the address before it builds a request with
 * the key, posts the JSON body and hands the HTTP status and answer to parse_messages_reply(). Bad
 * addresses, transport outcomes and unusable answers come back as a reply with ok false and an
 * error text.
 */
#include "evaluation/ai_diagnosis.h"

#include "core/secrets.h"
#include "upload/https_post.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <exception>

namespace quellin {

namespace {
// An answer of 900 tokens is a few kilobytes; anything far beyond is not an answer.
constexpr qint64 MAX_REPLY_BYTES = 4 * 1024 * 1024;

QString count_text(const std::optional<long long> &count)
{
    // The dash keeps a count that was not taken distinct from a file with 0 records.
    return count ? QString::number(*count) : QStringLiteral("-");
}

bool is_loopback_host(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The API's own error text when the body carries one: {"error": {"type", "message"}}.
QString api_error_text(const QByteArray &body)
{
    // Qt's JSON accessors return empty values for missing or mistyped members, so an HTML page or
    // an empty body ends as an empty string. Type "overloaded_error" with message "Overloaded"
    // gives "overloaded_error: Overloaded".
    const QJsonObject error = QJsonDocument::fromJson(body).object().value(QLatin1String("error")).toObject();
    const QString type = error.value(QLatin1String("type")).toString();
    const QString message = error.value(QLatin1String("message")).toString();
    if (type.isEmpty())
        return message;
    return message.isEmpty() ? type : type + QStringLiteral(": ") + message;
}

DiagnosisReply failure(const QString &error) { return DiagnosisReply{false, QString(), error}; }
} // namespace

AiDiagnosisOptions AiDiagnosisOptions::from_settings()
{
    // Only the address comes from the settings; the timeout keeps its default.
    AiDiagnosisOptions options;
    options.base_url = Settings().anthropic_base_url();
    return options;
}

QString diagnosis_report_text(const DiagnosisCounts &counts, const std::vector<DiagnosisFinding> &findings)
{
    QString text = QStringLiteral("=== ZERo2 WOMBAT Pre-flight Validation Report ===\n");
    text += QStringLiteral("pedi.csv: %1 records | growth.csv: %2 records | farrow.csv: %3 records\n\n")
                .arg(count_text(counts.pedi), count_text(counts.growth), count_text(counts.farrow));
    for (const DiagnosisFinding &finding : findings) {
        // The two-string form of arg() substitutes in one pass, so a "%1" inside a finding's
        // message stays literal. Of the items, at most the first ten are printed: 14 items show
        // ten, with no mark for the rest.
        text += QStringLiteral("[%1] %2\n").arg(finding.cls, finding.message);
        if (!finding.items.isEmpty())
            text += QStringLiteral("  실제 개체/값: ") + finding.items.mid(0, 10).join(QStringLiteral(", "))
                    + QLatin1Char('\n');
    }
    return text;
}

QString diagnosis_prompt(const QString &report_text)
{
    // The first instruction quotes the label that diagnosis_report_text() prints before the items,
    // so the two must change together. The instructions also speak of the results "above", which
    // is why the report comes first in the prompt.
    const QStringList instructions{
        QStringLiteral("위 검증 결과를 바탕으로 한국어로 답해주세요:"),
        QStringLiteral("1. 각 오류에 대해 실제 개체번호(위 '실제 개체/값')를 언급하며 원인 설명"),
        QStringLiteral("2. 구체적 수정 방법 (어떤 파일의 몇 번 개체를 어떻게 수정)"),
        QStringLiteral("3. 분석 진행 가능 여부 판단"),
        QStringLiteral("간결하게, 실무자가 바로 조치할 수 있게 답해주세요 (500자 이내)."),
    };
    return report_text + QStringLiteral("\n\n") + instructions.join(QLatin1Char('\n'));
}

QByteArray messages_request_body(const QString &prompt)
{
    QJsonObject message;
    message.insert(QStringLiteral("role"), QStringLiteral("user"));
    message.insert(QStringLiteral("content"), prompt);
    QJsonObject body;
    body.insert(QStringLiteral("model"), QString::fromLatin1(HAIKU_MODEL));
    body.insert(QStringLiteral("max_tokens"), HAIKU_MAX_TOKENS);
    body.insert(QStringLiteral("messages"), QJsonArray{message});
    // QJsonDocument escapes quotes and line breaks, so the prompt needs no preparation.
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QUrl messages_endpoint(const QString &base_url)
{
    QUrl url(base_url.trimmed());
    QString path = url.path();
    // Trailing slashes go first so the joined path has no doubled one: a base path of "/proxy//"
    // becomes "/proxy/v1/messages".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/v1/messages"));
    return url;
}

DiagnosisReply parse_messages_reply(int http_status, const QByteArray &body)
{
    // The status is judged before the body is parsed as an answer, because an error body has
    // another shape and may not be JSON at all.
    if (http_status < 200 || http_status > 299) {
        const QString detail = api_error_text(body);
        return failure(detail.isEmpty() ? QStringLiteral("HTTP %1").arg(http_status)
                                        : QStringLiteral("HTTP %1 — %2").arg(http_status).arg(detail));
    }
    QJsonParseError parse_error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !document.isObject())
        return failure(QStringLiteral("the answer is not a JSON object"));
    // A missing or non-array "content" also reads as an empty array and fails here.
    const QJsonArray content = document.object().value(QLatin1String("content")).toArray();
    if (content.isEmpty())
        return failure(QStringLiteral("the answer has no content"));
    const QJsonValue text = content.first().toObject().value(QLatin1String("text"));
    if (!text.isString())
        return failure(QStringLiteral("the answer's first content block holds no text"));
    // A text that is blank after trimming still counts as a successful answer.
    return DiagnosisReply{true, text.toString().trimmed(), QString()};
}

bool messages_client_available(const QString &base_url)
{
    return QUrl(base_url.trimmed()).scheme() != QLatin1String("https") || tls_available();
}

DiagnosisReply request_diagnosis(const QString &prompt, const QString &api_key, const AiDiagnosisOptions &options)
{
    const QUrl url = messages_endpoint(options.base_url);
    // A base such as "localhost" without a scheme parses as a valid relative path, so the host
    // test is what turns it away.
    if (!url.isValid() || url.host().isEmpty())
        return failure(QStringLiteral("invalid API address: %1").arg(options.base_url));
    // Must come before the request is built and posted, since the key is in its headers.
    if (url.scheme() == QLatin1String("http") && !is_loopback_host(url.host()))
        return failure(QStringLiteral("refusing to send the API key over plain http to %1; use https").arg(url.host()));
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return failure(QStringLiteral("unsupported API address scheme: %1").arg(url.scheme()));

    HttpsPostRequest request;
    request.url = url;
    request.headers = {{"Content-Type", "application/json"},
                       {"x-api-key", api_key.toUtf8()},
                       {"anthropic-version", ANTHROPIC_VERSION}};
    request.body = messages_request_body(prompt);
    request.timeout_ms = options.timeout_ms;
    request.max_answer_bytes = MAX_REPLY_BYTES;
    request.secret = api_key;
    const HttpsPostAnswer reply = https_post(request);

    switch (reply.outcome) {
    case HttpsPostAnswer::Outcome::TimedOut:
        // Dividing by 1000.0 keeps fractions: 2500 ms reads as 2.5 s.
        return failure(QStringLiteral("no answer within %1 s").arg(options.timeout_ms / 1000.0));
    case HttpsPostAnswer::Outcome::TooLarge:
        return failure(QStringLiteral("the answer is larger than %1 bytes").arg(MAX_REPLY_BYTES));
    case HttpsPostAnswer::Outcome::NoAnswer: return failure(reply.error);
    case HttpsPostAnswer::Outcome::Answer: break;
    }
    DiagnosisReply parsed = parse_messages_reply(reply.status, reply.body);
    // An HTTP error text is taken from the server's body and could quote the key, so it is masked
    // before the caller sees it.
    parsed.error = mask_secret(parsed.error, api_key);
    return parsed;
}

std::optional<QString> _load_api_key()
{
    try {
        return read_service_key(QString::fromLatin1(ANTHROPIC_API_KEY_NAME));
    } catch (const std::exception &) {
        // The cause is dropped, so callers cannot tell a failing store from a missing key.
        return std::nullopt; // an unreadable store yields no key
    }
}

} // namespace quellin
