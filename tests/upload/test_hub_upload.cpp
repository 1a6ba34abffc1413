/*
 * Runs the hub uploads against a loopback HTTPS server and compares raw requests, log lines,
 * notices and outcome with literal expectations. One certificate serves the whole suite, while
 * each test gets a new server and settings that point at its port and vouch for that certificate.
 * The offer tests write files under base/result, set canned replies and call run_offer, which
 * appends what the upload reports to questions, lines and notices. Captured requests go through
 * parse and boundary_of, so the body can be compared whole. The collected lists are not reset
 * between runs, so a test clears what it wants to count afresh.
 */
#include "upload/hub_upload.h"
#include "test_hub_upload_server.h"
#include "tests/support/missing_tool.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace quellin;

namespace {

// The key has 64 characters: 26 lower case, 26 upper case, 10 digits, a hyphen and an underscore.
// A later test cuts it to 63 and expects the upload to refuse it.
const QString KEY = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_");
// The bytes mix CRLF and LF line ends and hold 0xFF, which is not valid UTF-8, so an upload that
// read the file as text or normalised its line ends would fail the byte comparison.
const char LIST_TEXT[] = "animal\tIndex\r\nA1\t150.5\nB\xff\t\n";
// sizeof also counts the terminating zero, so one is taken off, which leaves 27 bytes.
const QByteArray LIST_BYTES(LIST_TEXT, sizeof(LIST_TEXT) - 1);
const QByteArray FARROW_BYTES("animal\tparity\nF1\t2\n");

struct Request {
    QByteArray request_line;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Names match in any letter case and the first match wins. An absent header gives an empty
    // array, so comparing it with an expected value fails instead of crashing.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers)
            if (h.first.toLower() == name.toLower())
                return h.second;
        return {};
    }
};

// Needs a whole request with the blank line after its headers; the test server stores a request
// only once that line and the full body have arrived.
Request parse(const QByteArray &raw)
{
    Request r;
    const int end = raw.indexOf("\r\n\r\n");
    // Splitting at LF leaves a CR at the end of each line, which the trimmed() calls below take
    // off.
    QList<QByteArray> lines = raw.left(end).split('\n');
    r.request_line = lines.takeFirst().trimmed();
    for (const QByteArray &l : lines) {
        const int colon = l.indexOf(':');
        r.headers.append({l.left(colon), l.mid(colon + 1).trimmed()});
    }
    // The body starts after the four bytes of CRLF CRLF and is taken untouched, since it is
    // compared byte for byte.
    r.body = raw.mid(end + 4);
    return r;
}

// The form as the hub expects it, written out from the protocol rather than the code.
QByteArray file_form(const QByteArray &boundary, const char *file_name, const QByteArray &bytes)
{
    // A delimiter is two hyphens plus the boundary, so a boundary that starts with four hyphens
    // shows six in the body, and the last delimiter has two more at its end. The CRLF in front of
    // a delimiter belongs to the delimiter, so file bytes that end in LF are still followed by
    // their own CRLF.
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"api_key\"\r\n\r\n" + KEY.toLatin1() +
           "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + file_name +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
}

// The boundary is the given prefix plus the time in whole seconds, which can't be known
// beforehand. It is therefore checked against the clock readings taken before and after the
// upload, both ends included, and returned for rebuilding the expected body.
QByteArray boundary_of(const Request &r, const QByteArray &prefix, qint64 from, qint64 to)
{
    const QByteArray type = r.header("Content-Type");
    const QByteArray lead = "multipart/form-data; boundary=" + prefix;
    EXPECT_TRUE(type.startsWith(lead)) << type.constData();
    // toLongLong gives 0 when the rest is not a plain number, and 0 then fails the lower bound.
    const qint64 seconds = type.mid(lead.size()).toLongLong();
    EXPECT_GE(seconds, from);
    EXPECT_LE(seconds, to);
    // With "multipart/form-data; boundary=----FarrowBoundary1751277600" this returns
    // "----FarrowBoundary1751277600", hyphens included.
    return type.mid(type.indexOf('=') + 1);
}

