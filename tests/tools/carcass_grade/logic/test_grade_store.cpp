/*
 * Runs the grade store against a real SQLite file in a temporary folder. Rows go in through
 * save_carcasses and are checked either by the store's own lists and reads or by raw SQL on a
 * separate connection, which shows what is really on disk. The cases cover creating and upgrading
 * the table, filtering, replacing days, and failures that must leave the stored rows unchanged.
 */
#include "grade_store_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quellin;
using namespace grade_test;

namespace {

// Each test gets a new fixture and so its own folder, with no database file in it yet. dir must be
// declared before path, because path is initialised from it.
class GradeStore : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("grade.db"));
};

} // namespace

TEST_F(GradeStore, SchemaIndexesAndJournalMode)
{
    {
        // The inner block ends this connection before the file is inspected through others.
        GradeDb db = get_grade_db_connection(path);
        ensure_grade_schema(db);
        ensure_grade_schema(db); // a second run changes nothing
    }
    EXPECT_EQ(raw_rows(path, "SELECT name FROM pragma_table_info('carcass_records') ORDER BY cid").join(u(",")),
              u("id,farm_name,slaughterhouse,slaughter_date,carcass_type,pig_id,sex,carcass_weight,backfat,"
                "live_weight,grade,dressing"));
    EXPECT_EQ(raw_rows(path, "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' ORDER BY name"),
              QStringList({u("idx_carcass_farm_date"), u("idx_carcass_sh")}));
    // SQLite records WAL mode in the file itself, so a new connection would report it. The answer
    // "delete" shows that the store left the file with a rollback journal.
    EXPECT_EQ(raw_rows(path, "PRAGMA journal_mode"), QStringList{u("delete")});
}

TEST_F(GradeStore, OldTableGetsSlaughterhouseColumnWithNulls)
{
    // Builds a table without the slaughterhouse column and with one row in it, to be upgraded in
    // place.
    ASSERT_TRUE(raw_exec(path, "CREATE TABLE carcass_records (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                               " farm_name TEXT NOT NULL, slaughter_date TEXT NOT NULL, carcass_type TEXT NOT NULL,"
                               " pig_id TEXT, sex TEXT, carcass_weight REAL, backfat REAL, live_weight REAL,"
                               " grade TEXT, dressing REAL);"
                               "INSERT INTO carcass_records (farm_name, slaughter_date, carcass_type, grade)"
                               " VALUES ('A', '2024-01-02', '탕박', '1');"));
    // Even this read adds the missing column. Without it the raw query below could not be prepared
    // and would return no rows. The old row gets NULL, which the list leaves out.
    EXPECT_EQ(list_slaughterhouses(path, u("A")), QStringList());
    EXPECT_EQ(raw_rows(path, "SELECT farm_name, slaughterhouse FROM carcass_records"), QStringList{u("A|NULL")});
    // The added column is written by later saves.
    save_carcasses(path, u("A"), {}, {carcass("A", "S1", "2024-01-03", 88, 20, "1+")});
    EXPECT_EQ(list_slaughterhouses(path, u("A")), QStringList{u("S1")});
}

TEST_F(GradeStore, ExistingFarmsNeverCreateAnything)
{
    // Must run before anything creates the file: a plain SQLite open would create it, but asking
    // for farms may not.
    EXPECT_EQ(get_existing_farms(path), QStringList());
    EXPECT_FALSE(QFile::exists(path));
    // Now the file is a valid database that lacks the carcass table; the answer is still an empty
    // list, and the table must not appear.
    ASSERT_TRUE(raw_exec(path, "CREATE TABLE other (x)"));
    EXPECT_EQ(get_existing_farms(path), QStringList());
    EXPECT_TRUE(raw_rows(path, "SELECT name FROM sqlite_master WHERE name='carcass_records'").isEmpty());
}

