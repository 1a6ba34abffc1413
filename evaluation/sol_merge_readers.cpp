/*
 * Reads WOMBAT solution files and ped.icoef into tables, and picks named columns out of input
 * CSVs. The file and byte entry points of a format share one text parser: it cuts the text into
 * blocks of whole lines, parses them as separate tasks and joins the results in file order, so
 * rows keep the order of the file. Text cells are spans into an arena that the finished column
 * keeps alive, never into the input text. A field that is not a number throws FileError inside a
 * block, and the exception surfaces when the futures are collected.
 */
#include "evaluation/sol_merge_readers.h"

#include "core/atomic_file.h"
#include "core/column_convert.h"
#include "core/csv_reader.h"
#include "core/text_arena.h"
#include "core/text_codec.h"
#include "parallel/thread_count.h"
#include "parallel/run_threads.h"


#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>

namespace quellin {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// WOMBAT and the pedigree writer write UTF-8; stray bytes become U+FFFD rather than
// stopping the merge. CR alone ends lines like LF.
std::string decoded(std::string bytes)
{
    lone_cr_to_lf(bytes);
    if (is_valid_utf8(bytes))
        return bytes;
    const QByteArray fixed = QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size())).toUtf8();
    return std::string(fixed.constData(), static_cast<std::size_t>(fixed.size()));
}

// A file's bytes, mapped when they can be read as they are (UTF-8 without CR), so a
// large solution file is neither copied nor zero-filled first; otherwise read and
// decoded.
class InputText {
public:
    // After construction text_ views either the mapping, which lasts only as long as file_, or
    // owned_. Both are members, so a view from text() must not outlive this object.
    explicit InputText(const QString &path) : file_(path)
    {
        // An empty file cannot be mapped. That case, a failed open and a failed map all fall
        // through to read_file_bytes below.
        if (file_.open(QIODevice::ReadOnly) && file_.size() > 0) {
            if (uchar *p = file_.map(0, file_.size())) {
                const std::string_view mapped(reinterpret_cast<const char *>(p), static_cast<std::size_t>(file_.size()));
                // A CR rules the mapping out because lines are cut at LF only: "1 2\r3 4" would
                // otherwise be taken as one line of four fields.
                if (std::memchr(mapped.data(), '\r', mapped.size()) == nullptr && is_valid_utf8(mapped)) {
                    text_ = mapped;
                    return;
                }
            }
        }
        owned_ = decoded(read_file_bytes(path));
        // The view is taken only after owned_ has its final content; changing owned_ later would
        // leave it dangling.
        text_ = owned_;
    }
    std::string_view text() const { return text_; }

private:
    QFile file_;
    std::string owned_;
    std::string_view text_;
};

// Spelled out because std::isspace depends on the locale and is undefined for negative char
// values, which UTF-8 bytes can be.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Splits one line on runs of white space, keeping at most `max_fields` fields.
std::size_t split_fields(std::string_view line, std::string_view *fields, std::size_t max_fields)
{
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < line.size() && n < max_fields) {
        while (i < line.size() && is_space(line[i]))
            ++i;
        if (i == line.size())
            break;
        const std::size_t start = i;
        while (i < line.size() && !is_space(line[i]))
            ++i;
        // Fields are views into the line and nothing is copied. Scanning stops at max_fields, so
        // with a limit of 5 the line "a b c d e f" gives five fields and "f" is ignored. A result
        // below the limit means that the line is short.
        fields[n++] = line.substr(start, i - start);
    }
    return n;
}

// Calls `fn(line, line_number)` for every line; returns false to stop.
template <typename Fn>
void for_each_line(std::string_view text, Fn fn)
{
    std::size_t number = 0;
    std::size_t pos = 0;
    // A final LF opens no further line: "a\nb\n" gives two calls, numbered 1 and 2. Empty lines in
    // between are passed on and counted, which keeps the numbers in error messages right.
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        if (!fn(text.substr(pos, end - pos), ++number))
            return;
        pos = end + 1;
    }
}

bool is_nan_text(std::string_view t)
{
    // One sign is dropped, so "-nan" and "+NaN" match, while a longer form such as "nan(ind)" does
    // not.
    if (!t.empty() && (t.front() == '-' || t.front() == '+'))
        t.remove_prefix(1);
    return t.size() == 3 && (t[0] | 0x20) == 'n' && (t[1] | 0x20) == 'a' && (t[2] | 0x20) == 'n';
}