class HubUpload : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The directory has to exist first, because openssl writes the certificate and key files
        // into it.
        dir_ = new QTemporaryDir;
        cert_ = new TestCertificate(TestCertificate::make(dir_->path()));
    }
    static void TearDownTestSuite()
    {
        delete cert_;
        delete dir_;
    }

    void SetUp() override
    {
        // Both parts are null when openssl is missing or fails, and no server could complete a TLS
        // handshake then, so this is checked before one is built.
        QUELLIN_REQUIRE_TOOL(!cert_->certificate.isNull() && !cert_->key.isNull(),
                             "openssl could not make a test certificate");
        server = std::make_unique<TestHubServer>(*cert_);
        ASSERT_TRUE(server->listen(QHostAddress::LocalHost));
        settings.api_host = QStringLiteral("127.0.0.1");
        settings.web_host = QStringLiteral("hub.example.org");
        settings.api_key = KEY;
        // listen() was given no port, so the system picks a free one and the number is known only
        // after listen() has succeeded.
        settings.port = server->serverPort();
        // The certificate is self-signed, so the upload accepts the server only because it is
        // named here.
        settings.extra_ca = {cert_->certificate};
        ASSERT_TRUE(QDir(base.path()).mkpath(QStringLiteral("result")));
    }

    // The name is relative to base/result, which SetUp creates. An existing file is overwritten.
    void write_result(const QString &name, const QByteArray &bytes)
    {
        QFile f(QDir(base.path()).filePath(QStringLiteral("result/") + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Task 5's offer, answered yes unless told otherwise.
    void run_offer(bool answer = true)
    {
        // outcome is replaced by each run, but the three callbacks append, so the lists keep the
        // entries of earlier runs until a test clears them.
        outcome = run_velmora_update(
            base.path(), settings,
            [&](const QString &q) {
                questions << q;
                return answer;
            },
            [&](const QString &l) { lines << l; }, [&](const HubNotice &n) { notices << n; });
    }

    // Looks through what was gathered since the last clear, so it has to be called before the
    // lists are emptied for the next case.
    void expect_key_never_shown() const
    {
        for (const QString &l : lines)
            EXPECT_FALSE(l.contains(KEY)) << l.toStdString();
        for (const HubNotice &n : notices)
            EXPECT_FALSE(n.text.contains(KEY));
    }

    // Static because the suite set-up and tear-down run without a fixture object; both pointers
    // are valid from the first test to the last.
    static inline QTemporaryDir *dir_ = nullptr;
    static inline TestCertificate *cert_ = nullptr;
    std::unique_ptr<TestHubServer> server;
    HubSettings settings;
    QTemporaryDir base;
    QStringList questions;
    QStringList lines;
    QList<HubNotice> notices;
    UploadOutcome outcome = UploadOutcome::NoList;
};

} // namespace

TEST_F(HubUpload, SendsBothFormsByteForByte)
{
    write_result(QStringLiteral("selection_list.dat"), LIST_BYTES);
    write_result(QStringLiteral("farrow_records.dat"), FARROW_BYTES);
    server->replies = {
        {200, R"({"success": true, "message": "Stored", "total_animals": 1234, "updated": "2025-06-30 10:00"})"},
        {200, R"({"success": true, "total_records": 12})"}};
    // The two clock readings enclose the run, so the seconds in either boundary must lie between
    // them, even when the second changes midway.
    const qint64 t0 = QDateTime::currentSecsSinceEpoch();
    run_offer();
    const qint64 t1 = QDateTime::currentSecsSinceEpoch();

    // The question names web_host, while the connection itself goes to api_host; Origin and
    // Referer below also carry web_host.
    EXPECT_EQ(questions, QStringList{QStringLiteral("Breeding stock selection list has been generated.\n\nWould you "
                                                    "like to update Velmora\n(hub.example.org) with the new data?")});
    // Stops the test here if a request is missing, since the code below indexes into the list.
    ASSERT_EQ(server->requests.size(), 2);
    const Request list = parse(server->requests[0]);
    EXPECT_EQ(list.request_line, "POST /grade/api/genetics/upload HTTP/1.1");
    const QByteArray b1 = boundary_of(list, "----VelmoraBoundary", t0, t1);
    EXPECT_EQ(list.body, file_form(b1, "selection_list.dat", LIST_BYTES));
    EXPECT_EQ(list.header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
                                         "Gecko) Chrome/131.0.0.0 Safari/537.36");
    EXPECT_EQ(list.header("Accept"), "*/*");
    EXPECT_EQ(list.header("Accept-Language"), "en-US,en;q=0.9");
    EXPECT_EQ(list.header("Origin"), "https://hub.example.org");
    EXPECT_EQ(list.header("Referer"), "https://hub.example.org/");

    const Request farrow = parse(server->requests[1]);
    EXPECT_EQ(farrow.request_line, "POST /grade/api/genetics/farrow_upload HTTP/1.1");
    const QByteArray b2 = boundary_of(farrow, "----FarrowBoundary", t0, t1);
    EXPECT_EQ(farrow.body, file_form(b2, "farrow_records.dat", FARROW_BYTES));
    EXPECT_EQ(farrow.header("User-Agent"), "ZERo2");

    // The list has 27 bytes and the farrow file 19, so both sizes show as zero at the precision
    // printed. The order also shows that the list is finished before the farrow upload begins.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Uploading to Velmora..."), QStringLiteral("  File size: 0.0 MB"),
                                  QStringLiteral("  SUCCESS: Stored"), QStringLiteral("Uploading farrow records..."),
                                  QStringLiteral("  Farrow file size: 0 KB"),
                                  QStringLiteral("  Farrow upload OK: 12 records")}));
    EXPECT_EQ(outcome, UploadOutcome::Sent);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].icon, HubNotice::Icon::Information);
    EXPECT_EQ(notices[0].title, QStringLiteral("Upload Complete"));
    EXPECT_EQ(notices[0].text,
              QStringLiteral("Velmora updated successfully!\n\nTotal animals: 1234\nUpdated: 2025-06-30 10:00"));
}

