/*
 * Turns the text of a data file into a DataSet of observations grouped into records. Blocks of
 * lines are parsed independently, each with its own code tables, then joined so that the numbering
 * does not depend on how the text was cut. The joined lines are grouped into records, and a final
 * pass drops missing values, numbers the fixed levels per trait and removes identity levels left
 * without observations. Missing values stay in the raw lines until after grouping, because they
 * take part in pairing the traits.
 */
#include "solver/data_set.h"

#include "solver/solver_error.h"
#include "solver/text_fields.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace quellin::solver {

namespace {

// Numbers distinct texts 0, 1, 2, ... in the order they are first seen; the text of number k is
// `codes_[k]`.
class CodeTable {
public:
    int32_t intern(std::string_view text)
    {
        auto it = index_.find(text);
        if (it != index_.end())
            return it->second;
        int32_t k = static_cast<int32_t>(codes_.size());
        codes_.emplace_back(text);
        // The index holds its own copy of the text, so it stays valid when `codes_` grows and
        // moves its strings.
        index_.emplace(codes_.back(), k);
        return k;
    }
    // Moves the texts out but leaves the index as it was, so the table is finished after this
    // call; `size()` has to be read before it.
    std::vector<std::string> take() { return std::move(codes_); }
    const std::vector<std::string> &codes() const { return codes_; }
    size_t size() const { return codes_.size(); }

private:
    struct TextHash {
        using is_transparent = void;
        // Lookup by view needs both this transparent hash and `std::equal_to<>`; with either one
        // missing, `find` would need a std::string.
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // Looked up by view: no string is made for a code already seen.
    std::unordered_map<std::string, int32_t, TextHash, std::equal_to<>> index_;
    std::vector<std::string> codes_;
};

// The data file as read, one entry per line, before grouping into records.
struct RawLines {
    std::vector<int8_t> trait;       // 0-based
    std::vector<double> value;       // NaN: missing
    std::vector<int32_t> fixed_code; // [line * nf + f]
    // [line * nr + r]: animal number minus 1 for an NRM effect, code number for an identity
    // effect.
    std::vector<int32_t> random_level;
};

// Field positions looked up once for the whole file. A trait position of -1 means there is no
// trait column, and each line then counts as trait index 0.
struct Columns {
    int response = -1;
    int trait = -1;
    std::vector<int> fixed;
    std::vector<int> random;

    explicit Columns(const ModelDefinition &definition)
    {
        response = definition.field_index(definition.response_field);
        trait = definition.trait_field.empty() ? -1 : definition.field_index(definition.trait_field);
        for (auto &f : definition.fixed)
            fixed.push_back(definition.field_index(f.field));
        for (auto &r : definition.random)
            random.push_back(definition.field_index(r.field));
    }
};

// One block of lines with its own code tables: codes are numbered in the order the block
// first sees them, and the blocks' tables are joined in file order afterwards, which gives
// the numbering a reading from the top would give.
class BlockParser {
public:
    // Keeps references only: the definition, the pedigree and the columns must outlive the parser.
    BlockParser(const ModelDefinition &definition, const Pedigree &ped, const Columns &columns)
        : fixed_tables_(columns.fixed.size()), random_tables_(columns.random.size()), definition_(definition),
          ped_(ped), columns_(columns)
    {
    }

    void read(BlockLines &reader)
    {
        std::string_view line;
        const size_t nf = definition_.fields.size();
        while (reader.next(line)) {
            split_whitespace(line, fields_);
            if (fields_.empty())
                continue;
            // With three fields expected, "12", two blanks and "5.1" split on whitespace into two
            // fields; split at each single blank they become "12", an empty field and "5.1". Lines
            // with the right count at the first try never reach this second split.
            if (fields_.size() != nf) {
                // Single blanks keep empty fields (an empty class code) in place.
                split_single_blank(line, fields_);
                if (fields_.size() != nf) {
                    // Splits on whitespace again so that the message gives that count and not the
                    // number of single blanks.
                    split_whitespace(line, fields_);
                    reader.fail("expected " + std::to_string(nf) + " fields, found " + std::to_string(fields_.size()));
                }
            }
            // Blank lines were skipped above and are not in this count.
            ++lines;
            parse_line(reader);
        }
    }

