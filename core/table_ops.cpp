/*
 * Sorts, groups, joins, reshapes and stacks tables without changing its inputs. Apart from
 * concat_rows(), the operations first work out lists of row indices and then let take() copy the
 * cells, with NO_ROW standing for a row of missing cells. group_rows() sorts by key and cuts where
 * the key changes; group_by(), pivot() and distinct_rows() build on it and use the first row of
 * each group as its representative. left_join() instead finds its partners through the hash index
 * of match_rows().
 */
#include "core/table_ops.h"

#include "core/column_convert.h"
#include "core/table_stats.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <unordered_map>

namespace quellin {

namespace {

// Compares two rows on one key column, with a fast path per storage kind.
struct KeyComparer {
    // Points into the table being sorted, which must outlive the comparer and gain or lose no
    // columns meanwhile.
    const Column *column;
    bool ascending;

    // <0 when row a goes before row b.
    int operator()(std::size_t a, std::size_t b) const
    {
        const Column &c = *column;
        if (c.kind() == ColumnKind::Number) {
            const double x = c.number_data()[a];
            const double y = c.number_data()[b];
            const bool mx = std::isnan(x), my = std::isnan(y);
            // Settled before the direction is applied, so missing values go last both ways: 3,
            // NaN, 5 sorted descending gives 5, 3, NaN. NaN also has to be kept from the `<`
            // below, where it would seem equal to every number and break the sort's ordering
            // rules.
            if (mx || my)
                return mx == my ? 0 : (mx ? 1 : -1);
            const int r = x < y ? -1 : (y < x ? 1 : 0);
            return ascending ? r : -r;
        }
        if (c.kind() == ColumnKind::Text) {
            const bool mx = c.is_missing(a), my = c.is_missing(b);
            if (mx || my)
                return mx == my ? 0 : (mx ? 1 : -1);
            const int r = c.text(a).compare(c.text(b));
            // compare() promises only the sign of its result, so it is reduced to -1, 0 or 1
            // before it is negated.
            const int s = r < 0 ? -1 : (r > 0 ? 1 : 0);
            return ascending ? s : -s;
        }
        // The remaining kinds are compared cell by cell, with the same rule that missing goes
        // last.
        const CellView x = c.cell(a), y = c.cell(b);
        if (x.is_missing() || y.is_missing())
            return x.is_missing() == y.is_missing() ? 0 : (x.is_missing() ? 1 : -1);
        const int r = compare_cells(x, y);
        return ascending ? r : -r;
    }
};

std::vector<KeyComparer> make_comparers(const Table &table, const std::vector<SortKey> &keys)
{
    std::vector<KeyComparer> out;
    for (const auto &k : keys)
        out.push_back(KeyComparer{&table.column(k.column), k.ascending});
    return out;
}

int compare_rows(const std::vector<KeyComparer> &cmp, std::size_t a, std::size_t b)
{
    // The first key that differs decides; later keys only break ties. With no keys, all rows count
    // as equal.
    for (const auto &c : cmp)
        if (const int r = c(a, b))
            return r;
    return 0;
}

// Spreads each input bit over the whole word. Both the shifts and the odd multipliers are
// reversible, so two different inputs cannot end in the same output.
std::uint64_t mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// Must give equal hashes for cells that rows_equal() takes as equal, or match_rows() would miss
// pairs.
std::uint64_t cell_hash(const CellView &c)
{
    switch (c.type) {
    case CellType::Number: {
        const double v = c.number == 0.0 ? 0.0 : c.number; // -0 equals 0
        // The constant differs per cell type, so a number and a date with the same bits get
        // different hashes.
        return mix(std::bit_cast<std::uint64_t>(v) ^ 0x1111);
    }
    case CellType::Date: return mix(static_cast<std::uint64_t>(c.date.seconds) ^ 0x2222);
    case CellType::Text: return mix(std::hash<std::string_view>()(c.text) ^ 0x3333);
    case CellType::Missing: break;
    }
    return 0;
}

std::vector<const Column *> key_columns(const Table &table, const std::vector<std::string> &keys)
{
    std::vector<const Column *> out;
    for (const auto &k : keys)
        out.push_back(&table.column(k));
    return out;
}

// Hash of a row's key cells; nullopt when a key is missing.
std::optional<std::uint64_t> row_hash(const std::vector<const Column *> &cols, std::size_t row)
{
    // Each column is folded into the running value, so order counts: keys (a, b) and (b, a) hash
    // differently. Both sides of a join must therefore list their keys in matching order.
    std::uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (const Column *c : cols) {
        const CellView cell = c->cell(row);
        if (cell.is_missing())
            return std::nullopt;
        h = mix(h ^ cell_hash(cell)) + 0x9e3779b97f4a7c15ULL;
    }
    return h;
}

bool rows_equal(const std::vector<const Column *> &a, std::size_t ra, const std::vector<const Column *> &b,
                std::size_t rb)
{
    for (std::size_t k = 0; k < a.size(); ++k) {
        const CellView x = a[k]->cell(ra), y = b[k]->cell(rb);
        // Types are compared first, so the number 1 does not match the text "1", and
        // compare_cells() only sees cells of one type.
        if (x.type != y.type || compare_cells(x, y) != 0)
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- sorting

std::vector<std::size_t> sorted_order(const Table &table, const std::vector<SortKey> &keys,
                                      std::vector<std::size_t> rows)
{
    const auto cmp = make_comparers(table, keys);
    // Stable, so rows with equal keys keep the order they have in `rows`. group_rows() depends on
    // this to have ascending row indices inside each group.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](std::size_t a, std::size_t b) { return compare_rows(cmp, a, b) < 0; });
    return rows;
}

std::vector<std::size_t> sorted_order(const Table &table, const std::vector<SortKey> &keys)
{
    return sorted_order(table, keys, all_rows(table.row_count()));
}

Table sort_by(const Table &table, const std::vector<SortKey> &keys)
{
    return table.take(sorted_order(table, keys));
}

// ---------------------------------------------------------------- grouping

std::vector<std::vector<std::size_t>> group_rows(const Table &table, const std::vector<std::string> &keys,
                                                 const GroupOptions &options)
{
    const auto cols = key_columns(table, keys);
    std::vector<std::size_t> rows;
    rows.reserve(table.row_count());
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        // One missing key cell is enough to drop the row when drop_missing_keys is set.
        bool missing = false;
        for (const Column *c : cols)
            missing = missing || c->is_missing(r);
        if (!missing || !options.drop_missing_keys)
            rows.push_back(r);
    }
    std::vector<SortKey> sort_keys;
    for (const auto &k : keys)
        sort_keys.push_back(SortKey{k, true});
    const auto cmp = make_comparers(table, sort_keys);
    // Sorting puts equal keys next to each other, so one pass can cut the groups. The cut uses the
    // same comparison as the sort; missing keys compare equal, so when kept they form a group
    // together.
    rows = sorted_order(table, sort_keys, std::move(rows));

    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Keys b, a, b sort to rows 1, 0, 2 and give the groups {1} and {0, 2}. With no keys, all
        // rows fall into one group; with no rows there are no groups, so no group is ever empty.
        if (i == 0 || compare_rows(cmp, rows[i - 1], rows[i]) != 0)
            groups.emplace_back();
        groups.back().push_back(rows[i]);
    }
    // The front of a group is its lowest row, so this puts groups in order of first appearance:
    // {0, 2} before {1} in the example above.
    if (!options.sort_keys)
        std::sort(groups.begin(), groups.end(),
                  [](const auto &a, const auto &b) { return a.front() < b.front(); });
    return groups;
}

namespace {

Column aggregate_column(const Column &src, const Aggregation &agg,
                        const std::vector<std::vector<std::size_t>> &groups)
{
    // Without an output name the result takes the name of its source column.
    const std::string name = agg.output.empty() ? src.name() : agg.output;
    const bool keeps_kind = agg.op == Aggregate::Min || agg.op == Aggregate::Max || agg.op == Aggregate::First
                            || agg.op == Aggregate::Last;
    if (keeps_kind) {
        // These four operations choose an existing cell, so they pick one row per group and take()
        // keeps the column's kind. A group with only missing cells stays at NO_ROW and gives a
        // missing cell.
        std::vector<std::size_t> pick(groups.size(), NO_ROW);
        for (std::size_t g = 0; g < groups.size(); ++g) {
            for (std::size_t r : groups[g]) {
                if (src.is_missing(r))
                    continue;
                std::size_t &p = pick[g];
                // The first present row is taken in any case. Min and Max then need a strictly
                // better cell, so a tie keeps the earlier row; Last accepts each later one, and
                // First none.
                const bool take =
                    p == NO_ROW || agg.op == Aggregate::Last
                    || (agg.op == Aggregate::Min && compare_cells(src.cell(r), src.cell(p)) < 0)
                    || (agg.op == Aggregate::Max && compare_cells(src.cell(r), src.cell(p)) > 0);
                if (take)
                    p = r;
            }
        }
        Column out = src.take(pick);
        out.set_name(name);
        return out;
    }
    std::vector<double> values(groups.size());
    std::vector<double> nums;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        nums.clear();
        std::size_t present = 0;
        for (std::size_t r : groups[g]) {
            // Size counts all rows, Count the cells that are not missing, and the other operations
            // use the numbers that are not NaN. For 4, NaN, 6 in a number column, Size is 3, Count
            // 2 and Mean 5.
            present += src.is_missing(r) ? 0 : 1;
            const double v = src.number(r);
            if (!std::isnan(v))
                nums.push_back(v);
        }
        // NaN is how a number column marks a missing cell, so a statistic without a result comes
        // out as missing.
        double v = std::nan("");
        switch (agg.op) {
        case Aggregate::Size: v = static_cast<double>(groups[g].size()); break;
        case Aggregate::Count: v = static_cast<double>(present); break;
        case Aggregate::Sum: v = sum_of(nums); break;
        case Aggregate::Mean: v = mean_of(nums).value_or(std::nan("")); break;
        case Aggregate::StdSample: v = std_sample_of(nums).value_or(std::nan("")); break;
        case Aggregate::StdPopulation: v = std_population_of(nums).value_or(std::nan("")); break;
        default: break;
        }
        values[g] = v;
    }
    return Column::from_numbers(name, std::move(values));
}

} // namespace

Table group_by(const Table &table, const std::vector<std::string> &keys,
               const std::vector<Aggregation> &aggregations, const GroupOptions &options)
{
    const auto groups = group_rows(table, keys, options);
    std::vector<std::size_t> firsts;
    firsts.reserve(groups.size());
    for (const auto &g : groups)
        firsts.push_back(g.front());
    // All rows of a group agree on the keys, so the first row can supply them. Output row g
    // belongs to groups[g], the order aggregate_column() follows too.
    Table out = table.select(keys).take(firsts);
    for (const auto &agg : aggregations)
        out.add_column(aggregate_column(table.column(agg.column), agg, groups));
    return out;
}

// ---------------------------------------------------------------- joining

std::vector<std::vector<std::size_t>> match_rows(const Table &left, const Table &right,
                                                 const std::vector<std::string> &left_keys,
                                                 const std::vector<std::string> &right_keys)
{
    // With no key columns each row would hash alike and compare equal, pairing every left row with
    // every right one.
    if (left_keys.size() != right_keys.size() || left_keys.empty())
        throw std::invalid_argument("match_rows: key lists must be non-empty and of equal length");
    const auto lcols = key_columns(left, left_keys);
    const auto rcols = key_columns(right, right_keys);

    // Maps a key hash to the right-hand rows that have it, in ascending order, so the matches of a
    // left row come in right-table order. Rows with a missing key are not entered, so missing does
    // not match missing.
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> index;
    index.reserve(right.row_count());
    for (std::size_t r = 0; r < right.row_count(); ++r)
        if (const auto h = row_hash(rcols, r))
            index[*h].push_back(r);

    std::vector<std::vector<std::size_t>> matches(left.row_count());
    for (std::size_t l = 0; l < left.row_count(); ++l) {
        const auto h = row_hash(lcols, l);
        if (!h)
            continue;
        const auto it = index.find(*h);
        if (it == index.end())
            continue;
        // Different keys can share a hash, so the cells themselves decide.
        for (std::size_t r : it->second)
            if (rows_equal(lcols, l, rcols, r))
                matches[l].push_back(r);
    }
    return matches;
}

Table left_join(const Table &left, const Table &right, const std::vector<std::string> &left_keys,
                const std::vector<std::string> &right_keys, const JoinOptions &options)
{
    const auto matches = match_rows(left, right, left_keys, right_keys);
    // Parallel lists: output row i joins left row li[i] with right row ri[i]. If left row 0
    // matches right rows 2 and 5 and left row 1 matches none, li is 0, 0, 1 and ri is 2, 5,
    // NO_ROW. A left row is thus kept at least once and repeated for each further match.
    std::vector<std::size_t> li, ri;
    li.reserve(left.row_count());
    ri.reserve(left.row_count());
    for (std::size_t l = 0; l < matches.size(); ++l) {
        if (matches[l].empty()) {
            li.push_back(l);
            ri.push_back(NO_ROW);
            continue;
        }
        for (std::size_t r : matches[l]) {
            li.push_back(l);
            ri.push_back(r);
        }
    }
    // The right key columns are left out of the result, since on a match they only repeat the left
    // keys.
    auto is_right_key = [&](const std::string &n) {
        return std::find(right_keys.begin(), right_keys.end(), n) != right_keys.end();
    };
    std::vector<std::string> right_names;
    for (const auto &c : right.columns())
        if (!is_right_key(c.name()))
            right_names.push_back(c.name());
    const auto left_names = left.column_names();

    Table out;
    for (const auto &c : left.columns()) {
        Column col = c.take(li);
        // Renamed only if a right column that is kept has the same name. A shared key such as "id"
        // is not in right_names and keeps its plain name.
        if (std::find(right_names.begin(), right_names.end(), c.name()) != right_names.end())
            col.set_name(c.name() + options.left_suffix);
        out.add_column(std::move(col));
    }
    for (const auto &c : right.columns()) {
        if (is_right_key(c.name()))
            continue;
        Column col = c.take(ri);
        // Compared with all left names, keys included, so a right column named like a left key
        // gets the suffix too.
        if (std::find(left_names.begin(), left_names.end(), c.name()) != left_names.end())
            col.set_name(c.name() + options.right_suffix);
        out.add_column(std::move(col));
    }
    if (out.column_count() == 0)
        return Table();
    return out;
}

// ---------------------------------------------------------------- reshaping

Table pivot(const Table &table, const std::vector<std::string> &index, const std::string &columns_from,
            const std::string &values_from)
{
    const Column &val_col = table.column(values_from);
    std::vector<std::string> all_keys = index;
    all_keys.push_back(columns_from);
    const auto key_cols = key_columns(table, all_keys);

    // A row needs its value and all its keys. An index entry whose rows all lack one of them
    // therefore gets no row in the result.
    std::vector<bool> usable(table.row_count());
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        bool ok = !val_col.is_missing(r);
        for (const Column *c : key_cols)
            ok = ok && !c->is_missing(r);
        usable[r] = ok;
    }
    // From here on row indices refer to `used`, not to `table`. No key is missing in it, so
    // drop_missing_keys has no effect on the grouping below.
    const Table used = table.filter(usable);
    const Column &ukey = used.column(columns_from);
    const Column &uval = used.column(values_from);

