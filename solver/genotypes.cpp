/*
 * Parses genotype files and SNP maps into flat arrays, and throws an error on the first fault it
 * meets. Genotype text is cut into blocks of lines that are parsed independently, each into its
 * own BlockRows, then joined in file order, which turns line numbers within a block into line
 * numbers of the file. Duplicate animals can only be found after the join, since their rows may
 * lie in different blocks. Maps are read line by line in one pass.
 */
#include "solver/genotypes.h"

#include "solver/solver_error.h"
#include "solver/text_fields.h"

#include <algorithm>
#include <numeric>

namespace quellin::solver {

namespace {

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

// The ID and the code string of a line; false for a blank line.
bool split_line(std::string_view line, std::string_view &id, std::string_view &codes)
{
    size_t i = 0, n = line.size();
    while (n > 0 && blank(line[n - 1]))
        --n;
    while (i < n && blank(line[i]))
        ++i;
    if (i == n)
        return false;
    const size_t id_begin = i;
    while (i < n && !blank(line[i]))
        ++i;
    id = line.substr(id_begin, i - id_begin);
    while (i < n && blank(line[i]))
        ++i;
    // Trailing blanks are gone already, so any blank left in codes lies between codes; the caller
    // uses that to word its fault. A line with an ID alone gives empty codes and still returns
    // true.
    codes = line.substr(i, n - i);
    return true;
}

// Codes of the first row of the text: the SNP count of the file.
size_t first_row_snps(std::string_view text)
{
    BlockLines lines(text);
    std::string_view line, id, codes;
    while (lines.next(line))
        if (split_line(line, id, codes))
            return codes.size();
    return 0;
}

// Converts the codes into out; gives the position of the first unknown code, or npos.
size_t convert_codes(std::string_view codes, uint8_t *out)
{
    unsigned bad = 0;
    for (size_t k = 0; k < codes.size(); ++k) {
        // Characters below '0' wrap round to large values, so '/' becomes 255 and one test against
        // 2 catches both sides of the range.
        const uint8_t v = static_cast<uint8_t>(codes[k] - '0');
        out[k] = v;
        // Faults are gathered without leaving the loop, which keeps the usual case, a row without
        // faults, free of early exits.
        bad |= static_cast<unsigned>(v > 2 && v != GENOTYPE_MISSING);
    }
    if (!bad)
        return std::string_view::npos;
    // Needs no end test: bad is set, so at least one element of out fails the check.
    for (size_t k = 0;; ++k)
        if (out[k] > 2 && out[k] != GENOTYPE_MISSING)
            return k;
}

std::string printable(std::string_view text)
{
    std::string out;
    for (char c : text)
        out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    return out;
}

// What one block yields. Blocks share no BlockRows, so they can be filled at the same time without
// a lock.
struct BlockRows {
    std::vector<int32_t> animal;
    // Counted from the start of the block, not of the file.
    std::vector<long> line;
    std::vector<uint8_t> codes;
    // Lines in the block, blank ones included; the join needs it to number the lines of later
    // blocks.
    long lines = 0;
};

} // namespace

Genotypes parse_genotypes_text(std::string_view text, const std::string &name, const AnimalResolver &resolve,
                               size_t expected_snps, parallel::ThreadPool *pool, size_t block_bytes)
{
    text = without_byte_order_mark(text);
    // Fixed before the blocks are parsed, so that each of them checks its rows against the same
    // count. A text with only blank lines gives 0 here and ends at the "no genotypes" error below.
    const size_t snps = expected_snps ? expected_snps : first_row_snps(text);
    const std::vector<std::string_view> blocks = line_blocks(text, block_bytes);
    std::vector<BlockRows> parsed(blocks.size());
    parse_blocks(blocks, name, pool, [&](size_t b, BlockLines &reader) {
        BlockRows &rows = parsed[b];
        std::string_view line, id, codes;
        while (reader.next(line)) {
            if (!split_line(line, id, codes))
                continue;
            if (codes.empty())
                reader.fail("expected an animal ID and its genotype codes, found only '" + printable(id) + "'");
            if (codes.size() != snps) {
                const bool split = std::find_if(codes.begin(), codes.end(), blank) != codes.end();
                reader.fail(split ? "genotype codes must follow each other without blanks"
                                  : "expected " + std::to_string(snps) + " genotype codes, found " +
                                        std::to_string(codes.size()));
            }
            // With a pool, resolve may be called from several threads at once, so it must not
            // change shared state without a lock.
            const int32_t animal = resolve(id);
            if (animal < 0)
                reader.fail("animal '" + printable(id) + "' is not in the pedigree");
            const size_t at = rows.codes.size();
            rows.codes.resize(at + snps);
            if (const size_t k = convert_codes(codes, rows.codes.data() + at); k != std::string_view::npos)
                reader.fail("unknown genotype code '" + printable(codes.substr(k, 1)) + "' at SNP " +
                            std::to_string(k + 1) + " (codes are 0, 1, 2, and 5 for a missing call)");
            rows.animal.push_back(animal);
            rows.line.push_back(reader.line_number());
        }
        // Taken after the last line is read, so blank lines at the end of the block count too.
        rows.lines = reader.line_number();
    });
    Genotypes g;
    g.snps = snps;
    size_t total = 0;
    for (const BlockRows &rows : parsed)
        total += rows.animal.size();
    if (total == 0)
        throw SolverError(name + ": no genotypes");
    g.animal.reserve(total);
    g.line.reserve(total);
    g.codes.resize(total * snps);
    long before = 0;
    size_t row = 0;
    for (BlockRows &rows : parsed) {
        std::copy(rows.codes.begin(), rows.codes.end(), g.codes.begin() + static_cast<std::ptrdiff_t>(row * snps));
        for (size_t k = 0; k < rows.animal.size(); ++k) {
            g.animal.push_back(rows.animal[k]);
            g.line.push_back(before + rows.line[k]);
        }
        row += rows.animal.size();
        before += rows.lines;
        // Frees the block's arrays as soon as they are copied, so the parsed rows are not all held
        // twice until the end.
        rows = {};
    }
    std::vector<size_t> order(total);
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return g.animal[a] < g.animal[b]; });
    for (size_t k = 1; k < total; ++k)
        if (g.animal[order[k]] == g.animal[order[k - 1]])
            throw_line_fault(name, g.line[order[k]],
                             "the animal of this line is genotyped already on line " +
                                 std::to_string(g.line[order[k - 1]]));
    return g;
}

