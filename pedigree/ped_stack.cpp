/*
 * Sorts pedigree identifiers so that parents come before their offspring, and formats the text
 * line that belongs to each. ids_in_text_order gives the order that stack_pedigree falls back on
 * for founders, for the children of one parent and for the leftovers of ancestry loops, so equal
 * input gives equal output however the parallel sort was cut. build_stk_lines needs no sort and
 * works by id. It and stack_pedigree both let the last record of an animal win and have to agree
 * on that.
 */
#include "pedigree/ped_stack.h"

#include "pedigree/fixed_text.h"
#include "pedigree/parallel_lines.h"

#include <algorithm>
#include <cstdint>

namespace quellin {

namespace {

// Eight bytes from `from`, big-endian and zero-filled, so byte order is integer order.
std::uint64_t key_part(std::string_view text, std::size_t from)
{
    std::uint64_t key = 0;
    // Bytes past the end count as 0, so "AB" gives 0x4142000000000000 and sorts before "ABC" with
    // 0x4142430000000000. The cast to unsigned char keeps bytes above 127 from turning negative
    // and spoiling the key.
    for (std::size_t k = from; k < from + 8; ++k)
        key = (key << 8) | (k < text.size() ? static_cast<unsigned char>(text[k]) : 0u);
    return key;
}

} // namespace

std::vector<int> ids_in_text_order(const IdTable &ids)
{
    // Herd identifiers share long prefixes; sixteen bytes settle nearly every comparison.
    struct Entry {
        std::uint64_t high, low;
        int id;
    };
    const auto count = static_cast<std::size_t>(ids.size());
    std::vector<Entry> entries(count);
    const auto less = [&ids](const Entry &a, const Entry &b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        // Equal keys do not prove equal texts: they may differ after byte sixteen, or one may end
        // in a NUL byte that looks like the zero fill.
        return ids.text(a.id) < ids.text(b.id); // string_view compares bytes as unsigned
    };
    // Identifiers are distinct texts, so the order is total and the same however the
    // pieces sorted side by side are cut before they are merged.
    const std::size_t parts = parallel_parts(count * 24);
    std::vector<std::size_t> bounds(parts + 1);
    // Ten ids in four parts give the bounds 0, 2, 5, 7, 10.
    for (std::size_t k = 0; k <= parts; ++k)
        bounds[k] = count * k / parts;
    run_parallel(parts, [&](std::size_t k) {
        for (std::size_t id = bounds[k]; id < bounds[k + 1]; ++id) {
            const std::string_view text = ids.text(static_cast<int>(id));
            entries[id] = {key_part(text, 0), key_part(text, 8), static_cast<int>(id)};
        }
        std::sort(entries.begin() + static_cast<std::ptrdiff_t>(bounds[k]),
                  entries.begin() + static_cast<std::ptrdiff_t>(bounds[k + 1]), less);
    });
    std::vector<Entry> merged(count);
    // Each round merges neighbouring runs of `width` parts and doubles the width, so five sorted
    // parts become three runs, then two, then one.
    for (std::size_t width = 1; width < parts; width *= 2) {
        const std::size_t pairs = (parts + 2 * width - 1) / (2 * width);
        run_parallel(pairs, [&](std::size_t p) {
            // Clamping to the last bound pairs a run that has no neighbour with an empty range.
            // The merge then just copies it, which is needed because the swap below makes `merged`
            // the input of the next round.
            const auto at = [&](std::size_t part) { return static_cast<std::ptrdiff_t>(bounds[std::min(parts, part)]); };
            std::merge(entries.begin() + at(2 * width * p), entries.begin() + at(2 * width * p + width),
                       entries.begin() + at(2 * width * p + width), entries.begin() + at(2 * width * (p + 1)),
                       merged.begin() + at(2 * width * p), less);
        });
        entries.swap(merged);
    }
    std::vector<int> out(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k)
        out[k] = entries[k].id;
    return out;
}

StackResult stack_pedigree(const PedRecords &records)
{
    const auto count = static_cast<std::size_t>(records.ids.size());
    StackResult st;
    st.sire.assign(count, IdTable::NONE);
    st.dam.assign(count, IdTable::NONE);
    st.last_record.assign(count, -1);
    // A later record replaces both parents of an earlier one, even a known parent by an unknown
    // one; duplicates are not combined.
    for (std::size_t r = 0; r < records.records.size(); ++r) {
        const PedRecord &rec = records.records[r];
        const auto a = static_cast<std::size_t>(rec.animal);
        st.sire[a] = rec.sire;
        st.dam[a] = rec.dam;
        st.last_record[a] = static_cast<int>(r);
    }
    st.animals = static_cast<int>(std::count_if(st.last_record.begin(), st.last_record.end(), [](int r) { return r >= 0; }));

    const std::vector<int> by_text = ids_in_text_order(records.ids);

    // Children lists filled in identifier order, so each list is already sorted.
    std::vector<int> indegree(count, 0);
    // The children of p are counted in slot p + 1, so the running sum leaves the start of p's list
    // in slot p and the grand total in the last slot. Counts of 2, 0 and 3 give 0, 2, 2, 5.
    std::vector<std::size_t> child_start(count + 1, 0);
    for (std::size_t id = 0; id < count; ++id) {
        // An identifier that is both sire and dam of the same animal counts twice here and is
        // listed twice in `children`, so the count still comes down to zero.
        for (const int p : {st.sire[id], st.dam[id]}) {
            if (p != IdTable::NONE) {
                ++indegree[id];
                ++child_start[static_cast<std::size_t>(p) + 1];
            }
        }
    }
    for (std::size_t k = 0; k < count; ++k)
        child_start[k + 1] += child_start[k];
    std::vector<int> children(child_start[count]);
    // Write positions, advanced as the lists fill; child_start itself must stay unchanged because
    // it marks the list ends for the walk below.
    std::vector<std::size_t> fill(child_start.begin(), child_start.end() - 1);
    for (const int id : by_text) {
        for (const int p : {st.sire[static_cast<std::size_t>(id)], st.dam[static_cast<std::size_t>(id)]})
            if (p != IdTable::NONE)
                children[fill[static_cast<std::size_t>(p)]++] = id;
    }

    // The output list doubles as the queue.
    st.order.reserve(count);
    for (const int id : by_text)
        if (indegree[static_cast<std::size_t>(id)] == 0)
            st.order.push_back(id);
    // Entries before `head` are done and those from it on are waiting. The size is read again on
    // each pass because the body appends to the list.
    for (std::size_t head = 0; head < st.order.size(); ++head) {
        const auto v = static_cast<std::size_t>(st.order[head]);
        for (std::size_t k = child_start[v]; k < child_start[v + 1]; ++k) {
            const int c = children[k];
            // The count is the number of parents not yet handled and reaches zero once, so no
            // animal is queued twice.
            if (--indegree[static_cast<std::size_t>(c)] == 0)
                st.order.push_back(c);
        }
    }
    const std::size_t placed = st.order.size();
    // Appending the rest keeps every id in `order` exactly once, so recode_pedigree can give each
    // of them a number.
    for (const int id : by_text)
        if (indegree[static_cast<std::size_t>(id)] > 0)
            st.order.push_back(id);
    st.unplaced = static_cast<int>(st.order.size() - placed);
    return st;
}

StackedLines build_stk_lines(const PedRecords &records)
{
    const auto count = static_cast<std::size_t>(records.ids.size());
    std::vector<int> last(count, -1);
    for (std::size_t r = 0; r < records.records.size(); ++r)
        last[static_cast<std::size_t>(records.records[r].animal)] = static_cast<int>(r);

    // Ranges of ids are formatted side by side, then joined.
    StackedLines out;
    out.start.resize(count + 1);
    const std::size_t parts = parallel_parts(count * 52);
    std::vector<std::basic_string<char, std::char_traits<char>, BigAllocator<char>>> texts(parts);
    std::vector<std::size_t> longest(parts, 0);
    run_parallel(parts, [&](std::size_t k) {
        auto &text = texts[k];
        const std::size_t first = count * k / parts, end = count * (k + 1) / parts;
        text.reserve((end - first) * 52);
        for (std::size_t id = first; id < end; ++id) {
            // Set before the skip, so an id without a record shares its start with the next one
            // and StackedLines::line returns an empty view for it.
            out.start[id] = text.size(); // made absolute when joined
            if (last[id] < 0)
                continue;
            const PedRecord &rec = records.records[static_cast<std::size_t>(last[id])];
            const std::string_view animal = records.ids.text(rec.animal);
            if (rec.sire == IdTable::NONE && rec.dam == IdTable::NONE) {
                text.append(animal);
            } else {
                fixed_text::left(text, animal, 17);
                fixed_text::left(text, rec.sire == IdTable::NONE ? std::string_view() : records.ids.text(rec.sire), 17);
                fixed_text::left(text, rec.dam == IdTable::NONE ? std::string_view() : records.ids.text(rec.dam), 17);
            }
            // The start is still relative to this part's text, so the substring is just the line
            // appended above.
            longest[k] = std::max(longest[k], fixed_text::width(std::string_view(text).substr(out.start[id])));
        }
    });
    std::size_t total = 0;
    for (const auto &text : texts)
        total += text.size();
    out.text.reserve(total);
    for (std::size_t k = 0; k < parts; ++k) {
        const std::size_t offset = out.text.size();
        // The id range must be cut exactly as in the formatting step. If the parts before hold 100
        // bytes, a start of 34 becomes 134.
        for (std::size_t id = count * k / parts; id < count * (k + 1) / parts; ++id)
            out.start[id] += offset;
        out.text.append(texts[k]);
        out.longest = std::max(out.longest, longest[k]);
    }
    // The extra entry closes the line of the last id, since a line's length is the next start
    // minus its own.
    out.start[count] = out.text.size();
    return out;
}

} // namespace quellin