    const auto row_groups = group_rows(used, index);
    const auto col_groups = group_rows(used, {columns_from});

    // The reverse of row_groups: tells in which output row each used row lands.
    std::vector<std::size_t> group_of_row(used.row_count());
    for (std::size_t g = 0; g < row_groups.size(); ++g)
        for (std::size_t r : row_groups[g])
            group_of_row[r] = g;

    std::vector<std::size_t> firsts;
    for (const auto &g : row_groups)
        firsts.push_back(g.front());
    Table out = used.select(index).take(firsts);

    // Asked of the whole column, so that either all date headings show a time of day or none does.
    const bool with_time = ukey.has_time();
    for (const auto &cg : col_groups) {
        // Rows (A, Q1, 5), (A, Q2, 7), (B, Q1, 3), (A, Q1, 9) give A the values 5 and 7, and B the
        // value 3 and a missing cell. The 9 is ignored: the first value for a cell wins and
        // nothing is added up.
        std::vector<std::size_t> pick(row_groups.size(), NO_ROW);
        for (std::size_t r : cg) { // rows in row order within the group
            std::size_t &p = pick[group_of_row[r]];
            if (p == NO_ROW)
                p = r;
        }
        Column col = uval.take(pick);
        // The group's shared cell, turned into text, becomes the heading of the new column.
        col.set_name(cell_text(ukey.cell(cg.front()), with_time));
        out.add_column(std::move(col));
    }
    return out;
}

