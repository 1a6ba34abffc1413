#pragma once
// Texts, store rows and direct SQL for the grade tool's tests.
#include "tools/carcass_grade/grade_store.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <ostream>
#include <sqlite3.h>

// Readable QString values in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace grade_test {

using namespace quellin;

inline QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Runs SQL on the file directly; returns false on failure.
inline bool raw_exec(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The rows of a query as "|"-joined texts (NULL as "NULL").
inline QStringList raw_rows(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt *stmt = nullptr;
    QStringList out;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList cells;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                cells << (t ? QString::fromUtf8(t) : QStringLiteral("NULL"));
            }
            out << cells.join(QLatin1Char('|'));
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

inline StoredCarcass carcass(const char *farm, const char *house, const char *date, double weight, double backfat,
                             const char *grade, std::optional<double> live = std::nullopt,
                             std::optional<double> dressing = std::nullopt)
{
    return {u(farm), u(house), u(date), u("탕박"), u("P"), u("거세"), weight, backfat, live, u(grade), dressing};
}

} // namespace grade_test
