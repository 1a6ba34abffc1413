/*
 * Keeps carcass records in one SQLite table and answers the questions the report and the save step
 * ask of it. Each public read or write opens its own connection and closes it on return, so no
 * state is shared between calls. Apart from the read-only farm lookup, these calls also make sure
 * the table and its indexes exist before querying. SQLite errors surface as GradeStoreError,
 * except in a few steps that deliberately carry on. Within a function the connection is declared
 * before its statements, so they are finalised first, as sqlite3_close requires.
 */
#include "tools/carcass_grade/grade_store.h"

#include <QFileInfo>
#include <sqlite3.h>

namespace quellin {

namespace {

[[noreturn]] void fail(sqlite3 *db, const char *what)
{
    // The message is copied into the exception here, before unwinding closes the handle that owns
    // it. A null handle means SQLite could not even allocate the connection.
    throw GradeStoreError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// A prepared statement; values are only ever bound, never spliced into the text.
class Statement {
public:
    // Borrows the connection's handle, so the statement must not outlive the connection. If
    // preparing fails the destructor doesn't run, but SQLite then leaves `stmt_` null and nothing
    // leaks.
    Statement(const GradeDb &db, const char *sql) : db_(db.handle())
    {
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            fail(db_, "prepare");
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because `utf8` is gone on
    // return. A null QString is stored as empty text, not as NULL.
    void bind(int index, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        check(sqlite3_bind_text(stmt_, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT));
    }
    // An absent value becomes NULL, so it can later be told apart from a real 0.
    void bind(int index, std::optional<double> value)
    {
        check(value ? sqlite3_bind_double(stmt_, index, *value) : sqlite3_bind_null(stmt_, index));
    }
    // True while a row is available.
    bool step()
    {
        // Also runs statements that return nothing: a DELETE or INSERT completes in one step and
        // gives false. Anything but a row or the end, such as a locked database, throws.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail(db_, "step");
        return false;
    }
    // Needed before binding again, since SQLite refuses to bind a statement that has been stepped
    // and not reset. Clearing the bindings keeps a value of the previous round from slipping into
    // the next. The result of the reset is ignored because step() has already thrown on that
    // error.
    void reset()
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    QString text(int column) const
    {
        // The text is fetched before its length: sqlite3_column_text may convert the value, and
        // the byte count must describe the converted form.
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
        return data ? QString::fromUtf8(data, sqlite3_column_bytes(stmt_, column)) : QString();
    }
    std::optional<QString> opt_text(int column) const
    {
        return is_null(column) ? std::nullopt : std::optional<QString>(text(column));
    }
    std::optional<double> opt_double(int column) const
    {
        // Without the NULL test SQLite would return 0.0, and a missing weight would look like a
        // measured zero.
        return is_null(column) ? std::nullopt : std::optional<double>(sqlite3_column_double(stmt_, column));
    }
    long long integer(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            fail(db_, "bind");
    }
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

// Creates the file and table when absent, so the queries after it can be prepared even on a first
// run.
GradeDb open_with_schema(const QString &path)
{
    GradeDb db = get_grade_db_connection(path);
    ensure_grade_schema(db);
    return db;
}

QStringList text_column(Statement &stmt)
{
    QStringList out;
    while (stmt.step())
        out << stmt.text(0);
    return out;
}

} // namespace

GradeDb &GradeDb::operator=(GradeDb &&other) noexcept
{
    // Closes the connection held so far, then empties the source so that its destructor doesn't
    // close the same handle again. The self test keeps an assignment to itself from closing the
    // live handle.
    if (this != &other) {
        sqlite3_close(db_);
        db_ = other.db_;
        other.db_ = nullptr;
    }
    return *this;
}

GradeDb::~GradeDb()
{
    // Closing a null handle does nothing, so a moved-from object needs no special case.
    sqlite3_close(db_);
}

void GradeDb::exec(const char *sql) const
{
    char *message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // The text is copied first because SQLite allocated `message` and it must be freed before
        // the throw.
        const std::string text = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        throw GradeStoreError(text);
    }
}

GradeDb get_grade_db_connection(const QString &path)
{
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                   nullptr);
    // Takes ownership before the result is checked: SQLite usually hands back a handle even when
    // opening fails, and that handle must be closed too.
    GradeDb db(raw);
    if (rc != SQLITE_OK)
        fail(raw, "open");
    try {
        // DELETE mode uses a rollback journal that is removed after each transaction.
        db.exec("PRAGMA journal_mode=DELETE");
    } catch (const GradeStoreError &) {
        // The store works in whatever mode it is in.
    }
    return db;
}

void ensure_grade_schema(const GradeDb &db)
{
    db.exec("CREATE TABLE IF NOT EXISTS carcass_records ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT,"
            "farm_name TEXT NOT NULL,"
            "slaughterhouse TEXT,"
            "slaughter_date TEXT NOT NULL,"
            "carcass_type TEXT NOT NULL,"
            "pig_id TEXT,"
            "sex TEXT,"
            "carcass_weight REAL,"
            "backfat REAL,"
            "live_weight REAL,"
            "grade TEXT,"
            "dressing REAL)");
    // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so an older one may still lack
    // this column. Column 1 of table_info is the column name.
    bool has_slaughterhouse = false;
    {
        Statement info(db, "PRAGMA table_info(carcass_records)");
        while (info.step())
            has_slaughterhouse = has_slaughterhouse || info.text(1) == QLatin1String("slaughterhouse");
    }
    if (!has_slaughterhouse) {
        try {
            db.exec("ALTER TABLE carcass_records ADD COLUMN slaughterhouse TEXT");
        } catch (const GradeStoreError &) {
            // An older file that cannot be changed is read as it is.
        }
    }
    // The farm comes first, so the index serves lookups by farm alone as well as by farm and date.
    db.exec("CREATE INDEX IF NOT EXISTS idx_carcass_farm_date ON carcass_records(farm_name, slaughter_date)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_carcass_sh ON carcass_records(slaughterhouse)");
}

QStringList get_existing_farms(const QString &path)
{
    // A read-only open fails on a missing file, whereas no store yet simply means no farms.
    if (!QFileInfo::exists(path))
        return {};
    // Read only: looking at the farms must not create or change anything.
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    GradeDb db(raw);
    if (rc != SQLITE_OK)
        fail(raw, "open");
    {
        // A database without the table also gives an empty list; preparing the query below would
        // throw instead.
        Statement has_table(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='carcass_records'");
        if (!has_table.step())
            return {};
    }
    Statement stmt(db, "SELECT DISTINCT farm_name FROM carcass_records "
                       "WHERE farm_name IS NOT NULL AND farm_name <> '' ORDER BY farm_name");
    return text_column(stmt);
}

std::map<QString, long long> count_rows_by_date(const QString &path, const QString &farm, const QStringList &dates)
{
    GradeDb db = open_with_schema(path);
    Statement stmt(db, "SELECT COUNT(*) FROM carcass_records WHERE farm_name = ? AND slaughter_date = ?");
    std::map<QString, long long> counts;
    for (const QString &date : dates) {
        // One statement serves all dates, so it is reset at the start of each round; on the unused
        // statement of the first round this has no effect.
        stmt.reset();
        stmt.bind(1, farm);
        stmt.bind(2, date);
        // Dates with a count of zero stay out of the map, and plan_grade_save relies on that: an
        // empty map means no conflict.
        if (stmt.step() && stmt.integer(0) > 0)
            counts[date] = stmt.integer(0);
    }
    return counts;
}

// Deletes and inserts as one transaction, so a failure leaves the stored rows as they were. The
// delete goes by `farm` while each insert uses the record's own farm name, so the two must agree
// for a replacement to work. The result counts inserted rows, not deleted ones.
long long save_carcasses(const QString &path, const QString &farm, const QStringList &replace_dates,
                         const std::vector<StoredCarcass> &rows)
{
    GradeDb db = open_with_schema(path);
    // IMMEDIATE claims the write lock at the start, so a competing writer makes the call fail
    // before anything is changed. It stands outside the try because there is nothing to roll back
    // yet.
    db.exec("BEGIN IMMEDIATE");
    try {
        {
            // Deletion has to come first; afterwards it would remove the new rows of the same
            // dates. It clears the whole date for the farm, whatever the slaughterhouse or carcass
            // type.
            Statement del(db, "DELETE FROM carcass_records WHERE farm_name = ? AND slaughter_date = ?");
            for (const QString &date : replace_dates) {
                del.reset();
                del.bind(1, farm);
                del.bind(2, date);
                del.step();
            }
            Statement ins(db, "INSERT INTO carcass_records (farm_name, slaughterhouse, slaughter_date, "
                              "carcass_type, pig_id, sex, carcass_weight, backfat, live_weight, grade, dressing) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            for (const StoredCarcass &row : rows) {
                ins.reset();
                ins.bind(1, row.farm_name);
                ins.bind(2, row.slaughterhouse);
                ins.bind(3, row.slaughter_date);
                ins.bind(4, row.carcass_type);
                ins.bind(5, row.pig_id);
                ins.bind(6, row.sex);
                ins.bind(7, row.carcass_weight);
                ins.bind(8, row.backfat);
                ins.bind(9, row.live_weight);
                ins.bind(10, row.grade);
                ins.bind(11, row.dressing);
                ins.step();
            }
        }
        // The inner scope has finalised both statements by now, so none is pending at the commit.
        db.exec("COMMIT");
    } catch (...) {
        // Called directly with its result ignored, so that a failing rollback can't replace the
        // original error, which is rethrown.
        sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return static_cast<long long>(rows.size());
}

QStringList list_farms(const QString &path)
{
    GradeDb db = open_with_schema(path);
    Statement stmt(db, "SELECT DISTINCT farm_name FROM carcass_records "
                       "WHERE farm_name IS NOT NULL AND farm_name <> '' ORDER BY farm_name");
    return text_column(stmt);
}

QStringList list_years(const QString &path, const QString &farm)
{
    GradeDb db = open_with_schema(path);
    // substr counts from 1: in "2025-03-14" the first four characters give "2025".
    Statement stmt(db, "SELECT DISTINCT substr(slaughter_date, 1, 4) AS y FROM carcass_records "
                       "WHERE farm_name = ? AND y IS NOT NULL AND y <> '' ORDER BY y");
    stmt.bind(1, farm);
    return text_column(stmt);
}

QStringList list_months(const QString &path, const QString &farm, const QString &year)
{
    GradeDb db = open_with_schema(path);
    // Position 6 holds the month, "03" in "2025-03-14". The leading zero makes text order match
    // month order, and read_carcasses compares the same two characters.
    Statement stmt(db, "SELECT DISTINCT substr(slaughter_date, 6, 2) AS m FROM carcass_records "
                       "WHERE farm_name = ? AND substr(slaughter_date, 1, 4) = ? ORDER BY m");
    stmt.bind(1, farm);
    stmt.bind(2, year);
    return text_column(stmt);
}

QStringList list_slaughterhouses(const QString &path, const QString &farm)
{
    GradeDb db = open_with_schema(path);
    // Both tests are needed: a save without a slaughterhouse stores empty text, while a column
    // added later holds NULL in the older rows.
    Statement stmt(db, "SELECT DISTINCT slaughterhouse FROM carcass_records "
                       "WHERE farm_name = ? AND slaughterhouse IS NOT NULL AND slaughterhouse <> '' "
                       "ORDER BY slaughterhouse");
    stmt.bind(1, farm);
    return text_column(stmt);
}

std::vector<ReportCarcass> read_carcasses(const QString &path, const ReportFilter &filter)
{
    GradeDb db = open_with_schema(path);
    // Only fixed fragments go into the text; every value is bound.
    QByteArray sql = "SELECT slaughter_date, slaughterhouse, carcass_weight, backfat, live_weight, grade, dressing "
                     "FROM carcass_records WHERE farm_name = ?";
    if (filter.year)
        sql += " AND substr(slaughter_date, 1, 4) = ?";
    // A month without a year is ignored, here and in the binding below.
    if (filter.year && filter.month)
        sql += " AND substr(slaughter_date, 6, 2) = ?";
    if (filter.slaughterhouse)
        sql += " AND slaughterhouse = ?";
    sql += " ORDER BY slaughter_date";
    Statement stmt(db, sql.constData());
    // The bindings must repeat the conditions above in the same order, since the placeholders are
    // numbered from left to right. With a year and a slaughterhouse but no month, the farm is 1,
    // the year 2 and the slaughterhouse 3.
    int index = 1;
    stmt.bind(index++, filter.farm);
    if (filter.year)
        stmt.bind(index++, *filter.year);
    if (filter.year && filter.month)
        stmt.bind(index++, *filter.month);
    if (filter.slaughterhouse)
        stmt.bind(index++, *filter.slaughterhouse);
    std::vector<ReportCarcass> out;
    while (stmt.step()) {
        ReportCarcass row;
        row.slaughter_date = stmt.text(0);
        // A NULL slaughterhouse reads as an empty string here, while weights, grade and dressing
        // keep the difference between missing and present.
        row.slaughterhouse = stmt.text(1);
        row.carcass_weight = stmt.opt_double(2);
        row.backfat = stmt.opt_double(3);
        row.live_weight = stmt.opt_double(4);
        row.grade = stmt.opt_text(5);
        row.dressing = stmt.opt_double(6);
        out.push_back(std::move(row));
    }
    return out;
}

} // namespace quellin