TEST_F(GradeStore, ListsAndFilteredReads)
{
    // Inserted out of date order to show that reads sort. One row has no slaughterhouse and one no
    // farm; both blanks must stay out of the lists.
    save_carcasses(path, u("B"), {},
                   {carcass("B", "S2", "2024-07-05", 90, 20, "1+"), carcass("B", "", "2023-12-01", 80, 16, "1"),
                    carcass("B", "S1", "2024-03-09", 85, 19, "2"), carcass("", "S9", "2024-01-01", 1, 1, "2")});
    save_carcasses(path, u("A"), {}, {carcass("A", "S3", "2022-01-01", 88, 18, "1")});
    EXPECT_EQ(get_existing_farms(path), QStringList({u("A"), u("B")}));
    EXPECT_EQ(list_farms(path), QStringList({u("A"), u("B")}));
    EXPECT_EQ(list_years(path, u("B")), QStringList({u("2023"), u("2024")}));
    EXPECT_EQ(list_months(path, u("B"), u("2024")), QStringList({u("03"), u("07")}));
    EXPECT_EQ(list_slaughterhouses(path, u("B")), QStringList({u("S1"), u("S2")}));

    // The filter takes farm, year, month and slaughterhouse in that order, and an empty value
    // leaves that field unrestricted. Returning only dates is enough, as they differ within farm
    // B.
    auto dates = [&](const ReportFilter &f) {
        QStringList out;
        for (const ReportCarcass &c : read_carcasses(path, f))
            out << c.slaughter_date;
        return out;
    };
    EXPECT_EQ(dates({u("B"), {}, {}, {}}), QStringList({u("2023-12-01"), u("2024-03-09"), u("2024-07-05")}));
    EXPECT_EQ(dates({u("B"), u("2024"), {}, {}}), QStringList({u("2024-03-09"), u("2024-07-05")}));
    EXPECT_EQ(dates({u("B"), u("2024"), u("07"), {}}), QStringList{u("2024-07-05")});
    EXPECT_EQ(dates({u("B"), {}, {}, u("S1")}), QStringList{u("2024-03-09")});
    // Values are bound: quotes in a farm name are just text.
    EXPECT_EQ(dates({u("B' OR '1'='1"), {}, {}, {}}), QStringList());
}

TEST_F(GradeStore, CountsAndOverwriteByFarmAndDate)
{
    // The third row names farm B although the save is for A; each row is stored under its own
    // farm.
    save_carcasses(path, u("A"), {},
                   {carcass("A", "S", "2024-01-01", 88, 20, "1+"), carcass("A", "S", "2024-01-01", 88, 20, "1+"),
                    carcass("B", "S", "2024-01-02", 88, 20, "1+")});
    const auto counts = count_rows_by_date(path, u("A"), {u("2024-01-01"), u("2024-01-02")});
    // 2024-01-02 is missing rather than 0, because its only row belongs to farm B.
    EXPECT_EQ(counts, (std::map<QString, long long>{{u("2024-01-01"), 2}}));
    // Replacing the day removes both of A's old rows before the new one goes in. B's row keeps its
    // lower id and therefore comes first below.
    save_carcasses(path, u("A"), {u("2024-01-01")}, {carcass("A", "T", "2024-01-01", 70, 10, "2")});
    EXPECT_EQ(raw_rows(path, "SELECT farm_name, slaughterhouse, grade FROM carcass_records ORDER BY id"),
              QStringList({u("B|S|1+"), u("A|T|2")}));
}

TEST_F(GradeStore, FailedSaveLeavesStoreAsItWas)
{
    save_carcasses(path, u("A"), {}, {carcass("A", "S", "2024-01-01", 88, 20, "1+")});
    const QStringList before = raw_rows(path, "SELECT * FROM carcass_records ORDER BY id");
    // The second insert fails after the delete and the first insert have run.
    ASSERT_TRUE(raw_exec(path, "CREATE TRIGGER no_bad BEFORE INSERT ON carcass_records WHEN NEW.grade = 'BAD'"
                               " BEGIN SELECT RAISE(ABORT, 'bad row'); END;"));
    // The date to replace is the one already stored, so the old row is deleted before the trigger
    // rejects the second insert. Only a rollback of the whole save can bring it back.
    EXPECT_THROW(save_carcasses(path, u("A"), {u("2024-01-01")},
                                {carcass("A", "S", "2024-01-01", 70, 10, "2"), carcass("A", "S", "2024-01-01", 1, 1, "BAD")}),
                 GradeStoreError);
    // Compares all columns including id, so a row deleted and inserted again under a new id would
    // be noticed.
    EXPECT_EQ(raw_rows(path, "SELECT * FROM carcass_records ORDER BY id"), before);
}

TEST_F(GradeStore, LockedOrDamagedStoreFails)
{
    save_carcasses(path, u("A"), {}, {carcass("A", "S", "2024-01-01", 88, 20, "1+")});
    sqlite3 *holder = nullptr;
    sqlite3_open(path.toUtf8().constData(), &holder);
    // An exclusive transaction on another connection keeps the store from writing, so the save has
    // to report an error.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_THROW(save_carcasses(path, u("A"), {}, {carcass("A", "S", "2024-01-02", 88, 20, "1")}), GradeStoreError);
    // The lock must be released before the count below, which could not read the file otherwise.
    // One row means the failed save added nothing.
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(raw_rows(path, "SELECT COUNT(*) FROM carcass_records"), QStringList{u("1")});

    const QString junk = dir.filePath(QStringLiteral("junk.db"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // These bytes lack the SQLite file header, so the file cannot be read as a database.
    file.write(QByteArray(4096, 'x'));
    file.close();
    EXPECT_THROW(list_farms(junk), GradeStoreError);
    // A missing file gives an empty list, but a damaged one must raise an error, so that it is not
    // mistaken for a store without farms.
    EXPECT_THROW(get_existing_farms(junk), GradeStoreError);
}
