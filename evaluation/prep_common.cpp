/*
 * Builds the text of the WOMBAT data files and writes it. write_data_file first passes the gates
 * alive on the calling thread, then formats rounds of blocks side by side through parallel_ranges
 * and writes each round in block order, so the order of items does not depend on the thread count.
 * The append functions add single fields to a caller's buffer and leave separators to the caller.
 * UnmatchedIds keeps a bounded set of example IDs for messages.
 */
#include "evaluation/prep_common.h"

#include "core/atomic_file.h"
#include "core/number_format.h"
#include "parallel/run_threads.h"
#include "parallel/thread_count.h"

#include <QDir>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <thread>

namespace quellin {

namespace {
bool is_field_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
} // namespace

void UnmatchedIds::add(std::string_view id)
{
    // A full set ignores an ID that is not below its largest, which also covers a repeat of the
    // largest. With limit 2 and b, d held, c gets in and pushes d out, while e is dropped without
    // being copied.
    if (ids_.size() == limit_ && !(id < std::string_view(*ids_.rbegin())))
        return;
    ids_.emplace(id);
    if (ids_.size() > limit_)
        ids_.erase(std::prev(ids_.end()));
}

void UnmatchedIds::merge(const UnmatchedIds &other)
{
    // The result is what one collector fed with both streams would hold, provided the limit of
    // `other` is not below this one.
    for (const std::string &id : other.ids_)
        add(id);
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

namespace {

// A whole value as "%.0f" prints it; millions of lines per data file, so the common
// magnitudes skip printf.
void append_whole(std::string &out, double value)
{
    // Below 1e15 a whole double converts to long long exactly. Minus zero goes to format_fixed
    // because the integer cast would lose its sign.
    if (std::fabs(value) < 1e15 && !(value == 0.0 && std::signbit(value))) {
        char digits[24];
        const auto res = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(value));
        out.append(digits, static_cast<std::size_t>(res.ptr - digits));
    } else {
        out += format_fixed(value, 0);
    }
}

} // namespace

void append_trait_value(std::string &out, double value)
{
    if (!std::isfinite(value)) {
        out += PREP_MISSING_CODE;
    } else if (value == std::floor(value)) {
        if (value == 0.0)
            out += '0'; // no "-0"
        else
            append_whole(out, value);
    } else {
        // Formats exactly as printf's "%g" does.
        char text[64];
        // Six significant digits: 12.345678 becomes 12.3457 and 1234567.5 becomes 1.23457e+06.
        const auto res = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
        out.append(text, static_cast<std::size_t>(res.ptr - text));
    }
}

void append_renum(std::string &out, double value)
{
    if (value == std::floor(value))
        append_whole(out, value);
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

// The sign does not count towards `width`, and a longer number is not cut: in width 2, 7 gives 07,
// -5 gives -05 and 123 stays 123.
void append_padded(std::string &out, int value, int width)
{
    char digits[16];
    const auto res = std::to_chars(digits, digits + sizeof digits, value < 0 ? -static_cast<long>(value) : value);
    const auto length = static_cast<int>(res.ptr - digits);
    if (value < 0)
        out += '-';
    if (length < width)
        out.append(static_cast<std::size_t>(width - length), '0');
    out.append(digits, static_cast<std::size_t>(length));
}

void run_parallel(const std::vector<std::function<void()>> &jobs)
{
    parallel::run_threads(jobs.size(), [&jobs](std::size_t i) { jobs[i](); });
}

std::size_t prep_threads(std::size_t items)
{
    if (items < 50000)
        return 1;
    return static_cast<std::size_t>(parallel::thread_count());
}

void parallel_ranges(std::size_t n, std::size_t threads, const std::function<void(std::size_t, std::size_t)> &body)
{
    // Capping at n keeps the ranges from being empty; with n of 0, body still runs once, with (0,
    // 0).
    threads = std::max<std::size_t>(1, std::min(threads, n));
    if (threads == 1) {
        body(0, n);
        return;
    }
    std::vector<std::function<void()>> jobs;
    // Neighbouring ranges compute their common bound the same way, so they leave no gap: 10 items
    // on 3 threads give 0-3, 3-6 and 6-10, ends excluded. `body` is held by reference and must
    // outlive the jobs.
    for (std::size_t t = 0; t < threads; ++t)
        jobs.emplace_back([&body, n, threads, t] { body(n * t / threads, n * (t + 1) / threads); });
    run_parallel(jobs);
}

QString native_path(const QString &base_path, const QString &relative)
{
    return QDir::toNativeSeparators(QDir(base_path).absoluteFilePath(relative));
}

namespace {
thread_local DataFileGate *current_gate = nullptr;
} // namespace

DataFileGate::DataFileGate(std::function<void()> gate) : gate_(std::move(gate)), outer_(current_gate)
{
    current_gate = this;
}

// Puts back the gate that was current at construction, so gates must be destroyed on their own
// thread in reverse order of creation.
DataFileGate::~DataFileGate() { current_gate = outer_; }

void DataFileGate::pass()
{
    for (DataFileGate *gate = current_gate; gate; gate = gate->outer_)
        gate->gate_();
}

void write_data_file(const QString &path, std::size_t items, const ItemFormatter &format)
{
    DataFileGate::pass();
    constexpr std::size_t BLOCK_ITEMS = 1 << 14;
    AtomicWriter writer(path);
    const std::size_t threads = prep_threads(items);
    std::vector<std::string> blocks(threads);
    for (std::size_t first = 0; first < items; first += threads * BLOCK_ITEMS) {
        const std::size_t last = std::min(items, first + threads * BLOCK_ITEMS);
        parallel_ranges(threads, threads, [&](std::size_t b0, std::size_t b1) {
            for (std::size_t b = b0; b < b1; ++b) {
                std::string &out = blocks[b];
                // Clearing leaves blocks past the end of the last round empty, so text of the
                // round before is not written again. With 4 threads and 50000 items, block 3
                // covers items 49152 to 49999.
                out.clear();
                const std::size_t end = std::min(last, first + (b + 1) * BLOCK_ITEMS);
                for (std::size_t i = first + b * BLOCK_ITEMS; i < end; ++i)
                    format(i, out);
            }
        });
        for (const std::string &block : blocks)
            writer.write(std::string_view(block));
    }
    writer.commit();
}

} // namespace quellin
