/*
 * Turns lines of animal, sire and dam numbers into a Pedigree whose arrays are indexed by animal
 * number. The stream and path entry points both fetch the text and hand it to parse_pedigree_text.
 * There, blocks of lines are checked and converted independently, each into its own slot, and a
 * serial pass then joins the slots in file order. That pass rejects animals listed twice and drops
 * parents not numbered below their offspring.
 */
#include "solver/pedigree.h"

#include "solver/solver_error.h"
#include "solver/text_fields.h"

#include <algorithm>
#include <fstream>

namespace quellin::solver {

namespace {

struct PedLine {
    int32_t animal, sire, dam;
};

} // namespace

Pedigree parse_pedigree_text(std::string_view text, const std::string &name, parallel::ThreadPool *pool,
                             std::size_t block_bytes)
{
    const std::vector<std::string_view> blocks = line_blocks(text, block_bytes);
    // Block b writes only parsed[b] and block_max[b], so blocks running side by side need no lock,
    // and the slots keep file order whichever block ends first.
    std::vector<std::vector<PedLine>> parsed(blocks.size());
    std::vector<int32_t> block_max(blocks.size(), 0);
    parse_blocks(blocks, name, pool, [&](std::size_t b, BlockLines &reader) {
        std::vector<PedLine> &lines = parsed[b];
        std::vector<std::string_view> fields;
        std::string_view line;
        int32_t max_id = 0;
        while (reader.next(line)) {
            split_whitespace(line, fields);
            if (fields.empty())
                continue;
            if (fields.size() < 3)
                reader.fail("expected animal, sire and dam numbers, found " + std::to_string(fields.size()) +
                            " field(s)");
            // Parsed as 64-bit and range-checked first, so the narrowing to int32_t below cannot
            // wrap.
            int64_t v[3];
            for (int k = 0; k < 3; ++k)
                if (!parse_int(fields[static_cast<size_t>(k)], v[k]) || v[k] < 0 || v[k] > INT32_MAX)
                    reader.fail("'" + std::string(fields[static_cast<size_t>(k)]) + "' is not an animal number");
            if (v[0] == 0)
                reader.fail("animal number 0 is reserved for unknown parents");
            lines.push_back({static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2])});
            // Only the animal column sets the array size. A parent above that size is also above
            // its offspring's number and is dropped by keep, so no stored parent exceeds n.
            max_id = std::max(max_id, static_cast<int32_t>(v[0]));
        }
        block_max[b] = max_id;
    });
    int32_t max_id = 0;
    for (int32_t m : block_max)
        max_id = std::max(max_id, m);
    Pedigree ped;
    ped.n = max_id;
    ped.sire.assign(static_cast<size_t>(max_id) + 1, 0);
    ped.dam.assign(static_cast<size_t>(max_id) + 1, 0);
    ped.listed.assign(static_cast<size_t>(max_id) + 1, 0);
    size_t k = 0;
    for (const std::vector<PedLine> &lines : parsed)
        for (const PedLine &p : lines) {
            ++k;
            auto &listed = ped.listed[static_cast<size_t>(p.animal)];
            if (listed)
                throw SolverError(name + ", line " + std::to_string(k) + ": animal " + std::to_string(p.animal) +
                                  " is listed twice");
            listed = 1;
            // Parents must come first; a link that breaks this (an ancestry loop) is dropped.
            auto keep = [&](int32_t parent) {
                if (parent == 0)
                    return 0;
                // A parent equal to the animal fails too: for animal 5, sire 9 or 5 becomes 0 and
                // adds one to dropped_links, while sire 4 stays.
                if (parent >= p.animal) {
                    ++ped.dropped_links;
                    return 0;
                }
                return parent;
            };
            ped.sire[static_cast<size_t>(p.animal)] = keep(p.sire);
            ped.dam[static_cast<size_t>(p.animal)] = keep(p.dam);
        }
    return ped;
}

Pedigree parse_pedigree(std::istream &in, const std::string &name)
{
    return parse_pedigree_text(read_text_stream(in), name);
}

Pedigree read_pedigree(const std::string &path, parallel::ThreadPool *pool)
{
    const TextFile file(path, "pedigree file");
    return parse_pedigree_text(file.text(), path, pool);
}

} // namespace quellin::solver