    RawLines raw;
    long lines = 0;
    std::vector<CodeTable> fixed_tables_;
    std::vector<CodeTable> random_tables_;

private:
    // Refuses an empty field. Fixed-effect codes are read without it, so an empty class code is a
    // code like any other.
    std::string_view field(BlockLines &reader, int col, const char *what)
    {
        std::string_view f = fields_[static_cast<size_t>(col)];
        if (f.empty())
            reader.fail(std::string("empty ") + what + " field '" + definition_.fields[static_cast<size_t>(col)] + "'");
        return f;
    }

    // Adds one trait, one value, one code per fixed effect and one level per random effect. Line i
    // is later found by these strides alone, so each line has to add the full set, also when its
    // value is missing.
    void parse_line(BlockLines &reader)
    {
        int8_t t = 0;
        if (columns_.trait >= 0) {
            int64_t number = 0;
            std::string_view f = field(reader, columns_.trait, "trait number");
            if (!parse_int(f, number))
                reader.fail("trait number '" + std::string(f) + "' is not a whole number");
            // Checked before the narrowing to int8_t, which could otherwise turn a large number
            // into a valid-looking trait.
            if (number < 1 || number > definition_.trait_count())
                reader.fail("trait number " + std::string(f) + " is out of range (traits 1 to " +
                            std::to_string(definition_.trait_count()) + ")");
            t = static_cast<int8_t>(number - 1);
        }
        std::string_view vf = field(reader, columns_.response, "response");
        double v = 0;
        if (!parse_double(vf, v))
            reader.fail("value '" + std::string(vf) + "' of field '" + definition_.response_field + "' is not a number");
        // Compared as numbers, so any spelling of the code that parses to the same double counts
        // as missing. From here on NaN is the only mark.
        if (v == definition_.missing_code)
            v = std::numeric_limits<double>::quiet_NaN();
        raw.trait.push_back(t);
        raw.value.push_back(v);
        for (size_t f = 0; f < columns_.fixed.size(); ++f)
            raw.fixed_code.push_back(fixed_tables_[f].intern(fields_[static_cast<size_t>(columns_.fixed[f])]));
        for (size_t r = 0; r < columns_.random.size(); ++r) {
            std::string_view code = field(reader, columns_.random[r], "random effect");
            if (definition_.random[r].kind == RandomKind::Identity) {
                raw.random_level.push_back(random_tables_[r].intern(code));
                continue;
            }
            // Animals are numbered from 1 in the file and from 0 in the level arrays: animal 1
            // becomes level 0, and animal `ped_.n` the last level.
            int64_t animal = 0;
            if (!parse_int(code, animal) || animal < 1)
                reader.fail("'" + std::string(code) + "' in field '" + definition_.random[r].field + "' is not an animal number");
            if (animal > ped_.n)
                reader.fail("animal " + std::string(code) + " is not in the pedigree");
            raw.random_level.push_back(static_cast<int32_t>(animal - 1));
        }
    }

