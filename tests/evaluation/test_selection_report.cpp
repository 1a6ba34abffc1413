#include "core/csv_reader.h"
#include "core/result_table_writer.h"
#include "evaluation/selection_list_handoff.h"
#include "evaluation/selection_report.h"
#include "evaluation/selection_report_columns.h"
#include "evaluation/selection_report_data.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using namespace quellin;
using json = nlohmann::ordered_json;

namespace {

const QString FIXTURE = QStringLiteral(QUELLIN_TEST_DATA "/evaluation/report/selection_list.dat");

Table read_list(const QString &path)
{
    CsvOptions options;
    options.delimiter = '\t';
    return read_csv_file(path, options);
}

const QDateTime GENERATED(QDate(2025, 6, 30), QTime(14, 5, 9));

// Worked by hand from the fixture: Index mean 490.5/4 = 122.625 (tie, to 122.62); the
// months' Index means 100.0625 and 120.1875 are ties at 3 decimals (100.062, 120.188);
// 2024-05-31 is exactly 30 days before the latest end date and counts as recent.
const char *EXPECTED = R"({
 "kpi": {"total": 7, "avg_index": 122.62, "breeds": 4, "recent": 2},
 "breed_pie": {"labels": ["Y", "L", "D", "X"], "values": [3, 1, 1, 1]},
 "trend": {"x": ["2024-03", "2024-04", "2024-05", "2024-06"], "y": [140.0, 130.25, 100.062, 120.188]},
 "top10": {"cols": ["animal", "brd", "sex", "end_date", "bf_bv", "Index", "type_A"],
  "rows": [
   {"animal": "A7", "brd": "Y", "sex": "M", "end_date": "2024-03-20", "bf_bv": 0.001, "Index": 140.0, "type_A": ""},
   {"animal": "A3", "brd": "L", "sex": "F", "end_date": "2024-04-29", "bf_bv": 0.25, "Index": 130.25, "type_A": ""},
   {"animal": "A1", "brd": "Y", "sex": "M", "end_date": "2024-06-30", "bf_bv": -1.0, "Index": 120.188, "type_A": "BF type"},
   {"animal": "A2", "brd": "Y", "sex": "F", "end_date": "2024-05-31", "bf_bv": 0.5, "Index": 100.062, "type_A": ""}]},
 "table": {"cols": ["animal_renum", "animal", "brd", "sex", "birth_date", "end_date", "bf_bv", "end_wt", "Index",
                    "type_A", "note", "farm_date"],
  "rows": [
   {"animal_renum": 1.0, "animal": "A1", "brd": "Y", "sex": "M", "birth_date": "2024-01-01", "end_date": "2024-06-30",
    "bf_bv": -1.0, "end_wt": 100.0, "Index": 120.188, "type_A": "BF type", "note": "plain 한", "farm_date": "2024-02-03"},
   {"animal_renum": 2.0, "animal": "A2", "brd": "Y", "sex": "F", "birth_date": "2024-01-02", "end_date": "2024-05-31",
    "bf_bv": 0.5, "end_wt": 110.0, "Index": 100.062, "type_A": "", "note": "<b>x</b>", "farm_date": ""},
   {"animal_renum": 3.0, "animal": "A3", "brd": "L", "sex": "F", "birth_date": "", "end_date": "2024-04-29",
    "bf_bv": 0.25, "end_wt": 105.0, "Index": 130.25, "type_A": "", "note": "", "farm_date": ""},
   {"animal_renum": 4.0, "animal": "A4", "brd": "D", "sex": "M", "birth_date": "", "end_date": "2024-04-15",
    "bf_bv": 2.0, "end_wt": 95.0, "Index": "", "type_A": "", "note": "", "farm_date": ""},
   {"animal_renum": 5.0, "animal": "A5", "brd": "X", "sex": "M", "birth_date": "", "end_date": "2024-03-10",
    "bf_bv": "", "end_wt": "", "Index": "", "type_A": "", "note": "", "farm_date": ""},
   {"animal_renum": 6.0, "animal": "A6", "brd": "", "sex": "F", "birth_date": "", "end_date": "",
    "bf_bv": 1.0, "end_wt": 99.0, "Index": "", "type_A": "", "note": "", "farm_date": ""},
   {"animal_renum": 7.0, "animal": "A7", "brd": "Y", "sex": "M", "birth_date": "", "end_date": "2024-03-20",
    "bf_bv": 0.001, "end_wt": "", "Index": 140.0, "type_A": "", "note": "", "farm_date": ""}]},
 "analytics": {
  "pheno": ["end_wt", "adg", "a_bf", "loin", "age90"],
  "bv": ["bf_bv", "D90_bv", "loin_bv", "nba_bv", "std_bv"],
  "breeds": ["All", "Duroc", "Landrace", "Yorkshire"],
  "data": {
   "All": {"end_wt": {"x": ["2024-04", "2024-05", "2024-06"], "y": [100.0, 110.0, 100.0]},
           "bf_bv": {"x": ["2024-03", "2024-04", "2024-05", "2024-06"], "y": [0.001, 1.125, 0.5, -1.0]}},
   "Duroc": {"end_wt": {"x": ["2024-04"], "y": [95.0]}, "bf_bv": {"x": ["2024-04"], "y": [2.0]}},
   "Landrace": {"end_wt": {"x": ["2024-04"], "y": [105.0]}, "bf_bv": {"x": ["2024-04"], "y": [0.25]}},
   "Yorkshire": {"end_wt": {"x": ["2024-05", "2024-06"], "y": [110.0, 100.0]},
                 "bf_bv": {"x": ["2024-03", "2024-05", "2024-06"], "y": [0.001, 0.5, -1.0]}}}},
 "generated": "2025-06-30 14:05:09"
})";

} // namespace

