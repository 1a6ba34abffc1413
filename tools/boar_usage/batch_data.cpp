/*
 * Counts the different boars used per breed, ISO year and batch, and derives filtered tables,
 * drop-down entries, chart bars and one boar's history. Records enter through set_base, which
 * empties the old aggregation; run then rebuilds it from base, so a run has to follow each
 * set_base. The free functions work on tables passed in and leave the stored state alone.
 * dated_records is the first step of both run and boar_history, so neither sees a row whose date
 * could not be read.
 */
#include "tools/boar_usage/batch_data.h"

#include "mating/mating_import.h"
#include "core/column_convert.h"
#include "core/number_format.h"
#include "core/table_ops.h"

#include <map>
#include <set>
#include <tuple>

namespace quellin {

namespace {

// The records with readable dates only, the date converted, Year and Batch added.
Table dated_records(const Table &records)
{
    // With no date column there is no year or batch to derive, so the result has no columns;
    // boar_history replaces it with its own empty table that has headings.
    if (!records.has_column(COL_MATING))
        return Table();
    const Column dates = safe_to_datetime(records.column(COL_MATING));
    std::vector<bool> keep(dates.size());
    for (std::size_t r = 0; r < dates.size(); ++r)
        keep[r] = !dates.is_missing(r);
    // The converted dates go in before the filter, so they are cut down together with the other
    // columns and to_iso_parts gets no gaps.
    Table rows = records;
    rows.set_column(dates);
    rows = rows.filter(keep);
    IsoParts parts = to_iso_parts(rows.column(COL_MATING));
    rows.add_column(std::move(parts.year));
    rows.add_column(std::move(parts.batch));
    return rows;
}

} // namespace

BatchData::BatchData() : base(empty_mating_table()), aggregation(empty_aggregation()) {}

// The column order is a contract with run, which appends its rows by position.
Table BatchData::empty_aggregation()
{
    return Table({Column("Breed", ColumnKind::Text), Column("Year", ColumnKind::Number),
                  Column("Batch", ColumnKind::Text), Column("Used Boars", ColumnKind::Number)});
}

Table BatchData::empty_history()
{
    return Table({Column("Mating Date", ColumnKind::Text), Column("Sow ID", ColumnKind::Text),
                  Column("Breed", ColumnKind::Text), Column("Year", ColumnKind::Number),
                  Column("Batch", ColumnKind::Text)});
}

void BatchData::set_base(const Table &records)
{
    base = limit_to_mating_columns(records);
    aggregation = empty_aggregation();
}

void BatchData::run()
{
    // Emptied before the early return, so that no counts of an earlier run stay behind.
    aggregation = empty_aggregation();
    if (base.empty())
        return;
    const Table rows = dated_records(base);
    using Key = std::tuple<std::string, int, std::string>;
    // The set counts a boar once per group: three matings by one boar and one by another give 2.
    // The map's ascending order of breed, year and batch becomes the row order of the aggregation.
    std::map<Key, std::set<std::string>> groups;
    const Column &years = rows.column("Year");
    for (std::size_t r = 0; r < rows.row_count(); ++r) {
        // Records with a missing or empty breed form a group of their own instead of dropping out.
        std::string breed = mating_key_text(rows, COL_BREED, r).value_or(std::string());
        if (breed.empty())
            breed = "Unknown";
        // The group is created before the boar is looked at, so a batch whose records all lack a
        // boar ID still gets a row, with 0 used boars.
        auto &boars = groups[Key{breed, static_cast<int>(years.number(r)), *mating_key_text(rows, "Batch", r)}];
        if (auto boar = mating_key_text(rows, COL_BOAR, r))
            boars.insert(std::move(*boar));
    }
    for (const auto &[key, boars] : groups) {
        aggregation.append_row({Value::of_text(std::get<0>(key)), Value::of_number(std::get<1>(key)),
                                Value::of_text(std::get<2>(key)), Value::of_number(static_cast<double>(boars.size()))});
    }
}

Table filter_aggregation(const Table &aggregation, const QString &breed, const QString &year)
{
    // The literal must stay equal to the first entry of breed_choices and year_choices, or
    // choosing it would filter for a breed or year of that name.
    const bool by_breed = !breed.isEmpty() && breed != QLatin1String("All");
    const bool by_year = !year.isEmpty() && year != QLatin1String("All");
    std::vector<bool> keep(aggregation.row_count(), true);
    for (std::size_t r = 0; r < aggregation.row_count(); ++r) {
        if (by_breed && aggregation.column("Breed").qtext(r) != breed)
            keep[r] = false;
        // The year is held as a number and compared as text, so this spelling has to agree with
        // the one that choices puts in the list.
        if (by_year && QString::fromStdString(format_shortest(aggregation.column("Year").number(r))) != year)
            keep[r] = false;
    }
    return aggregation.filter(keep);
}

Table rows_at_threshold(const Table &rows, int threshold)
{
    std::vector<bool> keep(rows.row_count());
    const Column &used = rows.column("Used Boars");
    for (std::size_t r = 0; r < rows.row_count(); ++r)
        keep[r] = used.number(r) >= threshold;
    return rows.filter(keep);
}

namespace {

QStringList choices(const Table &table, const char *column)
{
    // The set removes repeats and sorts as text, which for four-digit years is also the numeric
    // order. An absent column gives an empty list.
    std::set<std::string> values;
    if (const auto index = table.find_column(column)) {
        for (std::size_t r = 0; r < table.row_count(); ++r) {
            const CellView cell = table.cell(r, *index);
            if (!cell.is_missing())
                values.insert(cell.type == CellType::Text ? std::string(cell.text) : cell_text(cell));
        }
    }
    QStringList out;
    for (const std::string &value : values)
        out << QString::fromStdString(value);
    return out;
}

} // namespace

QStringList breed_choices(const Table &aggregation)
{
    return QStringList{QStringLiteral("All")} + choices(aggregation, "Breed");
}

QStringList year_choices(const Table &aggregation)
{
    return QStringList{QStringLiteral("All")} + choices(aggregation, "Year");
}

QStringList boar_choices(const Table &records)
{
    return choices(records, COL_BOAR);
}

BatchChart batch_chart(const Table &rows, int threshold, bool only_at_threshold)
{
    BatchChart chart;
    if (rows.empty()) {
        chart.title = QStringLiteral("No data");
        return chart;
    }
    Table shown = only_at_threshold ? rows_at_threshold(rows, threshold) : rows;
    if (shown.empty()) {
        chart.title = QStringLiteral("No batch meets threshold");
        return chart;
    }
    chart.title = QStringLiteral("Used Boars per Batch");
    // Judged after the threshold filter: if LL and YY were passed in but only YY reaches the
    // threshold, the labels carry no breed. With several breeds the same batch can occur once for
    // each, so the breed is added to tell the bars apart.
    const bool one_breed = choices(shown, "Breed").size() == 1;
    if (one_breed)
        shown = sort_by(shown, {{"Year"}, {"Batch"}});
    else
        shown = sort_by(shown, {{"Breed"}, {"Year"}, {"Batch"}});
    for (std::size_t r = 0; r < shown.row_count(); ++r) {
        BatchChartBar bar;
        bar.label = shown.column("Batch").qtext(r);
        if (!one_breed)
            bar.label += QStringLiteral(" (%1)").arg(shown.column("Breed").qtext(r));
        bar.value = shown.column("Used Boars").number(r);
        // The same inclusive test as in rows_at_threshold: with a threshold of 5, a bar of 5 is
        // marked and a bar of 4 is not.
        bar.at_threshold = bar.value >= threshold;
        chart.bars.push_back(bar);
    }
    return chart;
}

Table boar_history(const Table &records, const QString &boar_id)
{
    const Table rows = dated_records(records);
    if (rows.empty())
        return BatchData::empty_history();
    const std::string wanted = boar_id.toStdString();
    std::vector<bool> keep(rows.row_count());
    // A missing boar ID compares unequal to any string, so such rows match no boar, not even an
    // empty boar_id.
    for (std::size_t r = 0; r < rows.row_count(); ++r)
        keep[r] = mating_key_text(rows, COL_BOAR, r) == wanted;
    // Sorted while the column still holds real dates; the text made below has no time of day, so
    // it could not order two matings on one day.
    Table mine = sort_by(rows.filter(keep), {{COL_MATING, false}});
    Table history;
    for (const char *name : {COL_MATING, COL_SOW, COL_BREED, "Year", "Batch"}) {
        if (const auto index = mine.find_column(name))
            history.add_column(mine.column(*index));
        else
            history.add_column(Column::missing(name, ColumnKind::Text, mine.row_count()));
    }
    Column dates(COL_MATING, ColumnKind::Text);
    // The date can be dereferenced unchecked because dated_records has dropped the rows without
    // one.
    for (std::size_t r = 0; r < history.row_count(); ++r)
        dates.append_text(format_date(*history.column(COL_MATING).date(r)));
    history.set_column(std::move(dates));
    return history;
}

} // namespace quellin
