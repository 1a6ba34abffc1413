/*
 * Loads the two CSV fixtures through the read, prepare and merge steps under test, so that several
 * tests share one known merged table whose ages do not depend on the day of the run.
 */
#pragma once

#include "core/table.h"
#include "tools/ai_center/aic_data.h"

#include <QDate>
#include <QString>

namespace quellin::testing_aic {

inline QString data_path(const char *name)
{
    return QStringLiteral(QUELLIN_TEST_DATA "/ai_center/") + QLatin1String(name);
}

// The two fixtures merged as the dashboard does, with a fixed "today".
inline Table fixture_merged(std::vector<std::string> *numeric = nullptr)
{
    const Table raw1 = aic_read_any_table(data_path("file1.csv"));
    const Table raw2 = aic_read_any_table(data_path("file2.csv"));
    std::vector<std::string> cols;
    const Table df1 = aic_prepare_file1(raw1, "AI_Center", "Ear_Notch");
    const Table df2 = aic_prepare_file2(raw2, "Ear", "Pedigree", "Birth", cols);
    if (numeric)
        *numeric = cols;
    return aic_merge(df1, df2, QDate(2024, 7, 1));
}

// Copies the cell into a string of its own, so the result outlives the table.
inline std::string text(const Table &t, const char *column, std::size_t row)
{
    return std::string(t.column(column).text(row));
}

} // namespace quellin::testing_aic