TEST(SelectionReportDocument, FixtureGivesTheHandWorkedDocumentInOrder)
{
    const json doc = build_selection_document(read_list(FIXTURE), GENERATED);
    const json expected = json::parse(EXPECTED);
    // Ordered comparison: member order is part of the contract with the page.
    for (const auto &[key, value] : expected.items())
        EXPECT_EQ(doc.at(key), value) << key << ": " << doc.at(key).dump();
    EXPECT_EQ(doc, expected);
}

TEST(SelectionReportDocument, EmptyListStillGivesAWholeDocument)
{
    const json doc = build_selection_document(read_csv_bytes("animal\tbrd\tIndex\tend_date\n", "empty", {.delimiter = '\t'}),
                                              GENERATED);
    EXPECT_EQ(doc["kpi"], json::parse(R"({"total": 0, "avg_index": null, "breeds": 0, "recent": 0})"));
    EXPECT_EQ(doc["breed_pie"], json::parse(R"({"labels": [], "values": []})"));
    EXPECT_EQ(doc["trend"], json::parse(R"({"x": [], "y": []})"));
    EXPECT_EQ(doc["top10"]["rows"], json::array());
    EXPECT_EQ(doc["table"]["rows"], json::array());
    EXPECT_EQ(doc["analytics"]["breeds"], json::parse(R"(["All"])"));
    EXPECT_EQ(doc["analytics"]["data"], json::parse(R"({"All": {}})"));

    // No columns at all (an empty file) behaves the same.
    const json bare = build_selection_document(read_csv_bytes("", "empty"), GENERATED);
    EXPECT_EQ(bare["kpi"]["total"], 0);
    EXPECT_TRUE(bare["kpi"]["avg_index"].is_null());
}

TEST(SelectionReportDocument, ScriptTextCannotCloseTheScriptElement)
{
    json doc = json::object();
    doc["a"] = "</script><script>alert(1)</script>";
    doc["b"] = "돼지 <!--";
    const std::string text = script_safe_json(doc);
    EXPECT_EQ(text.find('<'), std::string::npos);
    EXPECT_EQ(text, R"({"a":"\u003c/script>\u003cscript>alert(1)\u003c/script>","b":"돼지 \u003c!--"})");
    EXPECT_EQ(json::parse(text), doc); // still the same data to the page
}

