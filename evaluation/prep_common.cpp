#include "evaluation/prep_common.h"

#include "core/column_convert.h"
#include "core/csv_reader.h"
#include "core/number_format.h"
#include "core/text_codec.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>

namespace quellin {

namespace {

bool is_field_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Splits off the next white-space-separated field of `line` starting at `pos`.
std::string_view next_field(std::string_view line, std::size_t &pos)
{
    while (pos < line.size() && is_field_space(line[pos]))
        ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !is_field_space(line[pos]))
        ++pos;
    return line.substr(start, pos - start);
}

} // namespace

PedRcdIndex PedRcdIndex::read(const QString &path) { return from_bytes(read_file_bytes(path), path); }

namespace {

struct RcdEntry {
    std::string_view id;
    double renum;
    std::size_t shard;
};

// The (ID, number) pairs of the lines in text[first, last), which start and end at line starts.
std::vector<RcdEntry> parse_rcd_lines(std::string_view text, std::size_t shards)
{
    std::vector<RcdEntry> entries;
    entries.reserve(count_byte(text, '\n') + 1);
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string_view::npos)
            line_end = text.size();
        const std::string_view line = text.substr(line_start, line_end - line_start);
        line_start = line_end + 1;
        std::size_t pos = 0;
        std::string_view fields[5];
        int count = 0;
        for (; count < 5; ++count) {
            fields[count] = next_field(line, pos);
            if (fields[count].empty())
                break;
        }
        if (count < 5)
            continue;
        const auto number = parse_number(fields[0]);
        entries.push_back({fields[4], number && std::isfinite(*number) ? *number : std::nan(""),
                           std::hash<std::string_view>{}(fields[4]) % shards});
    }
    return entries;
}

// Splits `text` into about `parts` pieces that begin at line starts.
std::vector<std::string_view> split_at_lines(std::string_view text, std::size_t parts)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t p = 1; p <= parts && start < text.size(); ++p) {
        std::size_t end = p == parts ? text.size() : std::max(start, text.size() * p / parts);
        if (end < text.size()) {
            end = text.find('\n', end);
            end = end == std::string_view::npos ? text.size() : end + 1;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end;
    }
    return pieces;
}

} // namespace

PedRcdIndex PedRcdIndex::from_bytes(std::string bytes, const QString &source_name)
{
    if (!is_valid_utf8(bytes)) {
        const QByteArray repaired = QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size())).toUtf8();
        bytes.assign(repaired.constData(), static_cast<std::size_t>(repaired.size()));
    }
    PedRcdIndex index;
    auto owned = std::make_unique<std::string>(std::move(bytes));
    const std::string_view text = strip_bom(*owned);
    const std::size_t threads = prep_threads(text.size() / 64);
    const std::vector<std::string_view> pieces = split_at_lines(text, threads);
    std::vector<std::vector<RcdEntry>> parsed(pieces.size());
    parallel_ranges(pieces.size(), pieces.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t p = first; p < last; ++p)
            parsed[p] = parse_rcd_lines(pieces[p], threads);
    });
    std::size_t total = 0;
    for (const auto &entries : parsed)
        total += entries.size();
    if (total == 0)
        throw FileError(QStringLiteral("%1: no line with five fields").arg(QDir::toNativeSeparators(source_name)).toStdString());
    // Each shard takes its IDs in file order, so the first line of an ID wins.
    index.shards_.resize(threads);
    parallel_ranges(threads, threads, [&](std::size_t first, std::size_t last) {
        for (std::size_t s = first; s < last; ++s) {
            Shard &shard = index.shards_[s];
            shard.reserve(total / threads + total / (4 * threads) + 16);
            for (const auto &entries : parsed)
                for (const RcdEntry &e : entries)
                    if (e.shard == s)
                        shard.emplace(e.id, e.renum);
        }
    });
    index.bytes_ = std::move(owned);
    return index;
}

double PedRcdIndex::renum(std::string_view id) const
{
    const Shard &shard = shard_of(id);
    const auto it = shard.find(id);
    return it == shard.end() ? std::nan("") : it->second;
}

std::vector<double> PedRcdIndex::renum_all(const Column &ids) const
{
    std::vector<double> out(ids.size(), std::nan(""));
    parallel_ranges(ids.size(), prep_threads(ids.size()), [&](std::size_t first, std::size_t last) {
        for (std::size_t r = first; r < last; ++r) {
            if (ids.type_at(r) == CellType::Text)
                out[r] = renum(ids.text(r));
        }
    });
    return out;
}

