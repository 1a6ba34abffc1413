#pragma once
#include "core/settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <vector>

namespace quellin {

inline constexpr const char *HAIKU_MODEL = "claude-haiku-4-5-20251001";
inline constexpr int HAIKU_MAX_TOKENS = 900;
inline constexpr const char *ANTHROPIC_VERSION = "2023-06-01";

// Where and how long the diagnosis request may go. The base address is a setting so that
// tests and proxies can stand in for the public service.
struct AiDiagnosisOptions {
    QString base_url = QString::fromLatin1(DEFAULT_ANTHROPIC_BASE_URL);
    int timeout_ms = 120000; // whole request, connection to last byte
    static AiDiagnosisOptions from_settings();
};

// A critical or warning finding as the diagnosis sees it: "CRITICAL" or "WARNING", the
// message, and every item it carries.
struct DiagnosisFinding {
    QString cls;
    QString message;
    QStringList items;
};

// Data rows of the three input files; nullopt where the count was not taken.
struct DiagnosisCounts {
    std::optional<long long> pedi;
    std::optional<long long> growth;
    std::optional<long long> farrow;
};

// The findings as plain text for the model.
QString diagnosis_report_text(const DiagnosisCounts &counts, const std::vector<DiagnosisFinding> &findings);
// The single user message: the report and the fixed instructions in Korean.
QString diagnosis_prompt(const QString &report_text);
// JSON body of the Messages API request.
QByteArray messages_request_body(const QString &prompt);
// {base}/v1/messages.
QUrl messages_endpoint(const QString &base_url);

// Either the answer's text (first content block, trimmed) or why there is none.
struct DiagnosisReply {
    bool ok = false;
    QString text;
    QString error;
};
DiagnosisReply parse_messages_reply(int http_status, const QByteArray &body);

// False when the request cannot be made at all: an https address without TLS support.
bool messages_client_available(const QString &base_url);

// Sends one request and waits for the answer on a local event loop of the calling thread,
// with its own network access manager. The key goes in a header only; it is never part of
// the returned error. Plain http is refused except to a loopback host, so the key never
// crosses a network in clear.
DiagnosisReply request_diagnosis(const QString &prompt, const QString &api_key, const AiDiagnosisOptions &options);

// The key of the Messages API: $ANTHROPIC_API_KEY when not blank, else the protected
// store; nullopt when neither has one or the store cannot be read.
std::optional<QString> _load_api_key();

} // namespace quellin