TEST(SelectionReportGeneration, WritesOpensAndLogs)
{
    QTemporaryDir base;
    ASSERT_TRUE(QDir(base.path()).mkpath(QStringLiteral("result")));
    QStringList log;
    const LogFn logger = [&](const QString &l) { log << l; };
    const QString result = QDir(base.path()).filePath(QStringLiteral("result"));

    // No list: one error line, no page.
    QList<QUrl> opened;
    const PageOpener opener = [&](const QUrl &u) { opened << u; return true; };
    EXPECT_FALSE(generate_selection_html(base.path(), logger, opener));
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0], QStringLiteral("ERROR: selection_list.dat not found at %1")
                          .arg(QDir::toNativeSeparators(result + QStringLiteral("/selection_list.dat"))));
    EXPECT_TRUE(opened.isEmpty());

    ASSERT_TRUE(QFile::copy(FIXTURE, result + QStringLiteral("/selection_list.dat")));
    log.clear();
    const auto path = generate_selection_html(base.path(), logger, opener);
    const QString page_path = QDir::toNativeSeparators(result + QStringLiteral("/selection_report.html"));
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, page_path);
    EXPECT_EQ(log, (QStringList{QStringLiteral("Generating HTML dashboard..."),
                                QStringLiteral("HTML dashboard saved: ") + page_path,
                                QStringLiteral("Dashboard opened in browser.")}));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(page_path));

    QFile file(page_path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray page = file.readAll();
    EXPECT_TRUE(page.contains("<title>ZERo2 · GGP Selection Report</title>"));
    EXPECT_TRUE(page.contains("const D = {\"kpi\":{\"total\":7,"));
    EXPECT_FALSE(page.contains("@DATA@"));
    EXPECT_FALSE(page.contains("<b>x</b>")); // the markup cell travels escaped
    EXPECT_TRUE(page.contains("plain 한"));  // non-ASCII as it is

    // A browser that cannot be started: the page stays, the report counts as failed.
    log.clear();
    EXPECT_FALSE(generate_selection_html(base.path(), logger, [](const QUrl &) { return false; }));
    ASSERT_EQ(log.size(), 3);
    EXPECT_TRUE(log[2].startsWith(QStringLiteral("ERROR writing HTML: ")));

    // An unwritable page: the write error is logged and nothing is opened.
    log.clear();
    opened.clear();
    QFile::remove(page_path);
    ASSERT_TRUE(QDir().mkdir(page_path)); // a folder where the page should go
    EXPECT_FALSE(generate_selection_html(base.path(), logger, opener));
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("ERROR writing HTML: ")));
    EXPECT_TRUE(opened.isEmpty());
}

TEST(SelectionReportDocument, RowTextIsTheJsonLibrarysForEveryKindOfCell)
{
    // Cells that take every path of the row writer: escapes, markup, non-ASCII, numbers
    // that round to -0 or print in exponent form, text that is no number, date texts.
    // 123.4565 is 123.45650000000000546 in binary, above the tie: 123.457.
    // The last column's name is longer than the row writer's key slot.
    const std::string list = "animal\tIndex\ticoef\tend_date\tfarm_date\tnote\tremarks_of_the_farm_staff_on_the_day\n"
                             "A\"1\t1e-05\t-0.0004\t2024-03-05\t2024-02-03 10:11\ttab\\back\x01slash\tx\n"
                             "B<\t1e+20\tabc\t\t짧은날짜\t</script>\t\n"
                             "C\t123.4565\t0.5\tnot a date\t\t돼지\tz\n"
                             "D\t7\t\t0987-06-05\t\t\tw\n";
    json expected_rows = json::array();
    expected_rows.push_back(json{{"animal", "A\"1"}, {"end_date", "2024-03-05"}, {"icoef", -0.0}, {"Index", 0.0},
                                 {"farm_date", "2024-02-03"}, {"note", "tab\\back\x01slash"},
                                 {"remarks_of_the_farm_staff_on_the_day", "x"}});
    expected_rows.push_back(json{{"animal", "B<"}, {"end_date", ""}, {"icoef", ""}, {"Index", 1e20},
                                 {"farm_date", "짧은날짜"}, {"note", "</script>"},
                                 {"remarks_of_the_farm_staff_on_the_day", ""}});
    expected_rows.push_back(json{{"animal", "C"}, {"end_date", ""}, {"icoef", 0.5}, {"Index", 123.457},
                                 {"farm_date", ""}, {"note", "돼지"},
                                 {"remarks_of_the_farm_staff_on_the_day", "z"}});
    // A year of fewer than four digits keeps its leading zeros.
    expected_rows.push_back(json{{"animal", "D"}, {"end_date", "0987-06-05"}, {"icoef", ""}, {"Index", 7.0},
                                 {"farm_date", ""}, {"note", ""}, {"remarks_of_the_farm_staff_on_the_day", "w"}});
    std::string text;
    write_selection_document(read_csv_bytes(list, "list", {.delimiter = '\t'}), GENERATED,
                             [&](std::string_view piece) { text += piece; });
    const std::string rows = script_safe_json(expected_rows);
    EXPECT_NE(text.find(",\"rows\":" + rows + "},\"analytics\""), std::string::npos) << text;
    EXPECT_EQ(text.find('<'), std::string::npos);
}

