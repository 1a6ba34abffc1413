#pragma once
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

struct sqlite3;

namespace quellin {

// A failed operation on the grade store; what() carries the store's message.
class GradeStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One open connection to grade.db, closed when destroyed.
class GradeDb {
public:
    explicit GradeDb(sqlite3 *db) : db_(db) {}
    GradeDb(GradeDb &&other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    GradeDb &operator=(GradeDb &&other) noexcept;
    GradeDb(const GradeDb &) = delete;
    GradeDb &operator=(const GradeDb &) = delete;
    ~GradeDb();

    sqlite3 *handle() const { return db_; }
    // Runs statements without parameters; throws GradeStoreError.
    void exec(const char *sql) const;

private:
    sqlite3 *db_ = nullptr;
};

// Opens (creating when missing) the store file with a rollback journal that is deleted
// after each transaction. Throws GradeStoreError.
GradeDb get_grade_db_connection(const QString &path);
// Table carcass_records, the slaughterhouse column of older files and both indexes.
void ensure_grade_schema(const GradeDb &db);

// Distinct non-empty farm names, ascending; empty when the file or its table is missing.
QStringList get_existing_farms(const QString &path);

// One row to be stored.
struct StoredCarcass {
    QString farm_name;
    QString slaughterhouse;
    QString slaughter_date; // YYYY-MM-DD
    QString carcass_type;
    QString pig_id;
    QString sex;
    double carcass_weight = 0.0;
    double backfat = 0.0;
    std::optional<double> live_weight;
    QString grade;
    std::optional<double> dressing;
};

// One stored row as the report reads it (NULL columns are absent).
struct ReportCarcass {
    QString slaughter_date;
    QString slaughterhouse;
    std::optional<double> carcass_weight;
    std::optional<double> backfat;
    std::optional<double> live_weight;
    std::optional<QString> grade;
    std::optional<double> dressing;
};

// Filters of the report; an absent value is no condition.
struct ReportFilter {
    QString farm;
    std::optional<QString> year;           // "2024"
    std::optional<QString> month;          // "07"
    std::optional<QString> slaughterhouse;
};

// Each operation opens its own connection, ensures the schema and closes again.
// Stored row counts per date for one farm (dates without rows are left out).
std::map<QString, long long> count_rows_by_date(const QString &path, const QString &farm, const QStringList &dates);
// Deletes the farm's rows of `replace_dates` and inserts `rows`, all in one transaction:
// on any failure nothing is changed. Returns the number of rows inserted.
long long save_carcasses(const QString &path, const QString &farm, const QStringList &replace_dates,
                         const std::vector<StoredCarcass> &rows);
QStringList list_farms(const QString &path);
QStringList list_years(const QString &path, const QString &farm);
QStringList list_months(const QString &path, const QString &farm, const QString &year);
QStringList list_slaughterhouses(const QString &path, const QString &farm);
std::vector<ReportCarcass> read_carcasses(const QString &path, const ReportFilter &filter);

} // namespace quellin
