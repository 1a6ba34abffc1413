/*
 * Checks the CSV reader on bytes in memory and on files: quoting, line ends, encodings, error
 * texts, reading with several threads, and reading a subset of columns. cells() flattens a table,
 * header included, so that a whole result can be compared at once, and error_of() does the same
 * for a failure message. Many inputs are read with one thread and with several, because the way
 * the text is split must never change the result. The file tests write their input with
 * save_file_atomic into a temporary folder first.
 */
#include "core/atomic_file.h"
#include "core/csv_reader.h"
#include "core/text_codec.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace quellin;

namespace {

// Every cell as text, row by row, header first.
std::vector<std::vector<std::string>> cells(const Table &t)
{
    // The header goes in as row 0, so a comparison covers the column names too and a table without
    // data still yields one row.
    std::vector<std::vector<std::string>> out;
    out.push_back(t.column_names());
    for (std::size_t r = 0; r < t.row_count(); ++r) {
        std::vector<std::string> row;
        for (std::size_t c = 0; c < t.column_count(); ++c)
            row.emplace_back(t.column(c).text(r));
        out.push_back(row);
    }
    return out;
}

using Rows = std::vector<std::vector<std::string>>;

// A successful read returns "(no error)", so a missing failure shows up as an ordinary text
// mismatch. Exceptions other than FileError are let through to the test runner.
std::string error_of(const std::string &bytes, const CsvOptions &options = {})
{
    try {
        read_csv_bytes(bytes, QStringLiteral("in.csv"), options);
    } catch (const FileError &e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(CsvReader, ShapesAndQuoting)
{
    // A line of nothing but blanks is skipped, yet ",," is a row of empty cells. In the BOM case
    // the literal is split because a hex escape would otherwise swallow the "a" that follows it.
    struct {
        const char *name;
        std::string bytes;
        Rows expected;
    } cases[] = {
        {"plain LF", "a,b\n1,2\n3,4\n", {{"a", "b"}, {"1", "2"}, {"3", "4"}}},
        {"BOM and CR LF, no final line end", "\xEF\xBB\xBF" "a,b\r\n1,2\r\n3,4",
         {{"a", "b"}, {"1", "2"}, {"3", "4"}}},
        {"quotes: delimiter, doubled quote, line breaks",
         "a,b\n\"x,y\",\"say \"\"hi\"\"\"\n\"line1\nline2\",\"cr\r\nlf\"\n",
         {{"a", "b"}, {"x,y", "say \"hi\""}, {"line1\nline2", "cr\r\nlf"}}},
        {"blank lines skipped", "\n  \na,b\n\n1,2\r\n\t\r\n3,4\n\n",
         {{"a", "b"}, {"1", "2"}, {"3", "4"}}},
        {"short rows padded, empty cells kept", "a,b,c\n1\n,,\n\"\",x\n",
         {{"a", "b", "c"}, {"1", "", ""}, {"", "", ""}, {"", "x", ""}}},
        {"blanks kept, quote inside a field literal", "a,b\n 1 , 5\" tall\n",
         {{"a", "b"}, {" 1 ", " 5\" tall"}}},
        {"text after closing quote joins the field", "a\n\"ab\"c\n", {{"a"}, {"abc"}}},
        {"header only", "a,b\r\n", {{"a", "b"}}},
        {"duplicate header names kept", "x,x\n1,2\n", {{"x", "x"}, {"1", "2"}}},
        {"UTF-8 text", "이름,값\n홍길동,1\n", {{"이름", "값"}, {"홍길동", "1"}}},
    };
    for (const auto &c : cases) {
        // Three threads on a few bytes also covers inputs with fewer rows than there are threads.
        for (int threads : {1, 3}) {
            CsvOptions options;
            options.threads = threads;
            EXPECT_EQ(cells(read_csv_bytes(c.bytes, QStringLiteral("t.csv"), options)), c.expected) << c.name;
        }
    }
    // Input without any header line, whether empty or just a BOM and blank lines, gives a table
    // without columns and not an error.
    EXPECT_EQ(read_csv_bytes("", QStringLiteral("e.csv")).column_count(), 0u);
    EXPECT_EQ(read_csv_bytes("\xEF\xBB\xBF\n\n", QStringLiteral("e.csv")).column_count(), 0u);
}

TEST(CsvReader, ErrorsNameFileLineAndProblem)
{
    // The long row starts on physical line 5 (the quoted line break counts).
    EXPECT_EQ(error_of("a,b\n1,2\n\"x\ny\",2\n3,4,5\n"), "in.csv: line 5: row has 3 fields, the header has 2");
    // The trailing comma opens a third, empty field, and that alone makes the row too long.
    EXPECT_EQ(error_of("a,b\n1,2,\n"), "in.csv: line 2: row has 3 fields, the header has 2");
    // The line reported is the one where the quote was opened, not the end of the input where the
    // reader notices.
    EXPECT_EQ(error_of("a,b\n1,\"open\n2,3\n"), "in.csv: line 2: unterminated quoted field");
    // 0xC3 starts a two-byte character, but 0x28 is a plain bracket and cannot continue it.
    EXPECT_EQ(error_of("a,b\n1,2\nok,\xC3\x28\n"), "in.csv: line 3: not valid UTF-8 text");
    EXPECT_EQ(error_of("a\n\xED\xA0\x80\n"), "in.csv: line 2: not valid UTF-8 text"); // surrogate
    EXPECT_EQ(error_of("a\n\xC0\xAF\n"), "in.csv: line 2: not valid UTF-8 text");     // overlong
}

TEST(CsvReader, Cp949FallbackOnlyWhenAsked)
{
    const QString text = QStringLiteral("농장,품종\n\"김, 철수\",요크셔\n");
    const QByteArray encoded = encode_cp949(text);
    const std::string bytes(encoded.constData(), static_cast<std::size_t>(encoded.size()));
    // Guards the premise: if these bytes happened to be valid UTF-8, the fallback would never come
    // into play.
    ASSERT_FALSE(is_valid_utf8(bytes));

    // The headings are already in CP949, so without the fallback the very first line is refused.
    EXPECT_EQ(error_of(bytes), "in.csv: line 1: not valid UTF-8 text");
    CsvOptions options;
    options.cp949_fallback = true;
    const Table t = read_csv_bytes(bytes, QStringLiteral("in.csv"), options);
    EXPECT_EQ(cells(t), (Rows{{"농장", "품종"}, {"김, 철수", "요크셔"}}));
    // Valid UTF-8 is never reinterpreted.
    EXPECT_EQ(cells(read_csv_bytes("a\n농장\n", QStringLiteral("u.csv"), options)), (Rows{{"a"}, {"농장"}}));
}

TEST(CsvReader, ParallelSplitMatchesSingleThread)
{
    // Several MB with quoted line breaks and doubled quotes; the second round adds stray
    // quotes in unquoted fields, which mislead a split judged by quote parity.
    for (bool stray : {false, true}) {
        std::string bytes = "id,text,n\n";
        for (int i = 0; i < 120000; ++i) {
            bytes += std::to_string(i);
            // Row 0 holds 6 quote characters, an even number. With stray set, row 1 adds a single
            // one, so the running count stays odd until row 6 adds the next. A split that trusts
            // the count would take line ends in between for quoted text.
            switch (i % 5) {
            case 0: bytes += ",\"multi\nline \"\"q\"\"\","; break;
            case 1: bytes += stray ? ",5\" pipe," : ",5 pipe,"; break;
            case 2: bytes += ",plain text here,"; break;
            case 3: bytes += ",\"a,b\","; break;
            default: bytes += ",,"; break;
            }
            // Odd rows end in CR LF and even rows in LF, so both line ends occur mixed within one
            // input.
            bytes += std::to_string(i * 7) + (i % 2 ? "\r\n" : "\n");
        }
        CsvOptions one;
        one.threads = 1;
        CsvOptions many;
        many.threads = 6;
        const Table a = read_csv_bytes(bytes, QStringLiteral("big.csv"), one);
        const Table b = read_csv_bytes(bytes, QStringLiteral("big.csv"), many);
        ASSERT_EQ(a.row_count(), 120000u);
        EXPECT_EQ(cells(a), cells(b));
        // Fixed values as well, since the comparison above would also hold if both reads were
        // wrong in the same way.
        EXPECT_EQ(a.column(1).text(0), "multi\nline \"q\"");
        EXPECT_EQ(a.column(1).text(1), stray ? "5\" pipe" : "5 pipe");
        EXPECT_EQ(a.column(2).text(119999), std::to_string(119999 * 7));
    }
}

// The text with every LF replaced by `eol`.
std::string with_eol(const std::string &lf_text, const std::string &eol)
{
    std::string out;
    // Line breaks inside quotes would be replaced too, and the reader keeps those as they are. The
    // texts passed in therefore have none within a cell, or the expected table would differ from
    // form to form.
    for (const char ch : lf_text)
        out += ch == '\n' ? eol : std::string(1, ch);
    return out;
}

TEST(CsvReader, CrLfAndCrCrLfLineEndsGiveTheSameTable)
{
    // Written with LF; each case is read in the three forms spreadsheet programs save.
    struct {
        const char *name;
        std::string lf_text;
        Rows expected;
    } cases[] = {
        {"final line end", "id,sire,dam\n1,,\n2,1,\"x,y\"\n", {{"id", "sire", "dam"}, {"1", "", ""}, {"2", "1", "x,y"}}},
        {"no final line end, blank lines", "\nid,n\n\n7,8\n\n9,10", {{"id", "n"}, {"7", "8"}, {"9", "10"}}},
        {"trailing empty cell", "a,b\n1,\n", {{"a", "b"}, {"1", ""}}},
        {"header only", "a,b\n", {{"a", "b"}}},
    };
    for (const auto &c : cases)
        for (const char *eol : {"\n", "\r\n", "\r"})
            for (int threads : {1, 3}) {
                CsvOptions options;
                options.threads = threads;
                EXPECT_EQ(cells(read_csv_bytes(with_eol(c.lf_text, eol), QStringLiteral("t.csv"), options)), c.expected)
                    << c.name << " with " << (eol[0] == '\n' ? "LF" : eol[1] ? "CR LF" : "CR");
            }
    // Errors name the same line in every form.
    for (const char *eol : {"\n", "\r\n", "\r"})
        EXPECT_EQ(error_of(with_eol("a,b\n1,2\n\n3,4,5\n", eol)), "in.csv: line 4: row has 3 fields, the header has 2");

    // Big enough to be split between threads.
    std::string big = "id,text\n";
    // Every third row has a quoted comma, so the split also meets delimiters that do not separate
    // fields.
    for (int i = 0; i < 150000; ++i)
        big += std::to_string(i) + (i % 3 ? ",plain\n" : ",\"a,b\"\n");
    CsvOptions one;
    one.threads = 1;
    CsvOptions many;
    many.threads = 4;
    // The LF form read by one thread is the reference; the CR form read by four has to match it
    // cell for cell.
    const Rows lf = cells(read_csv_bytes(big, QStringLiteral("big.csv"), one));
    // 150000 rows and the header.
    ASSERT_EQ(lf.size(), 150001u);
    EXPECT_EQ(cells(read_csv_bytes(with_eol(big, "\r"), QStringLiteral("big.csv"), many)), lf);
}

TEST(CsvReader, ReadsFilesAndReportsMissingOnes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.csv"));
    save_file_atomic(path, QByteArray("k,v\r\n1,one\r\n"));
    EXPECT_EQ(cells(read_csv_file(path)), (Rows{{"k", "v"}, {"1", "one"}}));
    EXPECT_THROW(read_csv_file(dir.filePath(QStringLiteral("none.csv"))), FileError);
}

TEST(CsvReader, ColumnSubsetKeepsOnlyTheAskedPositions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wide.csv"));
    // Quoted delimiters and line breaks in columns that are not kept must still shift
    // nothing; the short last row is padded.
    save_file_atomic(path, QByteArray("a,b,c,d\n1,\"x,y\",3,\"p\nq\"\n5,6,\"7\"\"\"\n8\n"));
    // The answer keeps the order asked for, 3, 0, 2, so the table's columns come out as d, a, c
    // and not in file order.
    const CsvColumns file = read_csv_columns(path, {3, 0, 9, 2, 0});
    // Counts the columns of the file, not the three that were kept.
    EXPECT_EQ(file.column_count(), 4u);
    EXPECT_EQ(file.positions, (std::vector<std::size_t>{3, 0, 2})); // 9 is past the header, 0 once
    EXPECT_EQ(cells(file.table), (Rows{{"d", "a", "c"}, {"p\nq", "1", "3"}, {"", "5", "7\""}, {"", "8", ""}}));
    // column() takes a position in the file. Position 2 is "c", which is the third column of the
    // kept table only by the order of the request.
    EXPECT_EQ(file.column(2).text(1), "7\"");
    // Position 1 exists in the file but was not asked for, so it is refused and not answered with
    // a neighbouring column.
    EXPECT_THROW(file.column(1), std::out_of_range);

    // A row longer than the header is an error even when its extra field is not kept.
    save_file_atomic(path, QByteArray("a,b\n1,2\n3,4,5\n"));
    try {
        read_csv_columns(path, {0});
        // Reached only if the read did not throw; without it a missing error would pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const FileError &e) {
        // When reading from disk the message starts with the path as it was passed in, folder
        // included.
        EXPECT_EQ(std::string(e.what()), path.toStdString() + ": line 3: row has 3 fields, the header has 2");
    }
}