TEST_F(HubUpload, EveryAnswerOfTheListStillLetsTheLitterRecordsGo)
{
    write_result(QStringLiteral("selection_list.dat"), LIST_BYTES);
    write_result(QStringLiteral("farrow_records.dat"), FARROW_BYTES);
    // The reply echoes the key and has 365 characters, longer than the 200 that the notice box may
    // show.
    const QByteArray echo = "E" + KEY.toLatin1() + QByteArray(300, 'x');
    // The key must be replaced before the text is cut. "E<key>" has 6 characters, so the first 200
    // hold 194 x's; cutting first would leave 1 + 64 + 135 characters and, once replaced, only
    // 141.
    const QString shown = QStringLiteral("E<key>") + QString(300, QLatin1Char('x'));
    // The reply has spaces after its colons and commas, but the expected text has none, so the
    // message shows the parsed JSON written out again and not the raw reply.
    const QByteArray refusal = R"({"success": false, "message": "bad key )" + KEY.toLatin1() + R"("})";
    // The cases cover an HTTP error, a body that is not JSON, a refusal, a success given as the
    // string "true", which must not count as true, and a success without the optional fields,
    // which show as "Updated" and "N/A".
    struct Case {
        TestHubServer::Reply reply;
        QString line;        // third console line; a trailing "*" matches any rest
        QString box;         // box text, same rule
        HubNotice::Icon icon;
    } cases[] = {
        {{500, echo}, QStringLiteral("  HTTP Error 500: ") + shown,
         QStringLiteral("HTTP Error 500\n") + shown.left(200), HubNotice::Icon::Warning},
        {{200, "<html>not json</html>"}, QStringLiteral("  Error: *"), QStringLiteral("Upload failed:\n*"),
         HubNotice::Icon::Warning},
        {{200, refusal}, QStringLiteral(R"(  Server error: {"success":false,"message":"bad key <key>"})"),
         QStringLiteral(R"(Server returned an error:
{"success":false,"message":"bad key <key>"})"),
         HubNotice::Icon::Warning},
        {{200, R"({"success": "true"})"}, QStringLiteral("  Server error: *"), QStringLiteral("Server returned *"),
         HubNotice::Icon::Warning},
        {{200, R"({"success": true})"}, QStringLiteral("  SUCCESS: Updated"),
         QStringLiteral("Velmora updated successfully!\n\nTotal animals: N/A\nUpdated: N/A"),
         HubNotice::Icon::Information},
    };
    const auto matches = [](const QString &got, const QString &want) {
        return want.endsWith(QLatin1Char('*')) ? got.startsWith(want.chopped(1)) : got == want;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // The server picks its reply by the number of stored requests, so emptying them makes each
        // case start at its own first reply.
        server->requests.clear();
        server->replies = {c.reply, {200, R"({"success": true})"}};
        lines.clear();
        notices.clear();
        run_offer();
        // Three lines for the list and three for the farrow records, which makes index 2 the
        // list's result and index 5 the farrow result.
        ASSERT_EQ(lines.size(), 6);
        EXPECT_TRUE(matches(lines[2], c.line)) << lines[2].toStdString();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices[0].icon, c.icon);
        EXPECT_TRUE(matches(notices[0].text, c.box)) << notices[0].text.toStdString();
        EXPECT_EQ(server->requests.size(), 2);
        EXPECT_EQ(lines[5], QStringLiteral("  Farrow upload OK: 0 records"));
        // A failed list makes the whole outcome Failed, although the farrow upload after it
        // succeeded.
        EXPECT_EQ(outcome, c.icon == HubNotice::Icon::Warning ? UploadOutcome::Failed : UploadOutcome::Sent);
        expect_key_never_shown();
    }

    // The list taken, the litter records refused: the upload as a whole failed.
    server->replies = {{200, R"({"success": true})"}, {200, R"({"success": false})"}};
    run_offer();
    EXPECT_EQ(lines.last(), QStringLiteral(R"(  Farrow upload error: {"success":false})"));
    EXPECT_EQ(outcome, UploadOutcome::Failed);
}

