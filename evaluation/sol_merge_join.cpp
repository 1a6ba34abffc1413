/*
 * Joins tables on row numbers first and copies columns afterwards: a lookup over the right keys
 * yields lists of left and right rows, with NO_ROW for a miss, and the output columns are then
 * taken by those lists. Number keys go through an array or a hash table of chain heads, text keys
 * through an open-addressing table. Each lookup is complete before the left rows are matched, and
 * matching only reads it, so chunks of left rows can share it across threads. Chunk results are
 * put together in chunk order, which keeps the left row order whatever the thread timing.
 */
#include "evaluation/sol_merge_join.h"

#include "parallel/thread_count.h"
#include "parallel/thread_pool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace quellin {

namespace {

// Ends a chain and marks an empty head. Right rows are held in 32 bits with this value reserved,
// so a right table must have fewer rows than this.
constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();
// Recoded numbers up to this bound index an array directly instead of a hash table.
constexpr double DIRECT_INDEX_LIMIT = 1 << 26;

// Chains of right rows with equal keys: head[key] is the first, next[row] the following.
// Built back to front so that each chain runs in row order.
template <typename Map, typename KeyOf>
std::vector<std::uint32_t> build_chains(Map &head, std::size_t rows, KeyOf key_of)
{
    std::vector<std::uint32_t> next(rows, NONE);
    // With keys 5, 7, 5 the walk sets head[5] = 2, head[7] = 1, then next[0] = 2 and head[5] = 0,
    // so key 5 reads as rows 0, 2.
    for (std::size_t i = rows; i-- > 0;) {
        const auto key = key_of(i);
        // A row without a key enters no chain, so no left row can reach it.
        if (!key)
            continue;
        auto [it, inserted] = head.try_emplace(*key, static_cast<std::uint32_t>(i));
        if (!inserted) {
            next[i] = it->second;
            it->second = static_cast<std::uint32_t>(i);
        }
    }
    return next;
}

// Appends to both lists together, so li[k] and ri[k] describe the same joined row. Each left row
// adds at least one entry, which is what makes this a left join.
void push_matches(std::size_t left_row, std::uint32_t first, const std::vector<std::uint32_t> &next,
                  std::vector<std::size_t> &li, std::vector<std::size_t> &ri)
{
    if (first == NONE) {
        li.push_back(left_row);
        ri.push_back(NO_ROW);
        return;
    }
    for (std::uint32_t r = first; r != NONE; r = next[r]) {
        li.push_back(left_row);
        ri.push_back(r);
    }
}

// Tells whether the array lookup can serve these keys. Missing keys are no obstacle since they are
// skipped later; one negative, fractional or too large key sends the whole column to the hash
// table. At the limit the head array has 67108864 entries of 4 bytes, 256 MiB.
bool direct_indexable(std::span<const double> keys)
{
    for (double k : keys)
        if (!std::isnan(k) && (k < 0 || k >= DIRECT_INDEX_LIMIT || std::trunc(k) != k))
            return false;
    return true;
}

// Right rows by key when the keys are small whole numbers (recoded numbers, as the pedigree
// writer numbers them): chains through an array, which beats any hash table.
class RenumIndex {
public:
    explicit RenumIndex(std::span<const double> right) : next_(right.size(), NONE)
    {
        // Stays -1 when there is no usable key: the head array then has size 0 and the range test
        // in match() rejects every left key.
        double top = -1;
        for (double k : right)
            if (!std::isnan(k))
                top = std::max(top, k);
        top_ = top;
        head_.assign(static_cast<std::size_t>(top + 1), NONE);
        for (std::size_t i = right.size(); i-- > 0;) {
            if (std::isnan(right[i]))
                continue;
            // The old head, or NONE for the first row seen with this key, becomes the successor,
            // so no separate case is needed.
            std::uint32_t &h = head_[static_cast<std::size_t>(right[i])];
            next_[i] = h;
            h = static_cast<std::uint32_t>(i);
        }
    }
    // Matches left rows [from, to) and appends absolute left row numbers, so the results of
    // neighbouring ranges can simply be joined end to end.
    void match(std::span<const double> left, std::size_t from, std::size_t to, std::vector<std::size_t> &li,
               std::vector<std::size_t> &ri) const
    {
        li.reserve(to - from);
        ri.reserve(to - from);
        for (std::size_t l = from; l < to; ++l) {
            const double k = left[l];
            // Left keys were not checked beforehand, so this must come before the cast to an
            // index. NaN fails the comparisons and 2.5 fails the truncation test; both count as no
            // match.
            const bool hit = k >= 0 && k <= top_ && std::trunc(k) == k;
            push_matches(l, hit ? head_[static_cast<std::size_t>(k)] : NONE, next_, li, ri);
        }
    }

private:
    std::vector<std::uint32_t> head_, next_;
    double top_ = -1;
};

// For every left number key, the matching right rows (by numeric equality).
void match_numbers(std::span<const double> left, std::span<const double> right, std::vector<std::size_t> &li,
                   std::vector<std::size_t> &ri)
{
    li.reserve(left.size());
    ri.reserve(left.size());
    if (direct_indexable(right)) {
        RenumIndex(right).match(left, 0, left.size(), li, ri);
        return;
    }
    std::unordered_map<double, std::uint32_t> head;
    head.reserve(right.size());
    // NaN is left out because it equals nothing, itself included. Negative zero is folded to 0.0
    // here and in the lookup below, so both sides use one form of the key.
    const auto next = build_chains(head, right.size(), [&](std::size_t i) {
        return std::isnan(right[i]) ? std::nullopt : std::optional<double>(right[i] == 0 ? 0.0 : right[i]);
    });
    for (std::size_t l = 0; l < left.size(); ++l) {
        const auto it = std::isnan(left[l]) ? head.end() : head.find(left[l] == 0 ? 0.0 : left[l]);
        push_matches(l, it == head.end() ? NONE : it->second, next, li, ri);
    }
}

// Rows of a text column by key: an open-addressing table of chain heads (far lighter
// than a node-based map for a million keys), chains running in row order. A slot keeps
// 32 bits of the hash beside the row, so most probes touch one cache line.
class TextKeyIndex {
public:
    // Keeps a reference to the key column and reads its text on every probe, so the column must
    // outlive the index and stay unchanged.
    explicit TextKeyIndex(const Column &keys) : keys_(keys), next_(keys.size(), NONE)
    {
        std::size_t capacity = 16;
        // At least half of the slots stay empty, which ends every probe in locate(). 8 keys fit
        // the 16 slots, 9 keys need 32. The power of two lets a bit mask stand in for the
        // remainder.
        while (capacity < 2 * keys.size())
            capacity *= 2;
        mask_ = capacity - 1;
        slots_.assign(capacity, Slot{NONE, 0});
        for (std::size_t i = keys.size(); i-- > 0;) {
            if (keys.type_at(i) != CellType::Text)
                continue;
            const std::string_view key = keys.text(i);
            const std::size_t hash = std::hash<std::string_view>()(key);
            Slot &slot = slots_[locate(key, hash)];
            // An empty slot holds NONE, so the first row of a key ends its chain and a later one
            // links to the previous head.
            next_[i] = slot.row;
            slot = Slot{static_cast<std::uint32_t>(i), tag_of(hash)};
        }
    }
    std::uint32_t first(std::string_view key) const
    {
        // An unknown key lands on an empty slot, whose row is NONE.
        return slots_[locate(key, std::hash<std::string_view>()(key))].row;
    }
    std::uint32_t next(std::uint32_t row) const { return next_[row]; }

private:
    struct Slot {
        std::uint32_t row; // NONE: empty
        std::uint32_t tag;
    };
    // Takes the upper half of the hash because the lower bits already choose the slot and would
    // tell neighbours apart poorly.
    static std::uint32_t tag_of(std::size_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
    // The slot holding `key`, or the empty slot where it would go.
    std::size_t locate(std::string_view key, std::size_t hash) const
    {
        const std::uint32_t tag = tag_of(hash);
        // Linear probing with wrap-around. The text is compared only when the tags agree, and
        // equal tags alone do not prove equal keys.
        for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
            const Slot &slot = slots_[at];
            if (slot.row == NONE || (slot.tag == tag && keys_.text(slot.row) == key))
                return at;
        }
    }

