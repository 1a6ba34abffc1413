#include "evaluation/sol_merge_readers.h"

#include "core/atomic_file.h"
#include "core/column_convert.h"
#include "core/csv_reader.h"
#include "core/text_arena.h"
#include "core/text_codec.h"

#include <cmath>
#include <limits>

namespace quellin {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// WOMBAT and the pedigree writer write UTF-8; stray bytes become U+FFFD rather than
// stopping the merge.
std::string decoded(std::string bytes)
{
    if (is_valid_utf8(bytes))
        return bytes;
    const QByteArray fixed = QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size())).toUtf8();
    return std::string(fixed.constData(), static_cast<std::size_t>(fixed.size()));
}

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
    if (!t.empty() && (t.front() == '-' || t.front() == '+'))
        t.remove_prefix(1);
    return t.size() == 3 && (t[0] | 0x20) == 'n' && (t[1] | 0x20) == 'a' && (t[2] | 0x20) == 'n';
}

// A number field; "nan" (as printed for a diverged solution) is a missing value.
double number_field(std::string_view field, const QString &source, std::size_t line)
{
    if (const auto v = parse_number(field))
        return *v;
    if (is_nan_text(field))
        return NaN;
    throw FileError(source.toStdString() + ": line " + std::to_string(line) + ": '" + std::string(field)
                    + "' is not a number");
}

} // namespace

const std::vector<SolutionRun> &solution_runs()
{
    static const std::vector<SolutionRun> runs{
        {"wombat_p", {"bf_bv", "D90_bv", "loin_bv"}, "sol_p.dat"},
        {"wombat_r_rep", {"nba_bv"}, "sol_r.dat"},
        {"wombat_std_rep", {"std_bv"}, "sol_std.dat"},
    };
    return runs;
}

std::optional<std::size_t> trait_index(const SolutionRun &run, double trait_number)
{
    if (!std::isfinite(trait_number))
        return std::nullopt;
    const double t = std::trunc(trait_number);
    if (t < 1 || t > static_cast<double>(run.trait_names.size()))
        return std::nullopt;
    return static_cast<std::size_t>(t) - 1;
}

const std::vector<std::string> &bv_names()
{
    static const std::vector<std::string> names{"bf_bv", "D90_bv", "loin_bv", "nba_bv", "std_bv"};
    return names;
}

Table empty_solution_table()
{
    Table t;
    t.add_column(Column(std::string("animal_renum"), ColumnKind::Number));
    t.add_column(Column(std::string("Tr"), ColumnKind::Text));
    t.add_column(Column(std::string("Solution"), ColumnKind::Number));
    t.add_column(Column(std::string("icoef"), ColumnKind::Number));
    return t;
}

Table read_solution_bytes(std::string bytes, const SolutionRun &run, const QString &source_name)
{
    const std::string text = decoded(std::move(bytes));
    const std::string_view body = strip_bom(text);
    if (body.empty())
        throw FileError(source_name.toStdString() + ": the file is empty");

    // The trait column points into one small arena holding the run's names.
    auto names = std::make_shared<StringArena>();
    std::vector<Column::Span> name_spans;
    for (const char *name : run.trait_names) {
        const std::string_view n(name);
        name_spans.push_back({static_cast<std::uint32_t>(names->append(n)), static_cast<std::uint32_t>(n.size())});
    }
    const std::size_t lines_hint = static_cast<std::size_t>(count_byte(body, '\n')) + 1;
    Column::NumberVector renum, solution, icoef;
    Column::SpanVector trait;
    for (auto *v : {&renum, &solution, &icoef})
        v->reserve(lines_hint);
    trait.reserve(lines_hint);
    bool data_line = false;
    std::string_view fields[5];
    for_each_line(body, [&](std::string_view line, std::size_t number) {
        if (number == 1)
            return true; // header
        const std::size_t n = split_fields(line, fields, 5);
        data_line = data_line || n > 0;
        if (n < 5)
            return true;
        renum.push_back(number_field(fields[1], source_name, number));
        const auto t = trait_index(run, number_field(fields[2], source_name, number));
        trait.push_back(t ? name_spans[*t] : Column::Span{0, Column::MISSING_LENGTH});
        solution.push_back(number_field(fields[3], source_name, number));
        icoef.push_back(number_field(fields[4], source_name, number));
        return true;
    });
    if (!data_line)
        throw FileError(source_name.toStdString() + ": no data line after the header");

    Table t;
    t.add_column(Column::from_number_vector("animal_renum", std::move(renum)));
    t.add_column(Column::from_spans("Tr", std::move(names), std::move(trait)));
    t.add_column(Column::from_number_vector("Solution", std::move(solution)));
    t.add_column(Column::from_number_vector("icoef", std::move(icoef)));
    return t;
}

Table read_solution_file(const QString &path, const SolutionRun &run)
{
    return read_solution_bytes(read_file_bytes(path), run, path);
}

Table read_icoef_bytes(std::string bytes, const QString &source_name)
{
    const std::string text = decoded(std::move(bytes));
    Column::NumberVector renum;
    Column ids(std::string("animal"), ColumnKind::Text);
    std::string_view fields[6];
    for_each_line(strip_bom(text), [&](std::string_view line, std::size_t number) {
        if (split_fields(line, fields, 6) < 6)
            return true;
        renum.push_back(number_field(fields[0], source_name, number));
        ids.append_text(fields[5]);
        return true;
    });
    Table t;
    t.add_column(Column::from_number_vector("animal_renum", std::move(renum)));
    t.add_column(std::move(ids));
    return t;
}

Table read_icoef_file(const QString &path)
{
    return read_icoef_bytes(read_file_bytes(path), path);
}

Table pick_columns(const Table &table, const std::vector<std::size_t> &positions,
                   const std::vector<std::string> &names)
{
    Table out = table.select(positions);
    for (std::size_t i = 0; i < names.size(); ++i)
        out.column(i).set_name(names[i]);
    return out;
}

} // namespace quellin
