// Task 0's AI diagnosis against a real HTTP server on loopback.
#include "evaluation/data_validation_worker.h"
#include "test_validation_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quellin;
using namespace quellin::testing;

namespace {
// Each run that is meant to reach the server gets this value, and mentions_key() searches the log
// for it, so it has to be text that no ordinary log line could contain.
const QString KEY = QStringLiteral("sk-test-Zq81");

// The raw string leaves \r\n and \n as JSON escapes, so the JSON parser decodes them, not the
// compiler. The text has padding at both ends, one CRLF and a second text block; the expected log
// shows two clean lines and nothing of "ignored".
const QByteArray ANSWER = R"({"id":"msg_1","type":"message","role":"assistant",
    "content":[{"type":"text","text":"  I01 중복: 두 번째 줄 삭제\r\n둘째 줄\n  "},{"type":"text","text":"ignored"}]})";

// Eleven animals written twice, no parents, nothing else in the folder.
void make_duplicate_folder(const ValidationFolder &folder)
{
    // Eleven IDs written twice give 22 rows, which is why the report counts 22 records. Blank
    // parents in each row give "22/22" missing for sire and dam. Eleven is also more than both
    // display limits, eight in the log and ten in the prompt, so both cuts show.
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= 11; ++i) {
        // Zero padding gives I01 to I09, then I10 and I11, the same spelling the expected texts
        // use.
        const std::string id = (i < 10 ? "I0" : "I") + std::to_string(i);
        rows.push_back({id, "D", "", ""});
        rows.push_back({id, "D", "", ""});
    }
    folder.csv(QStringLiteral("pedi.csv"), 12, pedigree_rows(rows));
}

// The prompt is compared as a whole, so a change of wording, order or blank lines in the report
// must be repeated here. It lists one CRITICAL and six WARNING findings, the same counts the test
// expects in the result. I11 is absent because the list stops at ten IDs, and a file that was not
// found shows "-" for its record count.
const QString EXPECTED_PROMPT = QStringLiteral(
    "=== ZERo2 WOMBAT Pre-flight Validation Report ===\n"
    "pedi.csv: 22 records | growth.csv: - records | farrow.csv: - records\n"
    "\n"
    "[WARNING] pedi.csv: 11 duplicate animal IDs (causes renumber collision)\n"
    "  실제 개체/값: I01, I02, I03, I04, I05, I06, I07, I08, I09, I10\n"
    "[WARNING] pedi.csv: sire missing 22/22, dam missing 22/22 — unusually high (>50%)\n"
    "[WARNING] growth.csv not found — Button 2 (Growth Evaluation) cannot run\n"
    "[WARNING] farrow.csv not found — Buttons 3/4 (Reproductive / Piglet Uniformity) cannot run\n"
    "[CRITICAL] wombat/ folder not found — all genetic evaluation buttons will fail\n"
    "[WARNING] ped_maker/results/recode/ped.rcd not found — run Button 1 (Pedigree Processing) first\n"
    "[WARNING] ped_maker/ped.first not found — run Button 1 first\n"
    "\n"
    "\n"
    "위 검증 결과를 바탕으로 한국어로 답해주세요:\n"
    "1. 각 오류에 대해 실제 개체번호(위 '실제 개체/값')를 언급하며 원인 설명\n"
    "2. 구체적 수정 방법 (어떤 파일의 몇 번 개체를 어떻게 수정)\n"
    "3. 분석 진행 가능 여부 판단\n"
    "간결하게, 실무자가 바로 조치할 수 있게 답해주세요 (500자 이내).");

// The long default keeps a slow machine from failing tests that expect an answer; only the timeout
// case passes a short one.
AiDiagnosisOptions options_for(const LoopbackHttpServer &server, int timeout_ms = 20000)
{
    AiDiagnosisOptions options;
    options.base_url = server.base_url();
    options.timeout_ms = timeout_ms;
    return options;
}

// The lines after the verdict's closing rule.
QStringList after_verdict(const QStringList &lines)
{
    // The search runs from the end, so an earlier rule of the same length does not matter. With no
    // rule at all, lastIndexOf() gives -1 and mid(0) returns the whole log, which makes a
    // comparison fail visibly.
    const QString rule(60, QChar(0x2501));
    return lines.mid(lines.lastIndexOf(rule) + 1);
}