TEST(SelectionReportDocument, BlocksOfRowsJoinIntoOneArray)
{
    // More rows than one formatting block: the array must stay one comma-separated list.
    std::string list = "animal\tIndex\n";
    for (int i = 0; i < 20000; ++i)
        list += "A" + std::to_string(i) + "\t" + std::to_string(i) + ".5\n";
    const json doc = build_selection_document(read_csv_bytes(list, "list", {.delimiter = '\t'}), GENERATED);
    const json &rows = doc["table"]["rows"];
    ASSERT_EQ(rows.size(), 20000u);
    EXPECT_EQ(rows[0], json::parse(R"({"animal": "A0", "Index": 0.5})"));
    EXPECT_EQ(rows[8192], json::parse(R"({"animal": "A8192", "Index": 8192.5})"));
    EXPECT_EQ(rows[19999], json::parse(R"({"animal": "A19999", "Index": 19999.5})"));
    EXPECT_EQ(doc["top10"]["rows"][0]["animal"], "A19999");
}

TEST(SelectionReportColumns, BlocksAreTheHandWorkedPackings)
{
    const double nan = std::nan("");
    // Numbers: entries -1, 0 (from -0), 2.5 ascending; codes 3 0 1 3 2 in one byte each,
    // 03 00 01 03 02 in Base64 "AwABAwI="; scale 10 gives -10, 0, 25: zigzag(-10) = 19,
    // then the steps 10 and 25: bytes 13 0A 19, "EwoZ".
    EXPECT_EQ(number_column_block(std::vector<double>{2.5, nan, -1.0, 2.5, -0.0}),
              R"({"kind":"num","width":1,"codes":"AwABAwI=","scale":10,"values":"EwoZ"})");
    // Texts: "<x>" before "a" before "A" before "b"; codes 4 3 0 4 2 1 = "BAMABAIB"; the
    // markup cell with its "<" escaped.
    const std::vector<std::string> texts = {"b", "A", "", "b", "a", "<x>"};
    EXPECT_EQ(text_column_block(texts.size(), [&](std::size_t r) { return std::string_view(texts[r]); }),
              R"({"kind":"text","width":1,"codes":"BAMABAIB","sep":"\n","dict":"\u003cx>\na\nA\nb"})");
    // A cell holding a line feed: the next free character joins the entries.
    const std::vector<std::string> lines = {"a\nb", "c"};
    EXPECT_EQ(text_column_block(lines.size(), [&](std::size_t r) { return std::string_view(lines[r]); }),
              R"({"kind":"text","width":1,"codes":"AQI=","sep":"\u0001","dict":"a\nb\u0001c"})");

    // 255 entries fit one byte, 256 need two (in a shuffled order, where steps are no
    // shorter); a number no scale holds travels as a double.
    for (const auto &[count, width] : std::vector<std::pair<int, const char *>>{{255, "\"width\":1"}, {256, "\"width\":2"}}) {
        std::vector<double> many(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            many[static_cast<std::size_t>(i)] = (i * 97) % count;
        EXPECT_NE(number_column_block(many).find(width), std::string::npos) << count;
    }
    // Steps: places 1 2 3 4 5 5 5 0 are the pairs (+1, 5) (0, 2) (-5, 1): bytes 02 05 00 02
    // 09 01, "AgUAAgkB" (six bytes, where one byte per row takes eight); the values at
    // scale 1: zigzag(10) = 20, then steps of 10: 14 0A 0A 0A 0A, "FAoKCgo=".
    const std::vector<double> steps = {10, 20, 30, 40, 50, 50, 50, nan};
    EXPECT_EQ(number_column_block(steps), R"({"kind":"num","width":0,"codes":"AgUAAgkB","scale":1,"values":"FAoKCgo="})");
    // 1e20 is 0x4415AF1D78B58C40: its bytes from the lowest, 40 8C B5 78 1D AF 15 44.
    EXPECT_EQ(number_column_block(std::vector<double>{1e20}),
              R"({"kind":"num","width":1,"codes":"AQ==","scale":0,"values":"QIy1eB2vFUQ="})");
}

namespace {

// The page's reading of a column block, written from the format's description: the cells
// of every row, numbers as doubles and texts as texts ("" for the empty cell).
std::vector<json> decode_column(const std::string &block)
{
    const json c = json::parse(block);
    const QByteArray codes = QByteArray::fromBase64(QByteArray::fromStdString(c["codes"].get<std::string>()));
    const int width = c["width"].get<int>();
    std::vector<json> entries = {""};
    if (c["kind"] == "num") {
        const QByteArray v = QByteArray::fromBase64(QByteArray::fromStdString(c["values"].get<std::string>()));
        const int scale = c["scale"].get<int>();
        if (scale == 0) {
            for (int k = 0; k + 8 <= v.size(); k += 8) {
                double d = 0;
                std::memcpy(&d, v.constData() + k, 8);
                entries.push_back(d);
            }
        } else {
            long long last = 0;
            for (int p = 0; p < v.size();) {
                unsigned long long x = 0;
                int shift = 0;
                unsigned char b = 0;
                do {
                    b = static_cast<unsigned char>(v[p++]);
                    x |= static_cast<unsigned long long>(b & 0x7F) << shift;
                    shift += 7;
                } while (b & 0x80);
                last = entries.size() == 1 ? ((x & 1) ? -static_cast<long long>(x >> 1) - 1 : static_cast<long long>(x >> 1))
                                           : last + static_cast<long long>(x);
                entries.push_back(static_cast<double>(last) / scale);
            }
        }
    } else if (c["dict"].is_array()) {
        for (const auto &e : c["dict"])
            entries.push_back(e);
    } else {
        const std::string dict = c["dict"].get<std::string>(), sep = c["sep"].get<std::string>();
        for (std::size_t from = 0; !dict.empty();) {
            const std::size_t at = dict.find(sep, from);
            entries.push_back(dict.substr(from, at == std::string::npos ? std::string::npos : at - from));
            if (at == std::string::npos)
                break;
            from = at + sep.size();
        }
    }
    std::vector<json> cells;
    if (width == 0) {
        long long code = 0;
        for (int p = 0; p < codes.size();) {
            unsigned long long pair[2] = {0, 0};
            for (auto &x : pair) {
                int shift = 0;
                unsigned char b = 0;
                do {
                    b = static_cast<unsigned char>(codes[p++]);
                    x |= static_cast<unsigned long long>(b & 0x7F) << shift;
                    shift += 7;
                } while (b & 0x80);
            }
            const long long d = (pair[0] & 1) ? -static_cast<long long>(pair[0] >> 1) - 1 : static_cast<long long>(pair[0] >> 1);
            for (unsigned long long k = 0; k < pair[1]; ++k)
                cells.push_back(entries.at(static_cast<std::size_t>(code += d)));
        }
        return cells;
    }
    for (int r = 0; r + width <= codes.size(); r += width) {
        std::size_t code = 0;
        for (int b = 0; b < width; ++b)
            code |= static_cast<std::size_t>(static_cast<unsigned char>(codes[r + b])) << (8 * b);
        cells.push_back(entries.at(code));
    }
    return cells;
}

} // namespace

TEST(SelectionReportColumns, PageColumnsDecodeToTheDocumentsRows)
{
    // Cells of every kind (escapes, markup, non-ASCII, numbers that round to -0, print in
    // exponent form or need no scale, dates, text that is no number), more rows than the
    // row writer's block, and a repeated column name (the last column's cells, as the
    // document's row objects hold them).
    std::string list = "animal\tIndex\ticoef\tend_date\tfarm_date\tnote\tbrd\tbrd\n"
                       "A\"1\t1e-05\t-0.0004\t2024-03-05\t2024-02-03 10:11\ttab\\back\x01slash\tx\tD\n"
                       "B<\t1e+20\tabc\t\t짧은날짜\t</script>\t\tL\n"
                       "C\t123.4565\t0.5\tnot a date\t\t돼지\tz\t\n";
    for (int i = 0; i < 9000; ++i)
        list += "R" + std::to_string(i) + "\t" + std::to_string(i % 97) + ".25\t\t2024-0" + std::to_string(1 + i % 9)
                + "-15\t\t\tY\tY\n";
    const Table table = read_csv_bytes(list, "list", {.delimiter = '\t'});
    std::string head;
    std::vector<std::string> blocks;
    write_selection_page_data(table, GENERATED, [&](std::string_view piece) { head += piece; },
                              [&](std::string_view block) { blocks.emplace_back(block); });
    EXPECT_EQ(head.find('<'), std::string::npos);
    json doc = json::parse(head);
    EXPECT_EQ(doc["table"]["rows"], json::array());
    const json whole = build_selection_document(table, GENERATED);
    const json &all = whole["table"]["rows"];
    EXPECT_EQ(doc["table"]["first"], json(std::vector<json>(all.begin(), all.begin() + 25)));
    doc["table"].erase("first");
    doc["table"]["rows"] = all;
    EXPECT_EQ(doc, whole); // the head is the document but for the rows

    std::vector<std::string> names;
    for (const auto &name : whole["table"]["cols"])
        if (std::find(names.begin(), names.end(), name.get<std::string>()) == names.end())
            names.push_back(name.get<std::string>());
    ASSERT_EQ(blocks.size(), names.size());
    const json &rows = whole["table"]["rows"];
    for (std::size_t c = 0; c < names.size(); ++c) {
        EXPECT_EQ(blocks[c].find('<'), std::string::npos) << names[c];
        const std::vector<json> cells = decode_column(blocks[c]);
        ASSERT_EQ(cells.size(), rows.size()) << names[c];
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const json &want = rows[r][names[c]];
            // -0 is shown as 0 by the page: the packing keeps the value, not the sign.
            if (want.is_number())
                EXPECT_EQ(cells[r].get<double>(), want.get<double>()) << names[c] << " row " << r;
            else
                EXPECT_EQ(cells[r], want) << names[c] << " row " << r;
        }
    }
}