// A number field; "nan" (as printed for a diverged solution) is a missing value.
double number_field(std::string_view field, const QString &source, std::size_t line)
{
    // Ordinary numbers are tried first. A field such as "12x" passes neither test and ends the
    // whole read with the line it stands on.
    if (const auto v = parse_number(field))
        return *v;
    if (is_nan_text(field))
        return NaN;
    throw FileError(source.toStdString() + ": line " + std::to_string(line) + ": '" + std::string(field)
                    + "' is not a number");
}

constexpr std::size_t BLOCK_BYTES = std::size_t{4} << 20;

// Splits text into up to one block per thread, each ending after a line end.
std::vector<std::string_view> line_blocks(std::string_view text)
{
    // The second argument is the number of full 4 MiB pieces in the text, so 10 MiB passes 2 and
    // anything under 4 MiB passes 0.
    const auto count = static_cast<std::size_t>(parallel::thread_count(0, text.size() / BLOCK_BYTES));
    std::vector<std::string_view> blocks;
    std::size_t start = 0;
    for (std::size_t b = 1; b <= count && start < text.size(); ++b) {
        std::size_t end = text.size();
        if (b < count) {
            // The search starts at the even share or at the end of the previous block, whichever
            // is later. With 100 bytes and four blocks the first search starts at byte 25; an LF
            // at 30 makes the block bytes 0 to 30. A line that runs past several shares leaves
            // fewer blocks, but they are never empty and cover the text without gaps.
            end = text.find('\n', std::max(start, text.size() * b / count));
            end = end == std::string_view::npos ? text.size() : end + 1;
        }
        blocks.push_back(text.substr(start, end - start));
        start = end;
    }
    return blocks;
}

// The four vectors grow together, so one index is the same row in each. Trait spans point into the
// arena shared by all blocks and can be joined without shifting their offsets.
struct SolutionBlock {
    Column::NumberVector renum, solution, icoef;
    Column::SpanVector trait;
    bool data_line = false; // a line that is not blank
};

SolutionBlock parse_block(std::string_view text, std::size_t first_line, const SolutionRun &run,
                          const std::vector<Column::Span> &name_spans, const QString &source)
{
    SolutionBlock b;
    // One more than the LF count covers a last line without LF. Skipped lines make this an upper
    // bound, so the vectors do not regrow while parsing.
    const std::size_t lines = count_byte(text, '\n') + 1;
    for (auto *v : {&b.renum, &b.solution, &b.icoef})
        v->reserve(lines);
    b.trait.reserve(lines);
    std::string_view fields[5];
    for_each_line(text, [&](std::string_view line, std::size_t n) {
        const std::size_t number = first_line + n - 1;
        const std::size_t count = split_fields(line, fields, 5);
        // Short lines count as data too. A file of nothing but short lines gives a table without
        // rows, while one of nothing but blank lines is refused by the caller.
        b.data_line = b.data_line || count > 0;
        if (count < 5)
            return true;
        b.renum.push_back(number_field(fields[1], source, number));
        // An unknown or missing trait number still gets an entry, marked missing. Leaving it out
        // would shift the trait column against the other three.
        const auto t = trait_index(run, number_field(fields[2], source, number));
        b.trait.push_back(t ? name_spans[*t] : Column::Span{0, Column::MISSING_LENGTH});
        b.solution.push_back(number_field(fields[3], source, number));
        b.icoef.push_back(number_field(fields[4], source, number));
        return true;
    });
    return b;
}

SolutionBlock join_blocks(std::vector<SolutionBlock> blocks)
{
    // A single block is moved out whole. Without blocks, as for a file of only a header, the
    // result below is empty with data_line false, and the caller turns that into an error.
    if (blocks.size() == 1)
        return std::move(blocks.front());
    SolutionBlock all;
    std::size_t rows = 0;
    for (const auto &b : blocks)
        rows += b.renum.size();
    for (auto *v : {&all.renum, &all.solution, &all.icoef})
        v->reserve(rows);
    all.trait.reserve(rows);
    for (const auto &b : blocks) {
        all.renum.insert(all.renum.end(), b.renum.begin(), b.renum.end());
        all.solution.insert(all.solution.end(), b.solution.begin(), b.solution.end());
        all.icoef.insert(all.icoef.end(), b.icoef.begin(), b.icoef.end());
        all.trait.insert(all.trait.end(), b.trait.begin(), b.trait.end());
        all.data_line = all.data_line || b.data_line;
    }
    return all;
}

} // namespace