bool mentions_key(const QStringList &lines)
{
    return std::any_of(lines.begin(), lines.end(), [](const QString &l) { return l.contains(KEY); });
}
} // namespace

TEST(ValidationDiagnosis, SendsTheFindingsAndLogsTheAnswer)
{
    LoopbackHttpServer server(200, ANSWER);
    ValidationFolder folder;
    make_duplicate_folder(folder);
    const auto run = folder.run(KEY, options_for(server));

    // This must be an ASSERT, since front() below is undefined on an empty list.
    ASSERT_EQ(server.requests().size(), 1u);
    const auto request = server.requests().front();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path, QByteArray("/v1/messages"));
    EXPECT_EQ(request.headers.value("x-api-key"), KEY.toUtf8());
    EXPECT_FALSE(request.headers.value("anthropic-version").isEmpty());
    // A prefix match allows parameters such as a charset after the media type.
    EXPECT_TRUE(request.headers.value("content-type").startsWith("application/json"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value(QLatin1String("model")).toString(), QStringLiteral("claude-haiku-4-5-20251001"));
    EXPECT_EQ(body.value(QLatin1String("max_tokens")).toInt(), 900);
    const QJsonArray messages = body.value(QLatin1String("messages")).toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().toObject().value(QLatin1String("role")).toString(), QStringLiteral("user"));
    EXPECT_EQ(messages.first().toObject().value(QLatin1String("content")).toString(), EXPECTED_PROMPT);

    // The log shows eight of the eleven duplicates; the diagnosis got ten.
    EXPECT_TRUE(run.lines.contains(QStringLiteral("  🟡 pedi.csv: 11 duplicate animal IDs (causes renumber collision)\n"
                                                  "     ↳ I01, I02, I03, I04, I05, I06, I07, I08")));
    // The whole tail is compared, so the blank lines, the two-space indent of each answer line and
    // the closing line all count.
    EXPECT_EQ(after_verdict(run.lines),
              (QStringList{QString(), QStringLiteral("  Claude Haiku 분석 중 (실제 개체번호 포함 진단)..."), QString(),
                           QStringLiteral("  ── Claude Haiku AI 진단 ─────────────────────────────────"),
                           QStringLiteral("  I01 중복: 두 번째 줄 삭제"), QStringLiteral("  둘째 줄"),
                           QStringLiteral("  ────────────────────────────────────────────────────────")}));
    EXPECT_FALSE(mentions_key(run.lines));
    EXPECT_EQ(run.result.critical.size(), 1);
    EXPECT_EQ(run.result.warning.size(), 6);
}

TEST(ValidationDiagnosis, FailuresAreLoggedAndChangeNothing)
{
    ValidationFolder folder;
    make_duplicate_folder(folder);
    // This run without a key is the baseline: the same folder, with no diagnosis added.
    const auto offline = folder.run();

    // When answer is false the server is to stay silent, so the client's timeout_ms decides the
    // outcome. The line field is the exact last log line expected.
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        bool answer;
        int timeout_ms;
        QString line;
    };
    // An error body adds its type and message after the status, while an empty one leaves the
    // status alone. HTTP 200 with an empty content array still counts as a failure. The 300 ms
    // limit is reported in seconds, as 0.3 s.
    const Case cases[] = {
        {"API error with its own message", 401,
         R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})", true, 20000,
         QStringLiteral("  [Haiku] API 오류: HTTP 401 — authentication_error: invalid x-api-key")},
        {"server error without a body", 503, QByteArray(), true, 20000, QStringLiteral("  [Haiku] API 오류: HTTP 503")},
        {"answer without text", 200, R"({"content":[]})", true, 20000,
         QStringLiteral("  [Haiku] API 오류: the answer has no content")},
        {"no answer in time", 200, ANSWER, false, 300, QStringLiteral("  [Haiku] API 오류: no answer within 0.3 s")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case starts the request count at zero, so a count of one also
        // shows that a failed request is not repeated.
        LoopbackHttpServer server(c.status, c.body, c.answer);
        const auto run = folder.run(KEY, options_for(server, c.timeout_ms));
        EXPECT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(run.lines.last(), c.line);
        // The baseline log must be an unchanged prefix: a failure may only add lines after it.
        EXPECT_EQ(run.lines.mid(0, offline.lines.size()), offline.lines);
        EXPECT_EQ(run.result.critical, offline.result.critical);
        EXPECT_EQ(run.result.warning, offline.result.warning);
        EXPECT_EQ(run.result.ok, offline.result.ok);
        EXPECT_FALSE(mentions_key(run.lines));
    }
}