namespace {

// A list as the merge holds it: typed number and date columns, texts of every kind.
Table typed_list()
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const auto day = [](int d) { return std::optional<DateTime>(DateTime::from_days(19800 + d)); };
    Table t;
    t.add_column(Column::from_numbers("animal_renum", {1, 2, 3, 4, 5}));
    t.add_column(Column::from_texts("animal", {"A\"1", "B<", "돼지", "tab\there", "E"}));
    t.add_column(Column::from_texts("brd", {"Y", "L", "D", "", "Y"}));
    t.add_column(Column::from_dates("birth_date", {day(0), std::nullopt, day(3), day(4), day(5)}));
    t.add_column(Column::from_dates("end_date", {day(160), day(190), std::nullopt, day(200), day(161)}));
    t.add_column(Column::from_numbers("bf_bv", {-0.0004, 1e20, 123.4565, nan, 0.1 + 0.2}));
    t.add_column(Column::from_numbers("Index", {140.25, nan, inf, -3.0, 1e-7}));
    t.add_column(Column::from_texts("farm_date", {"2024-02-03 10:11", "", "짧은날짜", "x", ""}));
    t.add_column(Column::from_texts("type_A", {"BF type", "", "", "", ""}));
    t.add_column(Column::missing("type_B", ColumnKind::Text, 5));
    return t;
}

