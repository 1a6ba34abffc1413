// The three uploads as the user sees them: progress lines, then one box.
#include "upload/hub_upload.h"
#include "upload/https_post.h"

#include "core/number_format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quellin {

namespace {

using json = nlohmann::ordered_json;

// Compact text on one line. With the replace handler, invalid UTF-8 turns into replacement
// characters; the default handler would throw.
QString json_text(const json &value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

// A member of the answer as shown to the user; `fallback` when absent.
QString member_text(const json &doc, const char *name, const QString &fallback = QStringLiteral("N/A"))
{
    // On a value that is not an object, find gives end() too, so the fallback covers that case.
    const auto it = doc.find(name);
    if (it == doc.end())
        return fallback;
    // Strings appear without their JSON quotes, other values as JSON: "12" and 12 both show as 12,
    // and a null member shows as null, not as the fallback.
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : json_text(*it);
}

// Whatever the server echoes, the key never reaches a line or a box.
LogFn redacting(const LogFn &line, const QString &key)
{
    // Captures copies, so the returned function does not depend on the lifetime of the arguments.
    return [line, key](const QString &text) { line(mask_secret(text, key)); };
}

// Boxes do not pass through the redacting line function, so their text needs this step of its own.
HubNotice redacted(HubNotice notice, const QString &key)
{
    notice.text = mask_secret(notice.text, key);
    return notice;
}

// The Warning icon is more than looks: run_velmora_update reads it as the sign of a failed upload.
HubNotice warning(const QString &text)
{
    return HubNotice{HubNotice::Icon::Warning, QStringLiteral("Upload Failed"), text};
}

// Gives nullopt, with `error` filled in, when the file cannot be opened. An empty file yields an
// empty array, which the callers go on to upload.
std::optional<QByteArray> read_whole(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    return file.readAll();
}

// The answer document when it is a JSON object; otherwise nullopt and why.
std::optional<json> answer_document(const QByteArray &body, QString *error)
{
    // The last argument turns exceptions off: malformed text, an empty body included, comes back
    // as a discarded value to be tested.
    const json doc = json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (doc.is_discarded()) {
        *error = QStringLiteral("the answer is not JSON: %1").arg(QString::fromUtf8(body.left(200)));
        return std::nullopt;
    }
    if (!doc.is_object()) {
        *error = QStringLiteral("the answer is not a JSON object: %1").arg(json_text(doc));
        return std::nullopt;
    }
    return doc;
}

// Strict on purpose of type: only the boolean true counts, while "true", 1 or a missing member is
// a failure. The type test must come before get, which throws on a mismatch.
bool succeeded(const json &doc)
{
    const auto it = doc.find("success");
    return it != doc.end() && it->is_boolean() && it->get<bool>();
}

// Shared failure reporting of the selection-list and AI-center uploads; `prefix` starts
// each line ("" on the console, "[AIC] " on standard output).
HubNotice other_failure(const QString &prefix, const LogFn &line, const QString &message)
{
    line(prefix + QStringLiteral("  Error: ") + message);
    return warning(QStringLiteral("Upload failed:\n") + message);
}

// The answer of a boxed upload, or the failure notice in `failed`.
std::optional<json> boxed_answer(const HubReply &reply, const QString &prefix, const QString &key, const LogFn &line,
                                 HubNotice *failed)
{
    // The answer passes three gates in turn: the kind of reply, a JSON object, then success. Each
    // failing gate writes its line, fills `failed` and returns nullopt; on success `failed` is
    // left untouched.
    switch (reply.kind) {
    case HubReply::Kind::ConnectionError:
        line(prefix + QStringLiteral("  Connection error: ") + reply.reason);
        *failed = warning(QStringLiteral("Could not connect to Velmora.\n\n") + reply.reason);
        return std::nullopt;
    case HubReply::Kind::OtherError:
        *failed = other_failure(prefix, line, reply.reason);
        return std::nullopt;
    case HubReply::Kind::HttpError: {
        // Masked before the cut to 200 characters below. Cut first, a key lying across the limit
        // would leave a fragment that mask_secret no longer matches. The line gets the whole body,
        // the box only the start.
        const QString body = mask_secret(QString::fromUtf8(reply.body), key);
        line(prefix + QStringLiteral("  HTTP Error %1: %2").arg(reply.status).arg(body));
        *failed = warning(QStringLiteral("HTTP Error %1\n%2").arg(reply.status).arg(body.left(200)));
        return std::nullopt;
    }
    case HubReply::Kind::Answer:
        break;
    }
    QString error;
    std::optional<json> doc = answer_document(reply.body, &error);
    if (!doc) {
        *failed = other_failure(prefix, line, error);
        return std::nullopt;
    }
    if (!succeeded(*doc)) {
        line(prefix + QStringLiteral("  Server error: ") + json_text(*doc));
        *failed = warning(QStringLiteral("Server returned an error:\n") + json_text(*doc));
        return std::nullopt;
    }
    return doc;
}

} // namespace

HubNotice upload_selection_list(const QString &path, const HubSettings &settings, const LogFn &log)
{
    // Wrapped before anything is reported, so that every line from here on, those of the helpers
    // included, goes through the mask.
    const LogFn line = redacting(log, settings.api_key);
    line(QStringLiteral("Uploading to Velmora..."));
    QString error;
    const std::optional<QByteArray> bytes = read_whole(path, &error);
    if (!bytes)
        return other_failure(QString(), line, error);
    // Binary megabytes with one decimal: 2,621,440 bytes show as 2.5 MB.
    line(QStringLiteral("  File size: %1 MB").arg(qfixed(static_cast<double>(bytes->size()) / 1048576.0, 1)));
    HubNotice failed;
    const auto doc = boxed_answer(post_to_hub(HubEndpoint::SelectionList, settings, *bytes), QString(),
                                  settings.api_key, line, &failed);
    if (!doc)
        return redacted(failed, settings.api_key);
    line(QStringLiteral("  SUCCESS: ") + member_text(*doc, "message", QStringLiteral("Updated")));
    // The two-argument form of arg fills both places in one pass, so a "%2" inside the server's
    // own text is not taken for a placeholder.
    return redacted(HubNotice{HubNotice::Icon::Information, QStringLiteral("Upload Complete"),
                              QStringLiteral("Velmora updated successfully!\n\nTotal animals: %1\nUpdated: %2")
                                  .arg(member_text(*doc, "total_animals"), member_text(*doc, "updated"))},
                    settings.api_key);
}

// Has no box: every failure is told through `line` and the return value alone. An HTTP error
// reports just its status, without the body.
bool upload_farrow_records(const QString &path, const HubSettings &settings, const LogFn &log)
{
    const LogFn line = redacting(log, settings.api_key);
    line(QStringLiteral("Uploading farrow records..."));
    QString error;
    const std::optional<QByteArray> bytes = read_whole(path, &error);
    if (!bytes) {
        line(QStringLiteral("  Farrow upload failed: ") + error);
        return false;
    }
    // 524,288 bytes show as 512 KB.
    line(QStringLiteral("  Farrow file size: %1 KB").arg(qfixed(static_cast<double>(bytes->size()) / 1024.0, 0)));
    const HubReply reply = post_to_hub(HubEndpoint::FarrowRecords, settings, *bytes);
    switch (reply.kind) {
    case HubReply::Kind::ConnectionError:
    case HubReply::Kind::OtherError:
        line(QStringLiteral("  Farrow upload failed: ") + reply.reason);
        return false;
    case HubReply::Kind::HttpError:
        line(QStringLiteral("  Farrow upload failed: HTTP Error %1").arg(reply.status));
        return false;
    case HubReply::Kind::Answer:
        break;
    }
    const std::optional<json> doc = answer_document(reply.body, &error);
    if (!doc) {
        line(QStringLiteral("  Farrow upload failed: ") + error);
        return false;
    }
    if (!succeeded(*doc)) {
        line(QStringLiteral("  Farrow upload error: ") + json_text(*doc));
        return false;
    }
    line(QStringLiteral("  Farrow upload OK: %1 records").arg(member_text(*doc, "total_records", QStringLiteral("0"))));
    return true;
}

HubNotice upload_aic_summary(const AicSummaryBuilder &build, const HubSettings &settings, const LogFn &log)
{
    const LogFn out = redacting(log, settings.api_key);
    const QString prefix = QStringLiteral("[AIC] ");
    out(QStringLiteral("[AIC] Building AI Center summary..."));
    json document;
    QByteArray payload;
    // Covers both building and serializing, so a std::exception from either ends in the usual
    // failure line and box before anything is sent.
    try {
        document = build();
        payload = QByteArray::fromStdString(document.dump(-1, ' ', false, json::error_handler_t::replace));
    } catch (const std::exception &e) {
        return other_failure(prefix, out, QString::fromUtf8(e.what()));
    }
    // These counts come from the document just built; those in the closing box come from the hub's
    // answer, so the two can differ.
    out(QStringLiteral("[AIC]   Payload size: %1 MB  (%2 boars, %3 centers)")
            .arg(qfixed(static_cast<double>(payload.size()) / 1048576.0, 2), member_text(document, "total_boars"),
                 member_text(document, "n_centers")));
    out(QStringLiteral("[AIC] Uploading to Velmora..."));
    HubNotice failed;
    const auto doc = boxed_answer(post_to_hub(HubEndpoint::AicSummary, settings, payload), prefix, settings.api_key,
                                  out, &failed);
    if (!doc)
        return redacted(failed, settings.api_key);
    out(QStringLiteral("[AIC]   SUCCESS: ") + member_text(*doc, "message", QStringLiteral("Updated")));
    const QString text =
        QStringLiteral("AI Center data uploaded successfully!\n\nTotal boars: %1\nCenters: %2\nUpdated: %3")
            .arg(member_text(*doc, "total_boars"), member_text(*doc, "n_centers"), member_text(*doc, "updated"));
    return redacted(HubNotice{HubNotice::Icon::Information, QStringLiteral("Upload Complete"), text},
                    settings.api_key);
}

QString velmora_update_question(const QString &web_host)
{
    return QStringLiteral("Breeding stock selection list has been generated.\n\n"
                          "Would you like to update Velmora\n(%1) with the new data?")
        .arg(web_host);
}

QString aic_update_question(const QString &web_host)
{
    return QStringLiteral("AI Center merge is complete.\n\nWould you like to update Velmora\n(%1) with the AI Center data?")
        .arg(web_host);
}

QString velmora_upload_off_line()
{
    return QStringLiteral("Velmora upload off: no Velmora API host is configured.");
}

// The checks run from list file to host to question, so the user is asked only when there is a
// list and somewhere to send it. Files are looked for in the "result" folder under base_path.
UploadOutcome run_velmora_update(const QString &base_path, const HubSettings &settings,
                        const std::function<bool(const QString &question)> &ask, const LogFn &line,
                        const std::function<void(const HubNotice &)> &show)
{
    const QDir result(QDir(base_path).filePath(QStringLiteral("result")));
    const QString list = result.filePath(QStringLiteral("selection_list.dat"));
    if (!QFileInfo(list).isFile()) {
        line(QStringLiteral("Warning: selection_list.dat not found."));
        return UploadOutcome::NoList;
    }
    if (settings.api_host.trimmed().isEmpty())
        return UploadOutcome::NotConfigured;
    if (!ask(velmora_update_question(settings.web_host)))
        return UploadOutcome::Declined;
    // The plain `line` is passed on, since each upload wraps it in its own mask. `show` is called
    // between the two uploads, so the litter records wait until it returns.
    const HubNotice notice = upload_selection_list(list, settings, line);
    show(notice);
    bool ok = notice.icon != HubNotice::Icon::Warning;
    const QString farrow = result.filePath(QStringLiteral("farrow_records.dat"));
    // The upload stands left of && so that it runs even when the list failed; with `ok` first, a
    // false value would skip it. A missing litter file leaves the result as it was: list sent and
    // no litter file gives Sent.
    if (QFileInfo(farrow).isFile())
        ok = upload_farrow_records(farrow, settings, line) && ok;
    return ok ? UploadOutcome::Sent : UploadOutcome::Failed;
}

} // namespace quellin