TEST_F(HubUpload, ConnectionFailures)
{
    write_result(QStringLiteral("selection_list.dat"), LIST_BYTES);

    // A certificate nobody vouches for: the key is not sent.
    settings.extra_ca.clear();
    // The handshake fails before any request is written, so the server stores nothing. There is no
    // farrow file yet, which is why only three lines appear.
    run_offer();
    EXPECT_TRUE(server->requests.isEmpty());
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("  Connection error: "))) << lines[2].toStdString();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].text.startsWith(QStringLiteral("Could not connect to Velmora.\n\n")));
    EXPECT_EQ(outcome, UploadOutcome::Failed);

    // Nobody listening; the litter records report the same failure on their own line.
    write_result(QStringLiteral("farrow_records.dat"), FARROW_BYTES);
    // The certificate is accepted again, so the failure below can only come from the closed port.
    settings.extra_ca = {cert_->certificate};
    server->close();
    lines.clear();
    notices.clear();
    run_offer();
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("  Connection error: ")));
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("  Farrow upload failed: "))) << lines[5].toStdString();
    EXPECT_EQ(notices[0].title, QStringLiteral("Upload Failed"));
    EXPECT_EQ(outcome, UploadOutcome::Failed);

    // Connected, but no answer in time.
    ASSERT_TRUE(server->listen(QHostAddress::LocalHost, static_cast<quint16>(settings.port)));
    // The server reads the request and keeps the connection open without a reply, so only the time
    // limit ends the wait; 300 ms appears in the message as 0.3 s.
    server->replies = {{200, {}, true}};
    settings.timeout_ms = 300;
    lines.clear();
    notices.clear();
    // Calls the list upload directly, without question or farrow step, so the last line belongs to
    // the list.
    EXPECT_EQ(upload_selection_list(QDir(base.path()).filePath(QStringLiteral("result/selection_list.dat")),
                                    settings, [&](const QString &l) { lines << l; })
                  .text,
              QStringLiteral("Upload failed:\nno answer within 0.3 s"));
    EXPECT_EQ(lines.last(), QStringLiteral("  Error: no answer within 0.3 s"));
}

