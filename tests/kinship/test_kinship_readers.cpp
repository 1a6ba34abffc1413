/*
 * Feeds small hand-written files to the pedigree, ID-list and lineage readers and checks the maps
 * and candidate lists that come back. Each test writes its input into a temporary directory, reads
 * it, and compares the parents, the sires and dams that were named, and breeds or notches where
 * the source has them. The null-token set given to a reader decides which texts stand for an
 * unknown parent, so the same input is often read twice, once in normal and once in Julia mode.
 * The last test repeats the readers over three line-end styles.
 */
#include "core/atomic_file.h"
#include "core/csv_reader.h"
#include "kinship/kinship_readers.h"
#include "kinship/pair_records.h"
#include "kinship/pedigree.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quellin;

namespace {

// Returns the full path so that a call can stand directly inside a reader call. The text ends at
// its first NUL byte, so inputs with embedded NULs cannot be written this way.
QString write_file(const QTemporaryDir &dir, const char *name, const char *text)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    save_file_atomic(path, QByteArray(text));
    return path;
}

std::vector<std::string> ids(std::initializer_list<const char *> list)
{
    return std::vector<std::string>(list.begin(), list.end());
}

} // namespace

TEST(PedigreeText, HeadingRowOrFirstThreeColumns)
{
    // Must outlive the reads: QTemporaryDir removes the directory and its files when it goes out
    // of scope.
    QTemporaryDir dir;
    // Headings in any case and spacing, columns in any order, the rightmost name counts.
    const PedigreeFile headed = read_pedigree_txt(
        write_file(dir, "a.txt", "x, Sire ,DAM,Animal\r\nq,S1,D1,A1\r\nq,S2,,A2\r\n\r\n"), make_null_tokens(false), false);
    // Two keys, A1 and A2: the blank line adds none, and S1, S2 and D1 get no entry of their own.
    EXPECT_EQ(headed.parents.key_count(), 2u);
    EXPECT_TRUE(headed.parents.contains("A1"));
    EXPECT_EQ(headed.sire_candidates, ids({"S1", "S2"}));
    EXPECT_EQ(headed.dam_candidates, ids({"D1"}));

    // No known heading in the first row, so it is data: animal, sire, dam by position. Sire 1 is
    // also named by 102, so it stays listed after the second 101 row. The quotes around 3 are not
    // part of the ID.
    const PedigreeFile plain = read_pedigree_txt(write_file(dir, "b.txt", "101,1,2\n102,1,\"3\"\n101,9,2\n"),
                                                 make_null_tokens(false), false);
    EXPECT_TRUE(plain.parents.contains("101"));
    EXPECT_EQ(plain.sire_candidates, ids({"1", "9"})); // the later row for 101 replaced its pair
    EXPECT_EQ(plain.dam_candidates, ids({"2", "3"}));

    const std::pair<const char *, const char *> failures[] = {
        {"", "Pedigree text is empty."},
        {"animal,sire\nA,B\n", "Pedigree TXT requires [Animal,Sire,Dam] 3 columns."},
    };
    // The message is compared word for word, so rewording it in the reader breaks this test.
    // ADD_FAILURE lets the loop go on to the next case, where FAIL would leave the test.
    for (const auto &[text, message] : failures) {
        try {
            read_pedigree_txt(write_file(dir, "c.txt", text), make_null_tokens(false), false);
            ADD_FAILURE() << "no error for " << text;
        } catch (const FileError &e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

TEST(PedigreeText, UnknownParentTextsInNormalAndJuliaMode)
{
    QTemporaryDir dir;
    // The rows pair up the spellings of "unknown"; only A5 names a real sire, and the last row has
    // a parent but no animal.
    const QString path = write_file(dir, "p.txt",
                                    "animal,sire,dam\n"
                                    "A1,,-\nA2,.,0\nA3,NA,N/A\nA4,None,null\nA5,S9,0\n,ONLYPARENT,0\n");
    const PedigreeFile normal = read_pedigree_txt(path, make_null_tokens(false), false);
    EXPECT_EQ(normal.sire_candidates, ids({"S9"}));
    EXPECT_TRUE(normal.dam_candidates.empty());
    EXPECT_FALSE(normal.parents.contains("S9"));
    EXPECT_FALSE(normal.parents.contains("ONLYPARENT"));

    // Here named parents also become keys of their own. ONLYPARENT is such a key although its row
    // has no animal, yet it is not a sire candidate, because candidates come from rows with an
    // animal.
    const PedigreeFile julia = read_pedigree_txt(path, make_null_tokens(true), true);
    // Only "0" is unknown: the empty text, "-", "NA", "None" ... name parents.
    EXPECT_EQ(julia.sire_candidates, ids({"", ".", "NA", "None", "S9"}));
    EXPECT_EQ(julia.dam_candidates, ids({"-", "N/A", "null"}));
    for (const char *parent : {"S9", "ONLYPARENT", "NA"})
        EXPECT_TRUE(julia.parents.contains(parent)) << parent;
}

TEST(IdListText, FirstWordOfEachLineOnce)
{
    QTemporaryDir dir;
    // The byte-order mark is a separate literal because a hex escape runs on over hex digits and
    // would swallow the A of A123.
    const QString path = write_file(dir, "ids.txt",
                                    "\xEF\xBB\xBF" "A123,foo\r\nA123\n# A999\n,A124\n  B7\tx y\n  C8 extra words\n0\nNA\nB7\n");
    // The mark is dropped, and comma, tab or space ends the word. The # line and ",A124", whose
    // first word is empty, give nothing, and the repeated A123 and B7 count once. "0" is left out
    // in both modes, "NA" only in normal mode.
    EXPECT_EQ(read_id_txt(path, make_null_tokens(false)), ids({"A123", "B7", "C8"}));
    EXPECT_EQ(read_id_txt(path, make_null_tokens(true)), ids({"A123", "B7", "C8", "NA"}));
    EXPECT_THROW(read_id_txt(dir.filePath(QStringLiteral("missing.txt")), make_null_tokens(false)), FileError);
}

TEST(TableReaders, PedigreeAndIdListColumns)
{
    QTemporaryDir dir;
    const Table ped = read_table_file(write_file(dir, "ped.csv",
                                                 "Id,Father,Mother,Brd\n"
                                                 "A1,S1,na,yy \nA2, n/a ,D1,LL\nA3,S1,D2,\n ,S5,D5,Y\nA1,S1,D1,Duroc\n"));
    const PedigreeFile file =
        read_pedigree_table(ped, PedigreeColumns{QStringLiteral("Id"), QStringLiteral("Father"),
                                                 QStringLiteral("Mother"), QStringLiteral("Brd")},
                            make_null_tokens(false));
    // A1, A2 and A3. The row whose ID is a single space is skipped whole, so S5 and D5 are not
    // candidates either.
    EXPECT_EQ(file.parents.key_count(), 3u);
    EXPECT_EQ(file.sire_candidates, ids({"S1"}));         // "n/a" is unknown in any case
    EXPECT_EQ(file.dam_candidates, ids({"D1", "D2"}));    // so is "na"; the later A1 row replaced it
    // Breed texts are normalised: "Duroc" becomes upper case, the doubled "LL" becomes "L". A
    // blank breed, as for A3, leaves no entry at all.
    EXPECT_EQ(file.breeds.value(QStringLiteral("A1")), QStringLiteral("DUROC"));
    EXPECT_EQ(file.breeds.value(QStringLiteral("A2")), QStringLiteral("L"));
    EXPECT_FALSE(file.breeds.contains(QStringLiteral("A3")));

    const PedigreeFile julia = read_pedigree_table(
        ped, PedigreeColumns{QStringLiteral("Id"), QStringLiteral("Father"), QStringLiteral("Mother"), std::nullopt},
        make_null_tokens(true));
    // The cell is " n/a ", so the text is trimmed even when it is taken as a name.
    EXPECT_EQ(julia.sire_candidates, ids({"S1", "n/a"}));
    EXPECT_FALSE(julia.parents.contains("S1")); // table pedigrees never add founders

    const Table list = read_table_file(write_file(dir, "boars.csv", "ID,Notch,Breed\nB1,11-1,yy\n,x,y\nB2,,\nB1,11-2,\n"));
    const IdListFile boars = read_id_table(
        list, IdColumns{QStringLiteral("ID"), QStringLiteral("Notch"), QStringLiteral("Breed")});
    // Unlike the text list, the table list keeps repeated IDs; only the row without an ID is
    // dropped.
    EXPECT_EQ(boars.ids, ids({"B1", "B2", "B1"}));
    // The later B1 row replaces the notch, but its blank breed does not erase the "Y" from the
    // first row.
    EXPECT_EQ(boars.notches.value(QStringLiteral("B1")), QStringLiteral("11-2"));
    EXPECT_FALSE(boars.notches.contains(QStringLiteral("B2")));
    EXPECT_EQ(boars.breeds.value(QStringLiteral("B1")), QStringLiteral("Y"));
}

TEST(TableReaders, UnknownParentTokensInAnyLetterCaseInNormalModeOnly)
{
    // Every token of the normal set, in the case a sheet may write it.
    const char *spellings[] = {"null", "NULL", "Null", "None", "NONE", "none", "nan", "NaN", "NAN",
                               "na", "Na", "n/a", "N/A", "-", ".", "0"};
    std::vector<Column> columns{Column(std::string("Id"), ColumnKind::Text), Column(std::string("Sire"), ColumnKind::Text),
                                Column(std::string("Dam"), ColumnKind::Text)};
    int k = 0;
    // Animals A1 to A16, one per spelling. The sire cell holds the bare text and the dam cell the
    // same text padded with spaces, which tests trimming together with letter case.
    for (const char *text : spellings) {
        const std::string animal = "A" + std::to_string(++k);
        columns[0].append_text(animal);
        columns[1].append_text(text);
        columns[2].append_text(std::string(" ") + text + " ");
    }
    columns[0].append_text("B1"); // shares the sire text "null" with A1
    columns[1].append_text("null");
    columns[2].append_text("nan");
    const Table table(std::move(columns));
    const PedigreeColumns names{QStringLiteral("Id"), QStringLiteral("Sire"), QStringLiteral("Dam"), std::nullopt};

    // Not const, because its parents are moved into the Pedigree below; do not read normal.parents
    // after that.
    PedigreeFile normal = read_pedigree_table(table, names, make_null_tokens(false));
    EXPECT_TRUE(normal.sire_candidates.empty());
    EXPECT_TRUE(normal.dam_candidates.empty());
    // Offspring of "null" sires are unrelated founders' offspring, not half sibs.
    Pedigree ped(std::move(normal.parents));
    EXPECT_EQ(ped.phi("A1", "B1"), 0.0);

    // Julia mode: only "0" means unknown, whatever the case of the rest.
    const PedigreeFile julia = read_pedigree_table(table, names, make_null_tokens(true));
    // Drops the last spelling, so "0" must stay at the end of the array. The rest is sorted
    // because the candidate lists come back sorted and without repeats.
    std::vector<std::string> named(std::begin(spellings), std::end(spellings) - 1);
    std::sort(named.begin(), named.end());
    EXPECT_EQ(julia.sire_candidates, named);
    EXPECT_EQ(julia.dam_candidates, named);
}

TEST(KinshipReaderFiles, CrLfAndCrLineEndsReadLikeLf)
{
    auto with_eol = [](const std::string &lf_text, const std::string &eol) {
        std::string out;
        for (const char ch : lf_text)
            out += ch == '\n' ? eol : std::string(1, ch);
        return out;
    };
    for (const char *eol : {"\n", "\r\n", "\r"}) {
        // The second character tells the two CR forms apart: for a lone "\r" it is the terminating
        // NUL, which counts as false.
        const std::string form = eol[0] == '\n' ? "LF" : eol[1] ? "CR LF" : "CR";
        QTemporaryDir dir;
        auto file = [&](const char *name, const std::string &lf_text) {
            // The converted string is a temporary that lives until the end of the full expression,
            // so its c_str() is valid throughout write_file.
            return write_file(dir, name, with_eol(lf_text, eol).c_str());
        };
        // The A3 row has no line end, so an unterminated last line must be read too.
        const PedigreeFile text = read_pedigree_txt(file("p.txt", "animal,sire,dam\nA1,S1,D1\n\nA2,\"S2\",0\nA3,S1,D2"),
                                                    make_null_tokens(false), false);
        EXPECT_EQ(text.parents.key_count(), 3u) << form;
        EXPECT_EQ(text.sire_candidates, ids({"S1", "S2"})) << form;
        EXPECT_EQ(text.dam_candidates, ids({"D1", "D2"})) << form;

        EXPECT_EQ(read_id_txt(file("ids.txt", "B1,x\n# B9\n\nB2\nB1\nB3"), make_null_tokens(false)), ids({"B1", "B2", "B3"}))
            << form;

        const Table table = read_table_file(file("t.csv", "Id,Sire\nA1,S1\n\nA2,\n"));
        ASSERT_EQ(table.row_count(), 2u) << form;
        EXPECT_EQ(table.column(1).text(0), "S1") << form;

        // The lineage reader gets only the root directory and finds the file at this fixed place
        // below it.
        QDir(dir.path()).mkpath(QStringLiteral("ped_maker/results/pedigree"));
        file("ped_maker/results/pedigree/ped.lineage", "num animal line size\n1 A1 L1 5\n\n2 A2 L2 7\nSIRE lines\n3 A3 L3 9\n");
        const QHash<QString, QString> lines = read_lineage_map(dir.path());
        // A1 and A2 only: the heading row and the blank line are skipped, and A3 does not count
        // because it follows the SIRE line.
        EXPECT_EQ(lines.size(), 2) << form;
        EXPECT_EQ(lines.value(QStringLiteral("A2")), QStringLiteral("L2")) << form;
    }
}