Table concat_rows(const std::vector<Table> &tables)
{
    // The union of all column names, in order of first appearance. Columns are matched by name, so
    // the tables may order them differently.
    std::vector<std::string> names;
    for (const auto &t : tables)
        for (const auto &c : t.columns())
            if (std::find(names.begin(), names.end(), c.name()) == names.end())
                names.push_back(c.name());

    Table out;
    for (const auto &name : names) {
        std::optional<ColumnKind> kind;
        bool mixed = false;
        for (const auto &t : tables) {
            if (const auto i = t.find_column(name)) {
                const ColumnKind k = t.column(*i).kind();
                // Stays true once two tables disagree, so text in one and numbers in another give
                // a Mixed column that can hold both.
                mixed = mixed || (kind && *kind != k);
                kind = k;
            }
        }
        // `kind` is set by now, because each name was collected from at least one of the tables.
        Column col(name, mixed ? ColumnKind::Mixed : *kind);
        for (const auto &t : tables) {
            if (const auto i = t.find_column(name))
                col.append_column(t.column(*i));
            else
                col.append_column(Column::missing(name, col.kind(), t.row_count()));
        }
        out.add_column(std::move(col));
    }
    return out;
}

Table distinct_rows(const Table &table, const std::vector<std::string> &keys)
{
    // With no keys given, rows count as equal only when all their columns agree.
    const std::vector<std::string> k = keys.empty() ? table.column_names() : keys;
    // Both options are off: groups stay in order of first appearance, and rows with missing keys
    // are kept, with two missing cells counting as equal.
    const auto groups = group_rows(table, k, GroupOptions{false, false});
    std::vector<std::size_t> firsts;
    for (const auto &g : groups)
        firsts.push_back(g.front());
    // The first row of each group is taken whole, so columns outside the keys show that row's
    // values.
    return table.take(firsts);
}

} // namespace quellin
