// pedi.csv -> ped.first: which rows survive, what counts as an unknown parent, the layout.
#include "ped_test_util.h"
#include "core/atomic_file.h"
#include "pedigree/ped_pipeline.h"
#include "pedigree/ped_reader.h"
#include "pedigree/pedi_csv_reader.h"

#include <gtest/gtest.h>

namespace quellin::test {
namespace {

// One ped.first line as the layout table gives it: 16 + blank + 16 + blank + 17, LF.
std::string first_line(const std::string &a, const std::string &s, const std::string &d)
{
    // Pads by characters, not bytes: UTF-8 continuation bytes (binary 10xxxxxx) are not counted.
    // Two Korean syllables take 6 bytes but count as 2, so a field of 16 gets 14 blanks. Text
    // longer than the field is not cut.
    auto pad = [](const std::string &t, std::size_t w) {
        std::size_t chars = 0;
        for (const char c : t)
            chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return t + std::string(chars < w ? w - chars : 0, ' ');
    };
    return pad(a, 16) + " " + pad(s, 16) + " " + pad(d, 17) + "\n";
}

// Twelve columns with neutral names, because animal, sire and dam are taken by position: columns
// 1, 7 and 11, counted from 0.
const char *HEADER = "c0,c1,c2,c3,c4,c5,c6,c7,c8,c9,c10,c11\n";

// lines holds the expected (animal, sire, dam) rows of ped.first in order. log leaves out the
// opening "[1/2]" line, which the test adds itself.
struct Case {
    const char *name;
    std::string body; // rows after the header
    std::vector<std::tuple<std::string, std::string, std::string>> lines;
    QStringList log;
};

// Duplicates are counted by identifier, not by line: in the second case A loses two lines and B
// one, yet the count is 2. The blank parents are counted on the rows that remain, so the dropped
// D9 has no effect. When dropping duplicates would leave one animal out of several rows, every row
// is kept with a warning, while a file of one row is no such case. Unknown spellings match
// whatever their letter case and after trimming, but N/A and 00 are ordinary identifiers.
TEST(RunPedR, RowsParentsAndLayout)
{
    const Case cases[] = {
        {"first row of a duplicate wins",
         "1,A,,,,,,S1,,,,D1\n2,A,,,,,,S2,,,,D2\n3,B,,,,,,A,,,,\n",
         {{"A", "S1", "D1"}, {"B", "A", ""}},
         {"  Duplicate IDs: 1 (later lines dropped, the first line of each kept)",
          "[ped.r] sire blank: 0  dam blank: 1", "[ped.r] wrote ped_maker/ped.first  lines: 2"}},
        {"later lines of two IDs, three lines in all, dropped",
         "1,A,,,,,,S1,,,,D1\n2,B,,,,,,S2,,,,D2\n3,A,,,,,,S3,,,,\n4,C,,,,,,,,,,\n5,B,,,,,,,,,,D9\n6,A,,,,,,,,,,\n",
         {{"A", "S1", "D1"}, {"B", "S2", "D2"}, {"C", "", ""}},
         {"  Duplicate IDs: 2 (later lines dropped, the first line of each kept)",
          "[ped.r] sire blank: 1  dam blank: 1", "[ped.r] wrote ped_maker/ped.first  lines: 3"}},
        {"unknown spellings",
         "1,A,,,,,,NA,,,,Unknown\n2,B,,,,,,0,,,,nan\n3,C,,,,,,NULL,,,,none\n4,D,,,,,,unk,,,, na \n5,E,,,,,,N/A,,,,00\n",
         {{"A", "", ""}, {"B", "", ""}, {"C", "", ""}, {"D", "", ""}, {"E", "N/A", "00"}},
         {"[ped.r] sire blank: 4  dam blank: 4", "[ped.r] wrote ped_maker/ped.first  lines: 5"}},
        {"one animal on every row falls back to all rows",
         "1,A,,,,,,S1,,,,\n2,A,,,,,,S2,,,,\n",
         {{"A", "S1", ""}, {"A", "S2", ""}},
         {"[ped.r] WARNING: distinct collapsed. Falling back to NO distinct.", "[ped.r] sire blank: 0  dam blank: 2",
          "[ped.r] wrote ped_maker/ped.first  lines: 2"}},
        {"a single row is no collapse", "1,A,,,,,,,,,,\n", {{"A", "", ""}},
         {"[ped.r] sire blank: 1  dam blank: 1", "[ped.r] wrote ped_maker/ped.first  lines: 1"}},
        {"empty animals dropped, Unicode blanks trimmed, widths in characters",
         "1,,,,,,,S,,,,D\n2,\xC2\xA0\xEB\x8F\xBC\xEC\xA7\x80\xE3\x80\x80,,,,,,\t S ,,,,D\n",
         {{"\xEB\x8F\xBC\xEC\xA7\x80", "S", "D"}},
         {"[ped.r] sire blank: 0  dam blank: 0", "[ped.r] wrote ped_maker/ped.first  lines: 1"}},
        {"quotes, blank lines, CR LF and short rows",
         "1,\"A,1\",,,,\"x\ny\",,\"S\"\"1\",,,,D\r\n\r\n2,B,,,,,,S\r\n",
         {{"A,1", "S\"1", "D"}, {"B", "S", ""}},
         {"[ped.r] sire blank: 0  dam blank: 1", "[ped.r] wrote ped_maker/ped.first  lines: 2"}},
        {"16 characters fill the field", "1,ABCDEFGHIJKLMNOP,,,,,,S,,,,D\n",
         {{"ABCDEFGHIJKLMNOP", "S", "D"}},
         {"[ped.r] sire blank: 0  dam blank: 0", "[ped.r] wrote ped_maker/ped.first  lines: 1"}},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        // Each file starts with a UTF-8 byte order mark, which must not disturb the reading of the
        // header.
        write_bytes(dir.path() + QStringLiteral("/pedi.csv"), QByteArray("\xEF\xBB\xBF") + HEADER + QByteArray::fromStdString(c.body));
        LogCapture log;
        run_ped_r(dir.path(), log.fn());
        std::string expected;
        for (const auto &[a, s, d] : c.lines)
            expected += first_line(a, s, d);
        // Whole files are compared as bytes, so padding, row order and the final line end are
        // checked too.
        EXPECT_EQ(read_bytes(dir.path() + QStringLiteral("/ped_maker/ped.first")).toStdString(), expected) << c.name;
        EXPECT_EQ(log.lines, QStringList{QStringLiteral("[1/2] Reading pedi.csv...")} + c.log) << c.name;
    }
}

TEST(RunPedR, RefusesIdentifiersTheFixedColumnsCannotHoldBeforeWritingAnything)
{
    const struct {
        const char *name;
        QByteArray body; // rows after the header (line 1)
        const char *where_and_what;
    } cases[] = {
        {"longer than 16", "1,ABCDEFGHIJKLMNOPQR,,,,,,S,,,,D\n",
         "line 2: the animal identifier \"ABCDEFGHIJKLMNOPQR\" has 18 characters (at most 16 fit)"},
        {"a blank inside a sire, after a good row", "1,A,,,,,,,,,,\n2,B,,,,,,S 1,,,,\n",
         "line 3: the sire identifier \"S 1\" holds a blank"},
        {"a control character in a dam, after a blank line", "1,A,,,,,,,,,,\n\n2,B,,,,,,,,,,D\x01\n",
         "line 4: the dam identifier \"D<U+0001>\" holds a control character"},
        {"a quoted cell is named by its data row", "1,\"ABCDEFGHIJKLMNOPQRS\",,,,,,,,,,\n",
         "data row 1: the animal identifier \"ABCDEFGHIJKLMNOPQRS\" has 19 characters (at most 16 fit)"},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        write_bytes(dir.path() + QStringLiteral("/pedi.csv"), QByteArray(HEADER) + c.body);
        LogCapture log;
        try {
            run_ped_r(dir.path(), log.fn());
            ADD_FAILURE() << c.name << ": not refused";
        } catch (const std::exception &e) {
            // The path is shown with the separators of the platform, so the expected text converts
            // it too. The conversion is applied to the path part alone, before the rest of the
            // message is added.
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      QDir::toNativeSeparators(dir.path() + QStringLiteral("/pedi.csv, ")) + QString::fromUtf8(c.where_and_what)
                          + QStringLiteral("; the pedigree files hold identifiers of at most 16 characters without "
                                           "blanks or control characters. Correct it in pedi.csv and run task 1 again"))
                << c.name;
        }
        // Even the output directory must be missing: the identifiers are checked before anything
        // is created, and a good first row does not lead to a partial file.
        EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/ped_maker"))) << c.name;
        EXPECT_EQ(log.lines, QStringList{QStringLiteral("[1/2] Reading pedi.csv...")}) << c.name;
    }
}

TEST(RunPedR, ARefusedIdentifierIsTheFirstInFileOrderAcrossParallelParts)
{
    // Over 12 MB, read in several parts; the bad identifiers lie in different parts.
    QByteArray csv(HEADER);
    const QByteArray filler(60, 'f');
    for (int i = 1; i <= 200000; ++i) {
        // Row 120000 is faulty and so is row 190000. A thread may meet the later one first, but
        // the error reported must be the earlier one. The other identifiers differ from row to
        // row, so duplicates play no part.
        const QByteArray id = i == 120000 ? QByteArray("X 1") : i == 190000 ? QByteArray("Y 1") : "A" + QByteArray::number(i);
        csv += QByteArray::number(i) + ',' + id + ",,,," + filler + ",,,,,,\n";
    }
    QTemporaryDir dir;
    write_bytes(dir.path() + QStringLiteral("/pedi.csv"), csv);
    LogCapture log;
    try {
        run_ped_r(dir.path(), log.fn());
        ADD_FAILURE() << "not refused";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral(", line 120001: the animal identifier \"X 1\""))) << e.what();
    }
}