std::size_t PedRcdIndex::size() const
{
    std::size_t n = 0;
    for (const Shard &shard : shards_)
        n += shard.size();
    return n;
}

void UnmatchedIds::add(std::string_view id)
{
    if (ids_.size() == limit_ && !(id < std::string_view(*ids_.rbegin())))
        return;
    ids_.emplace(id);
    if (ids_.size() > limit_)
        ids_.erase(std::prev(ids_.end()));
}

QString UnmatchedIds::examples() const
{
    QString out = QStringLiteral("[");
    bool first = true;
    for (const std::string &id : ids_) {
        if (!first)
            out += QStringLiteral(", ");
        first = false;
        out += QLatin1Char('\'') + QString::fromStdString(id) + QLatin1Char('\'');
    }
    return out + QLatin1Char(']');
}

void append_trait_value(std::string &out, double value)
{
    if (!std::isfinite(value)) {
        out += PREP_MISSING_CODE;
    } else if (value == std::floor(value)) {
        out += value == 0.0 ? std::string("0") : format_fixed(value, 0); // no "-0"
    } else {
        out += format_g(value);
    }
}

void append_renum(std::string &out, double value)
{
    if (value == std::floor(value))
        out += format_fixed(value, 0);
    else
        append_shortest(out, value);
}

std::string_view breed_code(std::string_view breed)
{
    if (breed == "Y")
        return "4";
    if (breed == "L")
        return "3";
    if (breed == "D")
        return "5";
    return breed;
}

bool is_single_field(std::string_view text)
{
    std::size_t a = 0;
    std::size_t b = text.size();
    while (a < b && (text[a] == ' ' || text[a] == '\t'))
        ++a;
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t'))
        --b;
    if (a == b)
        return false;
    for (const char c : text.substr(a, b - a)) {
        if (is_field_space(c))
            return false;
    }
    return true;
}

void append_padded(std::string &out, int value, int width)
{
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (value < 0)
        out += '-';
    if (static_cast<int>(digits.size()) < width)
        out.append(static_cast<std::size_t>(width) - digits.size(), '0');
    out += digits;
}

void run_parallel(const std::vector<std::function<void()>> &jobs)
{
    std::vector<std::exception_ptr> errors(jobs.size());
    std::vector<std::thread> threads;
    threads.reserve(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        threads.emplace_back([&jobs, &errors, i] {
            try {
                jobs[i]();
            } catch (...) {
                errors[i] = std::current_exception();
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (const std::exception_ptr &e : errors) {
        if (e)
            std::rethrow_exception(e);
    }
}

std::size_t prep_threads(std::size_t items)
{
    if (items < 50000)
        return 1;
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
}

void parallel_ranges(std::size_t n, std::size_t threads, const std::function<void(std::size_t, std::size_t)> &body)
{
    threads = std::max<std::size_t>(1, std::min(threads, n));
    if (threads == 1) {
        body(0, n);
        return;
    }
    std::vector<std::function<void()>> jobs;
    for (std::size_t t = 0; t < threads; ++t)
        jobs.emplace_back([&body, n, threads, t] { body(n * t / threads, n * (t + 1) / threads); });
    run_parallel(jobs);
}

QString native_path(const QString &base_path, const QString &relative)
{
    return QDir::toNativeSeparators(QDir(base_path).absoluteFilePath(relative));
}

void write_lines(const QString &path, std::size_t lines, const LineFormatter &format)
{
    constexpr std::size_t BLOCK_LINES = 1 << 17;
    AtomicWriter writer(path);
    const std::size_t threads = prep_threads(lines);
    std::vector<std::string> blocks(threads);
    for (std::size_t first = 0; first < lines; first += threads * BLOCK_LINES) {
        const std::size_t last = std::min(lines, first + threads * BLOCK_LINES);
        parallel_ranges(threads, threads, [&](std::size_t b0, std::size_t b1) {
            for (std::size_t b = b0; b < b1; ++b) {
                std::string &out = blocks[b];
                out.clear();
                const std::size_t end = std::min(last, first + (b + 1) * BLOCK_LINES);
                for (std::size_t i = first + b * BLOCK_LINES; i < end; ++i)
                    format(i, out);
            }
        });
        for (const std::string &block : blocks)
            writer.write(std::string_view(block));
    }
    writer.commit();
}

} // namespace quellin