TEST(ValidationDiagnosis, NotSentWithoutKeyOrFindingsOrOverPlainRemoteHttp)
{
    LoopbackHttpServer server(200, ANSWER);
    ValidationFolder faulty;
    make_duplicate_folder(faulty);
    // The server address is supplied here, so only the absent key can explain why nothing is sent.
    const auto offline = faulty.run(std::nullopt, options_for(server));
    // The closing rule as last line shows that not even a progress or error line followed the
    // verdict.
    EXPECT_EQ(offline.lines.last(), QString(60, QChar(0x2501)));

    ValidationFolder clean;
    make_clean_folder(clean);
    const auto nothing_to_say = clean.run(KEY, options_for(server));
    EXPECT_EQ(nothing_to_say.lines.last(), QString(60, QChar(0x2501)));
    // One count after both runs covers the missing key and the clean folder together.
    EXPECT_EQ(server.requests().size(), 0u);

    // The key would cross the network in clear: refused before any connection.
    AiDiagnosisOptions remote;
    remote.base_url = QStringLiteral("http://192.0.2.1:9");
    const auto refused = faulty.run(KEY, remote);
    EXPECT_TRUE(refused.lines.last().startsWith(QStringLiteral("  [Haiku] API 오류: refusing to send the API key")))
        << refused.lines.last().toStdString();
}

TEST(ValidationDiagnosis, WorkerAsksTheConfiguredAddressFromItsThread)
{
    QTemporaryDir config;
    // The variable must be set before Settings and the worker are constructed, so that both use
    // the temporary directory.
    qputenv("QUELLIN_CONFIG_DIR", config.path().toUtf8());
    LoopbackHttpServer server(200, ANSWER);
    Settings().set_anthropic_base_url(server.base_url());
    ValidationFolder folder;
    make_duplicate_folder(folder);

    DataValidationWorker worker(folder.path(), KEY);
    // The variable is gone before start(), so the test passes only if the worker has already taken
    // the address during construction.
    qunsetenv("QUELLIN_CONFIG_DIR");
    QStringList lines;
    // With no context object the lambda runs in the emitting thread, so lines must not be read
    // until the worker has finished.
    QObject::connect(&worker, &WorkerThread::log_signal, [&lines](const QString &line) { lines.append(line); });
    QSignalSpy results(&worker, &DataValidationWorker::result_signal);
    // Both spies have to exist before start(), or a quick run could emit its signals unseen.
    QSignalSpy finished(&worker, &QThread::finished);
    worker.start();
    ASSERT_TRUE(finished.wait(30000));
    ASSERT_EQ(results.size(), 1);
    EXPECT_FALSE(results.first().first().value<ValidationResult>().failed);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(lines.contains(QStringLiteral("  둘째 줄")));
}

TEST(ValidationDiagnosis, EndpointAndReplyParsing)
{
    EXPECT_EQ(messages_endpoint(QStringLiteral("https://api.anthropic.com")).toString(),
              QStringLiteral("https://api.anthropic.com/v1/messages"));
    // A trailing slash in the base must not produce a double slash, and the next check shows that
    // a path in the base is kept.
    EXPECT_EQ(messages_endpoint(QStringLiteral("http://127.0.0.1:8080/")).toString(),
              QStringLiteral("http://127.0.0.1:8080/v1/messages"));
    EXPECT_EQ(messages_endpoint(QStringLiteral("https://proxy.example/anthropic")).toString(),
              QStringLiteral("https://proxy.example/anthropic/v1/messages"));

    const DiagnosisReply ok = parse_messages_reply(200, R"({"content":[{"type":"text","text":"\n 진단 \n"}]})");
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.text, QStringLiteral("진단"));
    // All three bodies arrive with status 200: invalid JSON, content without a text block, and an
    // array where an object is expected. Each must give an error text, not an empty success.
    for (const QByteArray &bad : {QByteArray("not json"), QByteArray(R"({"content":[{"type":"tool_use","id":"x"}]})"),
                                  QByteArray(R"([1,2])")}) {
        const DiagnosisReply reply = parse_messages_reply(200, bad);
        EXPECT_FALSE(reply.ok) << bad.toStdString();
        EXPECT_FALSE(reply.error.isEmpty());
    }
}