TEST_F(HubUpload, NothingIsSentWithoutListConsentOrKey)
{
    run_offer();
    EXPECT_EQ(lines, QStringList{QStringLiteral("Warning: selection_list.dat not found.")});
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(outcome, UploadOutcome::NoList);

    write_result(QStringLiteral("selection_list.dat"), LIST_BYTES);
    lines.clear();
    // Declining leaves no log line and opens no connection, even though the list exists.
    run_offer(false);
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_TRUE(server->requests.isEmpty());
    EXPECT_EQ(outcome, UploadOutcome::Declined);

    // Without litter records only the list goes.
    run_offer();
    EXPECT_EQ(server->requests.size(), 1);
    EXPECT_EQ(lines.size(), 3);
    EXPECT_EQ(outcome, UploadOutcome::Sent);

    // With 63 characters the key is refused locally: the request count stays at the 1 from the run
    // before.
    settings.api_key = KEY.left(63);
    lines.clear();
    run_offer();
    EXPECT_EQ(server->requests.size(), 1);
    EXPECT_EQ(lines.last(), QStringLiteral("  Error: the Velmora API key is not set or not valid"));
    // No host configured: nowhere to send to, so no question either.
    settings.api_host = QStringLiteral("  ");
    questions.clear();
    lines.clear();
    run_offer();
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(server->requests.size(), 1);
    EXPECT_EQ(outcome, UploadOutcome::NotConfigured);
}

TEST_F(HubUpload, AiCenterSummary)
{
    server->replies = {{200, R"({"success": true, "message": "ok", "total_boars": 3, "n_centers": 2, "updated": "now"})"}};
    // nlohmann reads this list of pairs as an object, and ordered_json keeps the insertion order
    // that the byte comparison relies on.
    const auto document = [] {
        return nlohmann::ordered_json{{"total_boars", 3}, {"n_centers", 2}, {"name", "센터"}};
    };
    const qint64 t0 = QDateTime::currentSecsSinceEpoch();
    const HubNotice done = upload_aic_summary(document, settings, [&](const QString &l) { lines << l; });
    const qint64 t1 = QDateTime::currentSecsSinceEpoch();

    ASSERT_EQ(server->requests.size(), 1);
    const Request r = parse(server->requests[0]);
    EXPECT_EQ(r.request_line, "POST /grade/api/genetics/aic_upload HTTP/1.1");
    EXPECT_EQ(r.header("User-Agent"), "ZERo2/1.0");
    const QByteArray b = boundary_of(r, "----AICHubBoundary", t0, t1);
    EXPECT_EQ(r.body, "--" + b + "\r\nContent-Disposition: form-data; name=\"api_key\"\r\n\r\n" + KEY.toLatin1() +
                          "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"data\"\r\n\r\n" +
                          QByteArray(R"({"total_boars":3,"n_centers":2,"name":"센터"})") + "\r\n--" + b + "--\r\n");
    EXPECT_EQ(lines, (QStringList{QStringLiteral("[AIC] Building AI Center summary..."),
                                  QStringLiteral("[AIC]   Payload size: 0.00 MB  (3 boars, 2 centers)"),
                                  QStringLiteral("[AIC] Uploading to Velmora..."),
                                  QStringLiteral("[AIC]   SUCCESS: ok")}));
    EXPECT_EQ(done.text, QStringLiteral("AI Center data uploaded successfully!\n\nTotal boars: 3\nCenters: 2\nUpdated: now"));

    // A document that cannot be built is a failed upload, nothing is sent.
    lines.clear();
    // The upload calls the builder itself, so an exception thrown there ends up as a log line and
    // a warning text rather than reaching the caller.
    const HubNotice failed = upload_aic_summary(
        []() -> nlohmann::ordered_json { throw std::runtime_error("boom"); }, settings,
        [&](const QString &l) { lines << l; });
    EXPECT_EQ(lines.last(), QStringLiteral("[AIC]   Error: boom"));
    EXPECT_EQ(failed.text, QStringLiteral("Upload failed:\nboom"));
    EXPECT_EQ(server->requests.size(), 1);
}
