#pragma once
#include "core/log.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

namespace quellin {

// The three upload endpoints of the Velmora hub.
enum class HubEndpoint { SelectionList, FarrowRecords, AicSummary };

// Where and how to reach the hub. The key is sent only over HTTPS with the peer's
// certificate and host name verified.
struct HubSettings {
    QString api_host;
    QString web_host;
    QString api_key;
    int port = -1;                            // -1: the HTTPS default
    QList<QSslCertificate> extra_ca;          // trusted besides the system's (tests)
    int timeout_ms = 0;                       // 0: the endpoint's own time-out
};

// Host names from the settings, the key from the credential store.
HubSettings load_hub_settings();

// Fixed prefix of the endpoint followed by the Unix time in whole seconds.
QByteArray hub_boundary(HubEndpoint endpoint, qint64 unix_seconds);
// The multipart form: api_key, then the file (or JSON data) part.
QByteArray hub_request_body(HubEndpoint endpoint, const QByteArray &boundary, const QString &api_key,
                            const QByteArray &payload);
// Request headers in sending order.
QList<QPair<QByteArray, QByteArray>> hub_request_headers(HubEndpoint endpoint, const QByteArray &boundary,
                                                         const QString &web_host);
QString hub_endpoint_path(HubEndpoint endpoint);
int hub_timeout_ms(HubEndpoint endpoint);

// What one POST came to.
struct HubReply {
    enum class Kind {
        Answer,          // an HTTP answer below 400
        HttpError,       // status 400 and above
        ConnectionError, // never reached the server (name, refused, TLS, connect time-out)
        OtherError       // anything else (bad settings, no answer once connected)
    };
    Kind kind = Kind::OtherError;
    int status = 0;
    QByteArray body;
    QString reason; // for the two error kinds; never holds the key
};
// Blocks in a local event loop until the answer, a failure or the time-out.
HubReply post_to_hub(HubEndpoint endpoint, const HubSettings &settings, const QByteArray &payload);

// A message box for the window to show; Icon::None shows nothing.
struct HubNotice {
    enum class Icon { None, Information, Warning };
    Icon icon = Icon::None;
    QString title;
    QString text;
};

// Each upload reports its progress through `line` (console or standard output) and
// returns the box to show.
HubNotice upload_selection_list(const QString &path, const HubSettings &settings, const LogFn &line);
// True when the hub answered with success.
bool upload_farrow_records(const QString &path, const HubSettings &settings, const LogFn &line);
// `build` makes the AI-center summary document (it must hold total_boars and n_centers);
// a throw from it counts as a failed upload.
using AicSummaryBuilder = std::function<nlohmann::ordered_json()>;
HubNotice upload_aic_summary(const AicSummaryBuilder &build, const HubSettings &settings, const LogFn &out);

// The yes/no questions, with the web site's host.
QString velmora_update_question(const QString &web_host);
QString aic_update_question(const QString &web_host);
inline const char *const VELMORA_UPDATE_TITLE = "Velmora Update";

// Task 5's upload offer: without result/selection_list.dat only a warning line; without a
// configured API host nothing (there is nowhere to send to: the caller says so, see
// velmora_upload_off_line); else `ask` the question and on yes send the list, then the
// litter records when present, whatever came of the first. Says how it went, for an exit
// status.
enum class UploadOutcome { NoList, NotConfigured, Declined, Sent, Failed };
// "Velmora upload off: no Velmora API host is configured."
QString velmora_upload_off_line();
UploadOutcome run_velmora_update(const QString &base_path, const HubSettings &settings,
                        const std::function<bool(const QString &question)> &ask, const LogFn &line,
                        const std::function<void(const HubNotice &)> &show);

} // namespace quellin
