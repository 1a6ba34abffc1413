/*
 * Works out how often and how recently each boar was used, leaving out culled boars. set_base
 * takes in the records and resets the rest; cull_set is filled afterwards, and
 * run_clean_and_summarize applies it. A run starts again from base, so an ID taken out of cull_set
 * is counted again on the next run. The order inside a run matters: dates are converted before
 * sorting and comparing, and duplicates go before the counting.
 */
#include "tools/boar_usage/boar_data.h"

#include "mating/mating_import.h"
#include "core/column_convert.h"
#include "core/table_ops.h"

#include <QRegularExpression>
#include <QStringList>
#include <map>
#include <optional>
#include <tuple>

namespace quellin {

namespace {

// A table with every canonical column, absent ones missing, for the computation.
Table with_all_mating_columns(const Table &table)
{
    // Later steps look columns up by name, so an absent one is filled with missing values of the
    // same length.
    Table out;
    for (const char *name : {COL_MATING, COL_BOAR, COL_SOW, COL_BREED}) {
        if (const auto index = table.find_column(name))
            out.add_column(table.column(*index));
        else
            out.add_column(Column::missing(name, ColumnKind::Text, table.row_count()));
    }
    return out;
}

// Step 4 of a run: the first row of each (date, boar, sow).
Table drop_duplicate_records(const Table &rows)
{
    using Key = std::tuple<std::optional<std::int64_t>, std::optional<std::string>, std::optional<std::string>>;
    std::set<Key> seen;
    std::vector<std::size_t> keep;
    const Column &dates = rows.column(COL_MATING);
    for (std::size_t r = 0; r < rows.row_count(); ++r) {
        const auto date = dates.date(r);
        // Dates are compared to the second, so one boar and sow at two times on a day stay two
        // records. Breed is not in the key: rows differing only there collapse into the first.
        // Missing parts equal each other, so undated repeats collapse too.
        Key key{date ? std::optional<std::int64_t>(date->seconds) : std::nullopt, mating_key_text(rows, COL_BOAR, r),
                mating_key_text(rows, COL_SOW, r)};
        if (seen.insert(std::move(key)).second)
            keep.push_back(r);
    }
    return rows.take(keep);
}

Table summarize(const Table &rows)
{
    struct Boar {
        std::optional<DateTime> last;
        double count = 0;
        std::optional<std::string> breed;
    };
    std::map<std::string, Boar> boars;
    const Column &dates = rows.column(COL_MATING);
    for (std::size_t r = 0; r < rows.row_count(); ++r) {
        const auto boar = mating_key_text(rows, COL_BOAR, r);
        // Rows without a boar ID stay in the working rows but are not counted.
        if (!boar)
            continue;
        Boar &entry = boars[*boar];
        entry.count += 1;
        // An undated record adds to the count above but cannot set the last mating.
        if (const auto date = dates.date(r); date && (!entry.last || *date > *entry.last))
            entry.last = date;
        // The last breed in newest-first order: the oldest dated record that carries one.
        if (auto breed = mating_key_text(rows, COL_BREED, r))
            entry.breed = std::move(breed);
    }
    Table summary = BoarData::empty_summary();
    for (const auto &[id, boar] : boars) { // ascending boar ID: the final tie order
        summary.append_row({boar.last ? Value::of_date(*boar.last) : Value::missing(), Value::of_text(id),
                            Value::of_number(boar.count),
                            boar.breed ? Value::of_text(*boar.breed) : Value::missing()});
    }
    // With equal counts the later last mating goes first: 9 uses ending on 5 January stand above 9
    // ending on 2 January.
    return sort_by(summary, {{"Usage Count", false}, {"Last Mating", false}});
}

} // namespace

BoarData::BoarData() : base(empty_mating_table()), working_rows(empty_mating_table()), summary(empty_summary()) {}

Table BoarData::empty_summary()
{
    return Table({Column("Last Mating", ColumnKind::Date), Column("Boar ID", ColumnKind::Text),
                  Column("Usage Count", ColumnKind::Number), Column("Breed", ColumnKind::Text)});
}

void BoarData::set_base(const Table &records)
{
    base = limit_to_mating_columns(records);
    // Keeps the columns of the new base, without rows.
    working_rows = base.head(0);
    summary = empty_summary();
    cull_set.clear();
}

Table BoarData::_filtered_from_base() const
{
    if (base.empty() || cull_set.empty())
        return base;
    std::vector<bool> keep(base.row_count(), true);
    for (std::size_t r = 0; r < base.row_count(); ++r) {
        const auto boar = mating_key_text(base, COL_BOAR, r);
        // A row without a boar ID cannot be culled and is kept.
        keep[r] = !(boar && cull_set.count(*boar));
    }
    return base.filter(keep);
}

void BoarData::run_clean_and_summarize()
{
    Table rows = _filtered_from_base();
    if (rows.empty()) {
        working_rows = rows;
        summary = empty_summary();
        return;
    }
    rows = with_all_mating_columns(rows);
    rows.set_column(safe_to_datetime(rows.column(COL_MATING)));
    rows = sort_by(rows, {{COL_MATING, false}});
    rows = drop_duplicate_records(rows);
    summary = summarize(rows);
    // Selecting the base's own columns removes those that were filled in only for the computation;
    // the summary above still needed them.
    working_rows = limit_to_mating_columns(rows.select(base.column_names()));
}

std::vector<std::string> parse_cull_ids(const QString &text)
{
    std::vector<std::string> ids;
    // The two-character line break comes first in the pattern, so it splits once, not twice.
    const QStringList lines = text.trimmed().split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (QString line : lines) {
        line.replace(QLatin1Char(';'), QLatin1Char(','));
        for (const QString &piece : line.split(QLatin1Char(','))) {
            const QString id = piece.trimmed();
            // For example, "A1; B2,,A1" gives A1, B2, A1.
            if (!id.isEmpty())
                ids.push_back(id.toStdString());
        }
    }
    return ids;
}

} // namespace quellin
