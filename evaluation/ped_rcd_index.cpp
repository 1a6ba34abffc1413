#include "evaluation/ped_rcd_index.h"

#include "core/atomic_file.h"
#include "core/column_convert.h"
#include "core/csv_reader.h"
#include "core/text_codec.h"
#include "evaluation/prep_common.h"
#include "parallel/run_threads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <functional>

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

std::size_t table_size(std::size_t entries)
{
    std::size_t size = 16;
    while (size < 2 * entries)
        size *= 2;
    return size;
}

} // namespace

PedRcdIndex::PedRcdIndex() = default;
PedRcdIndex::PedRcdIndex(PedRcdIndex &&) noexcept = default;
PedRcdIndex &PedRcdIndex::operator=(PedRcdIndex &&) noexcept = default;
PedRcdIndex::~PedRcdIndex() = default;

PedRcdIndex PedRcdIndex::read(const QString &path)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file->errorString()).toStdString());
    const qint64 size = file->size();
    const uchar *mapped = size > 0 ? file->map(0, size) : nullptr;
    if (!mapped) // empty, or a file that cannot be mapped: read it whole
        return from_bytes(read_file_bytes(path), path);
    const std::string_view text(reinterpret_cast<const char *>(mapped), static_cast<std::size_t>(size));
    if (!is_valid_utf8(text) || find_lone_cr(text) != std::string_view::npos)
        return from_bytes(std::string(text), path);
    PedRcdIndex index;
    index.file_ = std::move(file);
    index.build(text, path);
    return index;
}

PedRcdIndex PedRcdIndex::from_bytes(std::string bytes, const QString &source_name)
{
    lone_cr_to_lf(bytes); // CR alone ends lines too
    PedRcdIndex index;
    if (is_valid_utf8(bytes)) {
        index.text_ = std::make_unique<std::string>(std::move(bytes));
    } else {
        const QByteArray repaired = QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size())).toUtf8();
        index.text_ = std::make_unique<std::string>(repaired.constData(), static_cast<std::size_t>(repaired.size()));
    }
    index.build(*index.text_, source_name);
    return index;
}

void PedRcdIndex::build(std::string_view text, const QString &source_name)
{
    text = strip_bom(text);
    const std::size_t lines = count_byte(text, '\n') + 1;
    slots_.assign(table_size(lines), 0);
    entries_.reserve(lines);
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
        insert(fields[4], number && std::isfinite(*number) ? *number : std::nan(""));
    }
    if (entries_.empty())
        throw FileError(
            QStringLiteral("%1: no line with five fields").arg(QDir::toNativeSeparators(source_name)).toStdString());
}

void PedRcdIndex::insert(std::string_view id, double renum)
{
    const std::size_t hash = std::hash<std::string_view>{}(id);
    const auto tag = static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
        if (slots_[s] == 0) {
            entries_.push_back({id.data(), static_cast<std::uint32_t>(id.size()), tag, renum});
            slots_[s] = static_cast<std::uint32_t>(entries_.size());
            return;
        }
        const Entry &e = entries_[slots_[s] - 1];
        if (e.tag == tag && e.length == id.size() && std::memcmp(e.id, id.data(), id.size()) == 0)
            return; // the first line of an ID counts
    }
}

double PedRcdIndex::renum(std::string_view id) const
{
    if (slots_.empty())
        return std::nan("");
    const std::size_t hash = std::hash<std::string_view>{}(id);
    const auto tag = static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = hash & mask; slots_[s] != 0; s = (s + 1) & mask) {
        const Entry &e = entries_[slots_[s] - 1];
        if (e.tag == tag && e.length == id.size() && std::memcmp(e.id, id.data(), id.size()) == 0)
            return e.renum;
    }
    return std::nan("");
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

PedRcdPrefetch::PedRcdPrefetch(const QString &path) : path_(path)
{
    if (QFileInfo::exists(path))
        pending_ = parallel::start([path] { return PedRcdIndex::read(path); });
}

PedRcdPrefetch::~PedRcdPrefetch()
{
    if (pending_.valid())
        pending_.wait();
}

PedRcdIndex PedRcdPrefetch::take()
{
    if (pending_.valid())
        return pending_.get();
    return PedRcdIndex::read(path_);
}

} // namespace quellin