const std::vector<SolutionRun> &solution_runs()
{
    // A name's place in its list fixes its trait number: "D90_bv" is second and so belongs to
    // trait 2 of wombat_p. Reordering a list would relabel solutions.
    static const std::vector<SolutionRun> runs{
        {"wombat_p", {"bf_bv", "D90_bv", "loin_bv"}, "sol_p.dat"},
        {"wombat_r_rep", {"nba_bv"}, "sol_r.dat"},
        {"wombat_std_rep", {"std_bv"}, "sol_std.dat"},
    };
    return runs;
}

std::optional<std::size_t> trait_index(const SolutionRun &run, double trait_number)
{
    // NaN and infinity have to go first, since converting them to an integer is undefined.
    if (!std::isfinite(trait_number))
        return std::nullopt;
    const double t = std::trunc(trait_number);
    // The range is tested while the value is still a double, so a huge number cannot overflow the
    // conversion. With three names, 1.9 becomes 1 and gives position 0, while 0.5 and 4 give
    // nothing.
    if (t < 1 || t > static_cast<double>(run.trait_names.size()))
        return std::nullopt;
    return static_cast<std::size_t>(t) - 1;
}

const std::vector<std::string> &bv_names()
{
    // These are the trait names of solution_runs in run order, written out a second time; a trait
    // added there needs its name here as well.
    static const std::vector<std::string> names{"bf_bv", "D90_bv", "loin_bv", "nba_bv", "std_bv"};
    return names;
}

Table empty_solution_table()
{
    // Names, kinds and order must match the table built in read_solution_text, as this one stands
    // in for it when there are no rows.
    Table t;
    t.add_column(Column(std::string("animal_renum"), ColumnKind::Number));
    t.add_column(Column(std::string("Tr"), ColumnKind::Text));
    t.add_column(Column(std::string("Solution"), ColumnKind::Number));
    t.add_column(Column(std::string("icoef"), ColumnKind::Number));
    return t;
}

namespace {

Table read_solution_text(std::string_view text, const SolutionRun &run, const QString &source_name)
{
    // The mark is stripped before the emptiness test, so a file holding only a byte order mark
    // counts as empty.
    const std::string_view body = strip_bom(text);
    if (body.empty())
        throw FileError(source_name.toStdString() + ": the file is empty");
    const std::size_t header_end = body.find('\n');
    const std::string_view data =
        header_end == std::string_view::npos ? std::string_view() : body.substr(header_end + 1);

    // The trait column points into one small arena holding the run's names.
    auto names = std::make_shared<StringArena>();
    // Filled completely before the first block starts; the parsing tasks only read it.
    std::vector<Column::Span> name_spans;
    for (const char *name : run.trait_names) {
        const std::string_view n(name);
        name_spans.push_back({static_cast<std::uint32_t>(names->append(n)), static_cast<std::uint32_t>(n.size())});
    }

    // Large files are parsed in blocks of whole lines side by side; the first failing
    // block in file order reports, so the message names the first bad line.
    std::vector<std::future<SolutionBlock>> parts;
    std::size_t line = 2;
    for (const std::string_view block : line_blocks(data)) {
        parts.push_back(parallel::start_if(!parts.empty(), [&, block, line] {
            return parse_block(block, line, run, name_spans, source_name);
        }));
        line += count_byte(block, '\n');
    }
    std::vector<SolutionBlock> blocks;
    for (auto &part : parts)
        blocks.push_back(part.get());
    SolutionBlock all = join_blocks(std::move(blocks));
    if (!all.data_line)
        throw FileError(source_name.toStdString() + ": no data line after the header");

    Table t;
    t.add_column(Column::from_number_vector("animal_renum", std::move(all.renum)));
    t.add_column(Column::from_spans("Tr", std::move(names), std::move(all.trait)));
    t.add_column(Column::from_number_vector("Solution", std::move(all.solution)));
    t.add_column(Column::from_number_vector("icoef", std::move(all.icoef)));
    return t;
}

// Each block collects its own IDs, with offsets counted from 0; read_icoef_text shifts them when
// it joins the blocks.
struct IcoefBlock {
    Column::NumberVector renum;
    std::string ids; // the block's IDs one after another
    Column::SpanVector spans; // into `ids`
};

IcoefBlock parse_icoef_block(std::string_view text, std::size_t first_line, const QString &source)
{
    IcoefBlock b;
    const std::size_t lines = count_byte(text, '\n') + 1;
    b.renum.reserve(lines);
    b.spans.reserve(lines);
    std::string_view fields[6];
    for_each_line(text, [&](std::string_view line, std::size_t n) {
        if (split_fields(line, fields, 6) < 6)
            return true;
        b.renum.push_back(number_field(fields[0], source, first_line + n - 1));
        // The span has to be taken before the ID is appended, because the current size is where
        // the ID will start. With "A1" already held, "B22" gets offset 2 and length 3.
        b.spans.push_back({static_cast<std::uint32_t>(b.ids.size()), static_cast<std::uint32_t>(fields[5].size())});
        b.ids += fields[5];
        return true;
    });
    return b;
}

Table read_icoef_text(std::string_view text, const QString &source_name)
{
    // Blocks of whole lines side by side, as the solution files; the first failing block
    // in file order reports.
    std::vector<std::future<IcoefBlock>> parts;
    // There is no header here, so counting starts at 1. Text without lines gives a table without
    // rows, not an error.
    std::size_t line = 1;
    for (const std::string_view block : line_blocks(strip_bom(text))) {
        parts.push_back(parallel::start_if(!parts.empty(), [&, block, line] { return parse_icoef_block(block, line, source_name); }));
        line += count_byte(block, '\n');
    }
    std::vector<IcoefBlock> blocks;
    for (auto &part : parts)
        blocks.push_back(part.get());
    std::size_t rows = 0, bytes = 0;
    for (const auto &b : blocks) {
        rows += b.renum.size();
        bytes += b.ids.size();
    }
    Column::NumberVector renum;
    Column::SpanVector spans;
    renum.reserve(rows);
    spans.reserve(rows);
    auto ids = std::make_shared<StringArena>();
    ids->reserve(bytes);
    for (const auto &b : blocks) {
        // The block's IDs land at base in the joined arena: with base 500, a span of offset 3 and
        // length 4 becomes offset 503, same length.
        const auto base = static_cast<std::uint32_t>(ids->append(b.ids));
        renum.insert(renum.end(), b.renum.begin(), b.renum.end());
        for (const Column::Span &span : b.spans)
            spans.push_back({base + span.offset, span.length});
    }
    Table t;
    t.add_column(Column::from_number_vector("animal_renum", std::move(renum)));
    t.add_column(Column::from_spans("animal", std::move(ids), std::move(spans)));
    return t;
}

} // namespace