std::string document_text(const Table &list)
{
    std::string text;
    write_selection_document(list, GENERATED, [&](std::string_view piece) { text += piece; });
    return text;
}

} // namespace

TEST(SelectionReportDocument, MergedListInMemoryGivesTheDocumentOfItsFile)
{
    const Table list = typed_list();
    ASSERT_TRUE(selection_list_reads_back_unchanged(list));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("selection_list.dat"));
    write_result_table(path, list);
    EXPECT_EQ(document_text(list), document_text(read_list(path)));

    // Lists whose file would read back otherwise are not taken as they are.
    const std::vector<std::pair<const char *, Column>> unfit{
        {"number column the page shows as text", Column::from_numbers("note", {1, 2, 3, 4, 5.5})},
        {"date with a time of day",
         Column::from_dates("end_date", {DateTime{3600}, std::nullopt, std::nullopt, std::nullopt, std::nullopt})},
        {"date column the page shows as text",
         Column::from_dates("farm_date", {DateTime{0}, std::nullopt, std::nullopt, std::nullopt, std::nullopt})},
        {"text with a CR", Column::from_texts("animal", {"a\rb", "", "", "", ""})},
        {"mixed column", Column::from_values("Index", {Value::of_text("x"), Value::of_number(1), Value(), Value(), Value()})},
    };
    for (const auto &[name, column] : unfit) {
        Table t = list;
        t.set_column(column);
        EXPECT_FALSE(selection_list_reads_back_unchanged(t)) << name;
    }
}