    const ModelDefinition &definition_;
    const Pedigree &ped_;
    const Columns &columns_;
    std::vector<std::string_view> fields_;
};

// Parses the blocks side by side, then joins their code tables and lines in file order.
RawLines read_raw_lines(std::string_view text, const std::string &name, const ModelDefinition &definition,
                        const Pedigree &ped, parallel::ThreadPool *pool, size_t block_bytes, DataSet &ds)
{
    const std::vector<std::string_view> blocks = line_blocks(text, block_bytes);
    const Columns columns(definition);
    std::vector<std::unique_ptr<BlockParser>> parsers(blocks.size());
    parse_blocks(blocks, name, pool, [&](size_t b, BlockLines &reader) {
        // Each block writes only to its own slot and shares nothing but data that is read, so the
        // blocks need no lock.
        parsers[b] = std::make_unique<BlockParser>(definition, ped, columns);
        parsers[b]->read(reader);
    });

    const size_t nf = columns.fixed.size(), nr = columns.random.size();
    std::vector<CodeTable> fixed_tables(nf), random_tables(nr);
    // [block][effect][local code] -> code of the whole file
    std::vector<std::vector<std::vector<int32_t>>> fixed_map(blocks.size()), random_map(blocks.size());
    std::vector<size_t> first_line(blocks.size() + 1, 0);
    // Has to run serially and in file order, since that order sets the numbers. If block 0 saw A,
    // B and block 1 saw B, C, the file's codes are A = 0, B = 1, C = 2 and the map of block 1 is
    // {1, 2}.
    for (size_t b = 0; b < blocks.size(); ++b) {
        BlockParser &p = *parsers[b];
        fixed_map[b].resize(nf);
        for (size_t f = 0; f < nf; ++f)
            for (const std::string &code : p.fixed_tables_[f].codes())
                fixed_map[b][f].push_back(fixed_tables[f].intern(code));
        random_map[b].resize(nr);
        for (size_t r = 0; r < nr; ++r)
            for (const std::string &code : p.random_tables_[r].codes())
                random_map[b][r].push_back(random_tables[r].intern(code));
        first_line[b + 1] = first_line[b] + p.raw.trait.size();
        ds.lines += p.lines;
    }

    RawLines raw;
    const size_t n = first_line.back();
    raw.trait.resize(n);
    raw.value.resize(n);
    raw.fixed_code.resize(n * nf);
    raw.random_level.resize(n * nr);
    // Copies one block to its place. The target ranges of the blocks do not overlap and the maps
    // are only read by now, so the calls may run side by side in any order.
    auto join = [&](size_t b) {
        RawLines &part = parsers[b]->raw;
        const size_t at = first_line[b], count = part.trait.size();
        std::copy(part.trait.begin(), part.trait.end(), raw.trait.begin() + static_cast<std::ptrdiff_t>(at));
        std::copy(part.value.begin(), part.value.end(), raw.value.begin() + static_cast<std::ptrdiff_t>(at));
        for (size_t i = 0; i < count; ++i) {
            for (size_t f = 0; f < nf; ++f)
                raw.fixed_code[(at + i) * nf + f] = fixed_map[b][f][static_cast<size_t>(part.fixed_code[i * nf + f])];
            for (size_t r = 0; r < nr; ++r) {
                // An NRM level came straight from the animal number and already holds for the
                // whole file; only identity codes go through the map.
                const int32_t level = part.random_level[i * nr + r];
                raw.random_level[(at + i) * nr + r] = definition.random[r].kind == RandomKind::Identity
                                                          ? random_map[b][r][static_cast<size_t>(level)]
                                                          : level;
            }
        }
        // Frees the block's arrays as soon as they are copied, so that the lines are not all held
        // twice until the end.
        parsers[b].reset();
    };
    if (pool)
        pool->run(blocks.size(), join);
    else
        for (size_t b = 0; b < blocks.size(); ++b)
            join(b);

    ds.fixed_codes.clear();
    for (auto &t : fixed_tables)
        ds.fixed_codes.push_back(t.take());
    ds.random_levels.clear();
    ds.random_codes.clear();
    for (size_t r = 0; r < nr; ++r) {
        // An NRM effect has a level for each pedigree animal, with or without data. Its empty code
        // list keeps `random_codes` in step with the effect index.
        if (definition.random[r].kind == RandomKind::Nrm) {
            ds.random_levels.push_back(ped.n);
            ds.random_codes.emplace_back();
        } else {
            ds.random_levels.push_back(static_cast<int32_t>(random_tables[r].size()));
            ds.random_codes.push_back(random_tables[r].take());
        }
    }
    return raw;
}

// Records as consecutive runs of line indices: lines[start[k] .. start[k+1]).
struct RecordLines {
    std::vector<uint32_t> lines;
    // Starts with 0 and gains one entry per closed record, so it is always one longer than the
    // number of records.
    std::vector<uint32_t> start{0};
    void close() { start.push_back(static_cast<uint32_t>(lines.size())); }
};

// Record grouping: within one animal, the k-th line of each trait belongs to record k.
RecordLines group_records(const RawLines &raw, const ModelDefinition &definition)
{
    RecordLines records;
    const size_t nlines = raw.trait.size();
    // Line numbers are stored in 32 bits below.
    if (nlines >= UINT32_MAX)
        throw SolverError("too many data lines for one run");
    records.lines.reserve(nlines);
    records.start.reserve(nlines + 1);
    // Without a trait column each line is a record of its own.
    if (definition.trait_field.empty()) {
        for (size_t i = 0; i < nlines; ++i) {
            records.lines.push_back(static_cast<uint32_t>(i));
            records.close();
        }
        return records;
    }
    if (definition.random.empty())
        throw SolverError("the stacked data form needs a random effect (the animal) to group a record's traits");
    // Lines are grouped by the first NRM effect, or by the first random effect when there is none.
    size_t key_effect = 0;
    for (size_t r = 0; r < definition.random.size(); ++r)
        if (definition.random[r].kind == RandomKind::Nrm) {
            key_effect = r;
            break;
        }
    const size_t nr = definition.random.size();
    auto key = [&](size_t i) { return raw.random_level[i * nr + key_effect]; };
    int32_t max_key = 0;
    for (size_t i = 0; i < nlines; ++i)
        max_key = std::max(max_key, key(i));
    // Counting sort of the lines by key, stable in file order.
    std::vector<uint32_t> start(static_cast<size_t>(max_key) + 2, 0);
    // Counts go one place to the right, so that after the running sum `start[k]` is the first
    // position of key k. Keys 1, 0, 1 give counts {0, 1, 2}, sums {0, 1, 3} and the order 1, 0, 2.
    for (size_t i = 0; i < nlines; ++i)
        ++start[static_cast<size_t>(key(i)) + 1];
    for (size_t k = 1; k < start.size(); ++k)
        start[k] += start[k - 1];
    // `fill` moves forward as lines are placed, while `start` must stay unchanged because it
    // bounds the groups in the loop below.
    std::vector<uint32_t> order(nlines), fill(start.begin(), start.end() - 1);
    for (size_t i = 0; i < nlines; ++i)
        order[fill[static_cast<size_t>(key(i))]++] = static_cast<uint32_t>(i);
    fill = {};
    struct Entry {
        int occurrence;
        int trait;
        uint32_t line;
        // Occurrence first, which brings the lines of one record together; then trait, so that a
        // record's lines are in trait order.
        bool operator<(const Entry &o) const
        {
            return occurrence != o.occurrence ? occurrence < o.occurrence : trait < o.trait;
        }
    };
    std::vector<Entry> group;
    for (size_t k = 0; k + 1 < start.size(); ++k) {
        group.clear();
        int occurrence[MAX_TRAITS] = {};
        // An animal's lines with traits 1, 2, 1 get occurrences 0, 0, 1: the first two form one
        // record and the third another. Lines with a missing value are counted too, so a missing
        // first measurement does not shift the second one into its record.
        for (size_t p = start[k]; p < start[k + 1]; ++p) {
            const uint32_t i = order[p];
            if (raw.trait[i] >= 0)
                group.push_back({occurrence[raw.trait[i]]++, raw.trait[i], i});
        }
        // Groups mostly hold a few lines: insertion sort then (the keys are distinct, so any
        // sort agrees).
        if (group.size() > 16)
            std::sort(group.begin(), group.end());
        else
            for (size_t a = 1; a < group.size(); ++a)
                for (size_t b = a; b > 0 && group[b] < group[b - 1]; --b)
                    std::swap(group[b], group[b - 1]);
        for (size_t g = 0; g < group.size(); ++g) {
            // A change of occurrence ends a record; the last record of the group is closed after
            // the loop.
            if (g > 0 && group[g].occurrence != group[g - 1].occurrence)
                records.close();
            records.lines.push_back(group[g].line);
        }
        if (!group.empty())
            records.close();
    }
    return records;
}

// Codes of identity effects seen only on lines with a missing value have no observation:
// they are left out of the equations and of the solution file.
void drop_unobserved_levels(DataSet &ds, const ModelDefinition &definition)
{
    const size_t nr = static_cast<size_t>(ds.random_count);
    for (size_t r = 0; r < nr; ++r) {
        // NRM levels stay even without observations, since their level is the position in the
        // pedigree.
        if (definition.random[r].kind != RandomKind::Identity)
            continue;
        // -1 means not observed and 0 observed; the marks are then replaced by the new numbers.
        // With codes A, B, C and B unobserved the result is {0, -1, 1}, so the old order is kept.
        std::vector<int32_t> renumber(static_cast<size_t>(ds.random_levels[r]), -1);
        for (size_t obs = 0; obs < ds.observations(); ++obs)
            renumber[static_cast<size_t>(ds.random_level[obs * nr + r])] = 0;
        std::vector<std::string> kept;
        for (size_t level = 0; level < renumber.size(); ++level)
            if (renumber[level] == 0) {
                renumber[level] = static_cast<int32_t>(kept.size());
                kept.push_back(std::move(ds.random_codes[r][level]));
            }
        // No observation can meet a -1 here, as the marks were set from these same observations.
        for (size_t obs = 0; obs < ds.observations(); ++obs) {
            int32_t &level = ds.random_level[obs * nr + r];
            level = renumber[static_cast<size_t>(level)];
        }
        ds.random_levels[r] = static_cast<int32_t>(kept.size());
        ds.random_codes[r] = std::move(kept);
    }
}

} // namespace

// A null pool makes the join run serially. The result holds its own copies of the codes, so the
// text is needed only during the call.
DataSet parse_data_text(std::string_view text, const std::string &name, const ModelDefinition &definition,
                        const Pedigree &ped, parallel::ThreadPool *pool, size_t block_bytes)
{
    DataSet ds;
    ds.traits = definition.trait_count();
    ds.fixed_count = static_cast<int>(definition.fixed.size());
    ds.random_count = static_cast<int>(definition.random.size());
    RawLines raw = read_raw_lines(text, name, definition, ped, pool, block_bytes, ds);

    const size_t nf = definition.fixed.size(), nr = definition.random.size();
    const size_t q = static_cast<size_t>(ds.traits);
    std::vector<std::vector<std::vector<int32_t>>> level_of(nf); // [f][t][code] -> level
    ds.fixed_levels.assign(nf, std::vector<int32_t>(q, 0));
    ds.fixed_level_code.assign(nf, std::vector<std::vector<int32_t>>(q));
    for (size_t f = 0; f < nf; ++f)
        level_of[f].assign(q, std::vector<int32_t>(ds.fixed_codes[f].size(), -1));

    for (size_t i = 0; i < raw.trait.size(); ++i)
        if (std::isnan(raw.value[i]))
            ++ds.missing_values;
    const RecordLines records = group_records(raw, definition);
    const size_t nlines = raw.trait.size();
    ds.y.reserve(nlines);
    ds.trait.reserve(nlines);
    ds.fixed_level.reserve(nlines * nf);
    ds.random_level.reserve(nlines * nr);
    ds.record_start.reserve(records.start.size());
    ds.record_pattern.reserve(records.start.size());
    // Builds the observation arrays record by record. They therefore follow record order, which
    // can differ from file order when there is a trait column.
    for (size_t k = 0; k + 1 < records.start.size(); ++k) {
        uint8_t pattern = 0;
        for (size_t p = records.start[k]; p < records.start[k + 1]; ++p) {
            size_t i = records.lines[p];
            if (std::isnan(raw.value[i]))
                continue;
            size_t t = static_cast<size_t>(raw.trait[i]);
            // The start is written at the first value present, so a record whose values are all
            // missing leaves neither a start nor a pattern, and the two arrays stay in step.
            if (pattern == 0)
                ds.record_start.push_back(static_cast<int64_t>(ds.y.size()));
            // One bit per trait index: traits at index 0 and 2 give 5. The byte has room for eight
            // traits.
            pattern = static_cast<uint8_t>(pattern | (1u << t));
            ds.y.push_back(raw.value[i]);
            ds.trait.push_back(static_cast<uint8_t>(t));
            for (size_t f = 0; f < nf; ++f) {
                // The -1 fills the place of an effect not fitted for this trait, so that each
                // observation keeps exactly `nf` entries.
                if (!definition.fitted_in(definition.fixed[f], static_cast<int>(t))) {
                    ds.fixed_level.push_back(-1);
                    continue;
                }
                int32_t code = raw.fixed_code[i * nf + f];
                // A reference, so that a new level is stored in the table for later observations
                // of the same code.
                int32_t &level = level_of[f][t][static_cast<size_t>(code)];
                if (level < 0) {
                    // Levels are numbered separately for each trait, by first observation. A code
                    // found only on lines with missing values never gets a level, and so no
                    // equation.
                    level = ds.fixed_levels[f][t]++;
                    ds.fixed_level_code[f][t].push_back(code);
                }
                ds.fixed_level.push_back(level);
            }
            for (size_t r = 0; r < nr; ++r)
                ds.random_level.push_back(raw.random_level[i * nr + r]);
        }
        if (pattern != 0)
            ds.record_pattern.push_back(pattern);
    }
    // Closing entry: record k covers observations `record_start[k]` up to `record_start[k + 1]`,
    // the last record included.
    ds.record_start.push_back(static_cast<int64_t>(ds.y.size()));
    // Must come last, since it judges the levels by the finished observations.
    drop_unobserved_levels(ds, definition);
    return ds;
}

// Fixed levels are counted trait by trait, while each random level has an equation for all traits.
// Two traits with 10 and 8 fixed levels and 100 animals give 18 + 200 = 218.
size_t DataSet::equations() const
{
    size_t n = 0;
    for (const auto &levels : fixed_levels)
        for (int32_t l : levels)
            n += static_cast<size_t>(l);
    for (int32_t l : random_levels)
        n += static_cast<size_t>(l) * static_cast<size_t>(traits);
    return n;
}

// The parsing functions do not make this check themselves. It looks first for a data set with no
// observations, then for a single trait without any, so that the message names the wider cause.
void require_observations(const DataSet &data, const ModelDefinition &definition, const std::string &name)
{
    if (data.observations() == 0)
        throw SolverError(name + ": no observations (" + std::to_string(data.lines) + " data lines, " +
                          std::to_string(data.missing_values) + " missing values): nothing to solve");
    std::vector<size_t> count(static_cast<size_t>(data.traits), 0);
    for (uint8_t t : data.trait)
        ++count[t];
    for (size_t t = 0; t < count.size(); ++t)
        if (count[t] == 0)
            throw SolverError(name + ": no observations of trait " + std::to_string(definition.traits[t].number) +
                              " (" + definition.traits[t].name + ") that the model names: nothing to estimate it from");
}

DataSet parse_data(std::istream &in, const std::string &name, const ModelDefinition &definition, const Pedigree &ped)
{
    // The text read from the stream is a temporary that lives until the call has returned, long
    // enough for the views into it.
    return parse_data_text(read_text_stream(in), name, definition, ped);
}

DataSet read_data(const std::string &path, const ModelDefinition &definition, const Pedigree &ped,
                  parallel::ThreadPool *pool)
{
    // `file` has to stay in scope while its text is parsed, as the parser works on views.
    const TextFile file(path, "data file");
    std::string_view text = file.text();
    return parse_data_text(text, path, definition, ped, pool);
}

} // namespace quellin::solver
