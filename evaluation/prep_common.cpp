#include "evaluation/prep_common.h"

#include "core/column_convert.h"
#include "core/csv_reader.h"
#include "core/number_format.h"
#include "core/text_codec.h"

#include <QDir>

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

PedRcdIndex PedRcdIndex::from_bytes(std::string bytes, const QString &source_name)
{
    if (!is_valid_utf8(bytes)) {
        const QByteArray repaired = QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size())).toUtf8();
        bytes.assign(repaired.constData(), static_cast<std::size_t>(repaired.size()));
    }
    PedRcdIndex index;
    auto owned = std::make_unique<std::string>(std::move(bytes));
    const std::string_view text = strip_bom(*owned);
    index.ids_.reserve(count_byte(text, '\n') + 1);
    bool any_line = false;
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
        any_line = true;
        const auto number = parse_number(fields[0]);
        index.ids_.emplace(fields[4], number && std::isfinite(*number) ? *number : std::nan(""));
    }
    if (!any_line)
        throw FileError(QStringLiteral("%1: no line with five fields").arg(QDir::toNativeSeparators(source_name)).toStdString());
    index.bytes_ = std::move(owned);
    return index;
}

double PedRcdIndex::renum(std::string_view id) const
{
    const auto it = ids_.find(id);
    return it == ids_.end() ? std::nan("") : it->second;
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

QString native_path(const QString &base_path, const QString &relative)
{
    return QDir::toNativeSeparators(QDir(base_path).absoluteFilePath(relative));
}

DataFileWriter::DataFileWriter(const QString &path) : writer_(std::make_unique<AtomicWriter>(path))
{
    buffer_.reserve(BLOCK + 256);
}

DataFileWriter::~DataFileWriter() = default;

void DataFileWriter::flush()
{
    writer_->write(std::string_view(buffer_));
    buffer_.clear();
}

void DataFileWriter::commit()
{
    flush();
    writer_->commit();
}

} // namespace quellin