TEST(SelectionReportGeneration, TakesTheMergedListOnlyWhileItsFileIsUnchanged)
{
    QTemporaryDir base;
    const QString result = QDir(base.path()).filePath(QStringLiteral("result"));
    ASSERT_TRUE(QDir().mkpath(result));
    const QString list_path = QDir::toNativeSeparators(result + QStringLiteral("/selection_list.dat"));
    const QString page_path = result + QStringLiteral("/selection_report.html");
    const LogFn quiet = [](const QString &) {};
    const PageOpener opener = [](const QUrl &) { return true; };
    const auto page = [&] {
        QFile f(page_path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The offered list says "Offered" where the file says "OnDisk": the page tells which
    // one the report used.
    Table on_disk = typed_list();
    on_disk.set_column(Column::from_texts("type_A", {"OnDisk", "", "", "", ""}));
    Table offered = typed_list();
    offered.set_column(Column::from_texts("type_A", {"Offered", "", "", "", ""}));
    write_result_table(list_path, on_disk);

    offer_selection_list(list_path, std::make_shared<const Table>(offered));
    ASSERT_TRUE(generate_selection_html(base.path(), quiet, opener));
    EXPECT_TRUE(page().contains("Offered"));
    // Taken once: the next report reads the file.
    ASSERT_TRUE(generate_selection_html(base.path(), quiet, opener));
    EXPECT_TRUE(page().contains("OnDisk"));

    // The file replaced after the offer: the file wins.
    offer_selection_list(list_path, std::make_shared<const Table>(offered));
    on_disk.set_column(Column::from_texts("type_A", {"OnDiskAgain", "", "", "", ""}));
    write_result_table(list_path, on_disk);
    ASSERT_TRUE(generate_selection_html(base.path(), quiet, opener));
    EXPECT_TRUE(page().contains("OnDiskAgain"));
    EXPECT_FALSE(page().contains("Offered"));

    // An offer for another file, or one withdrawn by a new merge, is not used.
    offer_selection_list(QDir(base.path()).filePath(QStringLiteral("other.dat")), std::make_shared<const Table>(offered));
    ASSERT_TRUE(generate_selection_html(base.path(), quiet, opener));
    EXPECT_FALSE(page().contains("Offered"));
    offer_selection_list(list_path, std::make_shared<const Table>(offered));
    forget_selection_list();
    ASSERT_TRUE(generate_selection_html(base.path(), quiet, opener));
    EXPECT_FALSE(page().contains("Offered"));
}