Genotypes read_genotypes(const std::string &path, const AnimalResolver &resolve, size_t expected_snps,
                         parallel::ThreadPool *pool)
{
    // Must live until parsing ends, as the parser works on views into its text. The result holds
    // copies, so the file can go on return.
    const TextFile file(path, "genotype file");
    return parse_genotypes_text(file.text(), path, resolve, expected_snps, pool);
}

AnimalResolver pedigree_number_resolver(const std::vector<char> &listed)
{
    // Holds a reference to listed, not a copy: the vector must outlive the resolver.
    return [&listed](std::string_view id) -> int32_t {
        int64_t v = 0;
        // The range tests come before the lookup, so listed is never read out of bounds. Element 0
        // stands for no animal: with a size of 11, the numbers 1 to 10 can resolve.
        if (!parse_int(id, v) || v < 1 || v >= static_cast<int64_t>(listed.size()) || !listed[static_cast<size_t>(v)])
            return -1;
        return static_cast<int32_t>(v);
    };
}

SnpMap parse_snp_map_text(std::string_view text, const std::string &name)
{
    SnpMap map;
    BlockLines lines(without_byte_order_mark(text));
    std::string_view line;
    std::vector<std::string_view> fields;
    while (lines.next(line)) {
        split_whitespace(line, fields);
        if (fields.empty())
            continue;
        if (fields.size() != 3)
            throw_line_fault(name, lines.line_number(),
                             "expected SNP name, chromosome and position, found " + std::to_string(fields.size()) +
                                 " field(s)");
        int64_t position = 0;
        if (!parse_int(fields[2], position) || position < 0)
            throw_line_fault(name, lines.line_number(), "'" + std::string(fields[2]) + "' is not a position");
        // The fields are views into the text, so the names are copied into strings. The three
        // arrays grow together, which lets size() go by the names alone.
        map.name.emplace_back(fields[0]);
        map.chromosome.emplace_back(fields[1]);
        map.position.push_back(position);
    }
    if (map.size() == 0)
        throw SolverError(name + ": no SNPs");
    return map;
}

SnpMap read_snp_map(const std::string &path)
{
    const TextFile file(path, "SNP map");
    return parse_snp_map_text(file.text(), path);
}

} // namespace quellin::solver