    const Column &keys_;
    std::vector<std::uint32_t> next_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

} // namespace

AttachedSolutions attach_pedigree_ids(const Table &solutions, const Table &icoef_pairs)
{
    // The one-element vector holds a copy, so the columns moved out by the other overload are not
    // the caller's.
    return std::move(attach_pedigree_ids(std::vector<Table>{solutions}, icoef_pairs).front());
}

namespace {

constexpr std::size_t ATTACH_CHUNK = 65536;
// The order of the result's columns after `animal`; the column tasks below index it with c - 1.
const char *const SOLUTION_COLUMNS[] = {"animal_renum", "icoef", "Tr", "Solution"};

} // namespace

std::vector<AttachedSolutions> attach_pedigree_ids(std::vector<Table> &&solution_tables, const Table &icoef_pairs)
{
    std::vector<Table *> solutions;
    for (Table &t : solution_tables)
        solutions.push_back(&t);
    const auto right = icoef_pairs.column(std::string_view("animal_renum")).number_data();
    const std::size_t runs = solutions.size();
    std::vector<std::vector<std::size_t>> li(runs), ri(runs);
    std::size_t most = 0;
    for (const Table *t : solutions)
        most = std::max(most, t->row_count());
    // Sized for the larger of the two kinds of work: five column tasks per run, or the chunks of
    // the longest table.
    parallel::ThreadPool pool(parallel::thread_count(0, std::max<std::size_t>(5 * runs, most / ATTACH_CHUNK)));
    if (direct_indexable(right)) {
        // Chunks of every run's rows matched side by side, then put together in order.
        const RenumIndex index(right);
        struct Part {
            std::size_t run, from, to;
            std::vector<std::size_t> li, ri;
        };
        std::vector<Part> parts;
        // Parts are listed by run and then by starting row, and the joining below relies on that.
        // A run of 100000 rows gives [0, 65536) and [65536, 100000).
        for (std::size_t r = 0; r < runs; ++r)
            for (std::size_t from = 0; from < solutions[r]->row_count(); from += ATTACH_CHUNK)
                parts.push_back({r, from, std::min(solutions[r]->row_count(), from + ATTACH_CHUNK), {}, {}});
        pool.run(parts.size(), [&](std::size_t k) {
            Part &p = parts[k];
            index.match(solutions[p.run]->column(std::string_view("animal_renum")).number_data(), p.from, p.to, p.li,
                        p.ri);
        });
        // The part starting at row 0 stands for its run, so each run's lists are reserved once at
        // their full length.
        for (const Part &p : parts)
            if (p.from == 0) {
                std::size_t rows = 0;
                for (const Part &q : parts)
                    rows += q.run == p.run ? q.li.size() : 0;
                li[p.run].reserve(rows);
                ri[p.run].reserve(rows);
            }
        for (Part &p : parts) {
            // A run that fits in one part hands over its lists without a copy.
            if (p.from == 0 && p.to == solutions[p.run]->row_count()) {
                li[p.run] = std::move(p.li);
                ri[p.run] = std::move(p.ri);
                continue;
            }
            li[p.run].insert(li[p.run].end(), p.li.begin(), p.li.end());
            ri[p.run].insert(ri[p.run].end(), p.ri.begin(), p.ri.end());
            // Swapping with an empty vector frees the memory at once, where clear() would keep the
            // capacity.
            std::vector<std::size_t>().swap(p.li);
            std::vector<std::size_t>().swap(p.ri);
        }
    } else {
        pool.run(runs, [&](std::size_t r) {
            match_numbers(solutions[r]->column(std::string_view("animal_renum")).number_data(), right, li[r], ri[r]);
        });
    }
    // Every run's columns taken side by side: the ID from ped.icoef, then the solutions'.
    // A run whose every row matched exactly one ped.icoef line (nearly always) keeps its
    // own columns as they are.
    std::vector<char> kept(runs, 0);
    // Rows without a match also keep one entry, so a run with such rows can still count as
    // unchanged. The flags are char because vector<bool> packs several into one byte, which
    // parallel writes would corrupt.
    pool.run(runs, [&](std::size_t r) {
        bool same = li[r].size() == solutions[r]->row_count();
        for (std::size_t k = 0; same && k < li[r].size(); ++k)
            same = li[r][k] == k;
        kept[r] = same;
    });
    std::vector<std::array<Column, 5>> columns(runs);
    // Task k is column k % 5 of run k / 5: k = 7 is `icoef` of run 1. No two tasks touch the same
    // column, so moving out of the table needs no lock.
    pool.run(5 * runs, [&](std::size_t k) {
        const std::size_t r = k / 5, c = k % 5;
        if (c == 0) {
            columns[r][c] = icoef_pairs.column(std::string_view("animal")).take(ri[r]);
            return;
        }
        Column &own = solutions[r]->column(*solutions[r]->find_column(std::string_view(SOLUTION_COLUMNS[c - 1])));
        columns[r][c] = kept[r] ? std::move(own) : own.take(li[r]);
    });
    std::vector<AttachedSolutions> out(runs);
    for (std::size_t r = 0; r < runs; ++r) {
        for (Column &c : columns[r])
            out[r].table.add_column(std::move(c));
        // Moved only now, since the `animal` column above was taken by these rows.
        out[r].pair_rows = std::move(ri[r]);
    }
    return out;
}

namespace {

constexpr std::size_t JOIN_CHUNK = 65536;

// The joined rows of left rows [from, to).
JoinRows join_range(const Column &left_key, const std::vector<std::unique_ptr<TextKeyIndex>> &indexes,
                    std::size_t from, std::size_t to)
{
    const std::size_t tables = indexes.size();
    JoinRows rows;
    rows.right.resize(tables);
    rows.left.reserve(to - from);
    for (auto &r : rows.right)
        r.reserve(to - from);
    std::vector<std::uint32_t> first(tables), at(tables);
    for (std::size_t l = from; l < to; ++l) {
        for (std::size_t k = 0; k < tables; ++k) {
            // A missing left key is treated as a miss in every table. first[] is kept beside at[]
            // so that a table can start over.
            first[k] = left_key.type_at(l) == CellType::Text ? indexes[k]->first(left_key.text(l)) : NONE;
            at[k] = first[k];
        }
        // Every combination of matches, the last table varying fastest.
        while (true) {
            rows.left.push_back(l);
            for (std::size_t k = 0; k < tables; ++k)
                rows.right[k].push_back(at[k] == NONE ? NO_ROW : at[k]);
            // Counts like an odometer from the last table: advance its chain, or reset it and
            // carry to the table before. Matches 4, 9 and 2, 3 give 4/2, 4/3, 9/2, 9/3.
            std::size_t k = tables;
            while (k-- > 0) {
                if (at[k] != NONE && indexes[k]->next(at[k]) != NONE) {
                    at[k] = indexes[k]->next(at[k]);
                    break;
                }
                at[k] = first[k];
            }
            // k wraps to this value when every table was reset, so all combinations are out. With
            // no right tables this happens at once and the left row appears once.
            if (k == static_cast<std::size_t>(-1))
                break;
        }
    }
    return rows;
}

} // namespace

JoinRows left_join_rows(const Column &left_key, const std::vector<const Column *> &right_keys)
{
    // The indexes, then the ranges of left rows, built side by side; the ranges' rows
    // are joined in order, so the result is that of one pass.
    const std::size_t tables = right_keys.size();
    std::vector<std::unique_ptr<TextKeyIndex>> indexes(tables);
    // Rounded up, so 65537 left rows make two chunks and each has its own slot in `parts`.
    const std::size_t chunks = (left_key.size() + JOIN_CHUNK - 1) / JOIN_CHUNK;
    parallel::ThreadPool pool(parallel::thread_count(0, std::max(tables, chunks)));
    // All indexes must be finished before the ranges are joined, since every range looks into
    // every one of them.
    pool.run(tables, [&](std::size_t k) { indexes[k] = std::make_unique<TextKeyIndex>(*right_keys[k]); });
    std::vector<JoinRows> parts(chunks);
    pool.for_chunks(left_key.size(), JOIN_CHUNK, [&](std::size_t from, std::size_t to) {
        parts[from / JOIN_CHUNK] = join_range(left_key, indexes, from, to);
    });
    JoinRows rows;
    rows.right.resize(tables);
    std::size_t total = 0;
    for (const JoinRows &p : parts)
        total += p.left.size();
    rows.left.reserve(total);
    for (auto &r : rows.right)
        r.reserve(total);
    // Every part has its right lists as long as its left list, so appending part by part keeps
    // joined row k aligned across all lists.
    for (const JoinRows &p : parts) {
        rows.left.insert(rows.left.end(), p.left.begin(), p.left.end());
        for (std::size_t k = 0; k < tables; ++k)
            rows.right[k].insert(rows.right[k].end(), p.right[k].begin(), p.right[k].end());
    }
    return rows;
}

Table left_join_text(const Table &left, const std::vector<const Table *> &rights, const std::string &key)
{
    std::vector<const Column *> right_keys;
    for (const Table *right : rights)
        right_keys.push_back(&right->column(std::string_view(key)));
    // The rows are worked out once for all right tables, so no intermediate table is built between
    // the joins.
    const JoinRows rows = left_join_rows(left.column(std::string_view(key)), right_keys);
    Table out;
    for (const auto &c : left.columns())
        out.add_column(c.take(rows.left));
    // Columns follow the order of `rights`, after those of `left`. The key is kept only from the
    // left, where it is present even for rows without a match.
    for (std::size_t k = 0; k < rights.size(); ++k)
        for (const auto &c : rights[k]->columns())
            if (c.name() != key)
                out.add_column(c.take(rows.right[k]));
    return out;
}

} // namespace quellin