TEST(RunPedR, ReplacesAnEarlierPedFirstWhole)
{
    QTemporaryDir dir;
    // The old file has 5000 bytes and the new one 52 (16 + 1 + 16 + 1 + 17 and the line end). Old
    // bytes left behind the new row would make the comparison fail.
    write_bytes(dir.path() + QStringLiteral("/ped_maker/ped.first"), QByteArray(5000, 'x'));
    write_bytes(dir.path() + QStringLiteral("/pedi.csv"), QByteArray(HEADER) + "1,A,,,,,,,,,,\n");
    LogCapture log;
    run_ped_r(dir.path(), log.fn());
    EXPECT_EQ(read_bytes(dir.path() + QStringLiteral("/ped_maker/ped.first")).toStdString(), first_line("A", "", ""));
}

// The text with every LF replaced by `eol`.
QByteArray with_eol(const std::string &lf_text, const char *eol)
{
    QByteArray out;
    for (const char ch : lf_text)
        out += ch == '\n' ? QByteArray(eol) : QByteArray(1, ch);
    return out;
}

// The same texts are read with LF, CR LF and CR line ends, and results must not differ. This
// covers the conversion to ped.first, the CSV reader in one or more parts, and the reading of
// ped.first.
TEST(PedigreeReaders, CrLfAndCrLineEndsReadLikeLf)
{
    // pedi.csv (positional, on one or several threads), and ped.first read back.
    const std::string pedi = std::string(HEADER) + "\n1,A,,,,,,S1,,,,D1\n\n2,B,,,,,,A,,,,\n3,\"C,1\",,,,,,A\n4,D,,,,,,B,,,,C";
    // Blank lines yield no row, the quoted comma stays inside C,1, and the short third row, which
    // ends after the sire, has an unknown dam.
    const std::string expected = first_line("A", "S1", "D1") + first_line("B", "A", "") + first_line("C,1", "A", "")
                                 + first_line("D", "B", "C");
    // Besides the full-width lines it has an empty line and a line with just an animal and two
    // blanks, which must read as C with both parents unknown.
    const std::string first = first_line("A", "S1", "D1") + "\n" + first_line("B", "A", "") + "C  \n";
    for (const char *eol : {"\n", "\r\n", "\r"}) {
        // The second character tells the two forms that start with CR apart: it is LF in one and
        // the closing null in the other.
        const std::string form = eol[0] == '\n' ? "LF" : eol[1] ? "CR LF" : "CR";
        QTemporaryDir dir;
        write_bytes(dir.path() + QStringLiteral("/pedi.csv"), with_eol(pedi, eol));
        LogCapture log;
        run_ped_r(dir.path(), log.fn());
        EXPECT_EQ(read_bytes(dir.path() + QStringLiteral("/ped_maker/ped.first")).toStdString(), expected) << form;
        // The third log line is the closing one here, as there are no duplicates to report.
        // value() gives an empty string if the list is shorter, so the test fails instead of
        // stopping.
        EXPECT_EQ(log.lines.value(2), QStringLiteral("[ped.r] wrote ped_maker/ped.first  lines: 4")) << form;

        const QString plain = dir.filePath(QStringLiteral("plain.csv"));
        write_bytes(plain, with_eol("h0,h1,h2\nr1,A,B\n\nr2,C\nr3,D,E\nr4,F,G,H\n", eol));
        const PediCsvReader csv(plain);
        for (const std::size_t parts : {1, 3}) {
            const std::vector<PediCsvReader::Part> runs = csv.split_rows(parts);
            std::vector<std::string> rows;
            try {
                // The parts are read one after another on this thread, so they can share rows. The
                // two cells passed are columns 1 and 2 in the order asked for, and a cell missing
                // from a short row arrives empty.
                for (const auto &run : runs)
                    csv.for_each_row_in(run, {1, 2}, [&](const std::string_view *c) { rows.push_back(std::string(c[0]) + "|" + std::string(c[1])); });
                ADD_FAILURE() << form << ": the long row passed";
            } catch (const FileError &e) {
                EXPECT_NE(std::string(e.what()).find(", line 6: 4 cells, but the header has 3 columns"), std::string::npos)
                    << form << ": " << e.what();
            }
            // Checked after the catch, because the rows handed over before the error must be the
            // same however the file was split.
            EXPECT_EQ(rows, (std::vector<std::string>{"A|B", "C|", "D|E"})) << form << ", " << parts << " parts";
        }

        const PedRecords recs = parse_pedigree(with_eol(first, eol).toStdString());
        std::vector<std::string> got;
        // NONE marks an unknown parent and is tested before the text is looked up, so it shows as
        // an empty field between the bars.
        for (const PedRecord &r : recs.records)
            got.push_back(std::string(recs.ids.text(r.animal)) + "|" + (r.sire == IdTable::NONE ? "" : std::string(recs.ids.text(r.sire)))
                          + "|" + (r.dam == IdTable::NONE ? "" : std::string(recs.ids.text(r.dam))));
        EXPECT_EQ(got, (std::vector<std::string>{"A|S1|D1", "B|A|", "C||"})) << form;
    }
}

} // namespace
} // namespace quellin::test