Table read_solution_bytes(std::string bytes, const SolutionRun &run, const QString &source_name)
{
    // The decoded string lives until the call returns. That is long enough, since the table holds
    // its own numbers and arena.
    return read_solution_text(decoded(std::move(bytes)), run, source_name);
}

Table read_solution_file(const QString &path, const SolutionRun &run)
{
    const InputText input(path);
    return read_solution_text(input.text(), run, path);
}

Table read_icoef_bytes(std::string bytes, const QString &source_name)
{
    return read_icoef_text(decoded(std::move(bytes)), source_name);
}

Table read_icoef_file(const QString &path)
{
    const InputText input(path);
    return read_icoef_text(input.text(), path);
}

Table pick_columns(const Table &table, const std::vector<std::size_t> &positions,
                   const std::vector<std::string> &names)
{
    Table out = table.select(positions);
    // names[i] goes to the column from positions[i]. There may be fewer names than positions,
    // which leaves the rest as they were named, but not more.
    for (std::size_t i = 0; i < names.size(); ++i)
        out.column(i).set_name(names[i]);
    return out;
}

Table pick_columns(const CsvColumns &file, const std::vector<std::size_t> &positions,
                   const std::vector<std::string> &names)
{
    Table out;
    // Positions are those of the original CSV, which file.column translates; they are not indexes
    // into file.table.
    for (std::size_t position : positions)
        out.add_column(file.column(position));
    for (std::size_t i = 0; i < names.size(); ++i)
        out.column(i).set_name(names[i]);
    return out;
}

Table pick_columns(CsvColumns &&file, const std::vector<std::size_t> &positions,
                   const std::vector<std::string> &names)
{
    Table out;
    for (std::size_t k = 0; k < positions.size(); ++k) {
        const auto at = std::find(file.positions.begin(), file.positions.end(), positions[k]);
        // A position asked for again later is copied now and moved only at its last use. For
        // positions 3, 5, 3 the first 3 is copied and the second moved; moving first would leave
        // nothing to copy.
        const bool again = std::find(positions.begin() + static_cast<std::ptrdiff_t>(k) + 1, positions.end(),
                                     positions[k]) != positions.end();
        if (at == file.positions.end() || again) {
            out.add_column(file.column(positions[k])); // throws for a position not kept
            continue;
        }
        // The index in file.positions is also the index in file.table: with kept positions 0, 3
        // and 7, position 7 is table column 2.
        out.add_column(std::move(file.table.column(static_cast<std::size_t>(at - file.positions.begin()))));
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        out.column(i).set_name(names[i]);
    return out;
}

} // namespace quellin
