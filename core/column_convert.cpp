/*
 * Converts whole columns between text, number and date form, one cell at a time. A column already
 * of the target kind comes back as a copy; otherwise a new one is built under the same name, and
 * the source is left unchanged. Number and date results are gathered in a plain array where a
 * sentinel (NaN or MISSING_DATE) marks the cells that did not convert, while text results are
 * appended cell by cell.
 */
#include "core/column_convert.h"

#include "core/number_format.h"
#include "core/text_codec.h"

#include <fast_float/fast_float.h>

#include <cmath>
#include <limits>

namespace quellin {

std::optional<double> parse_number(std::string_view text)
{
    text = trim_view(text);
    if (text.empty())
        return std::nullopt;
    const char *first = text.data();
    const char *last = first + text.size();
    bool negative = false;
    // The sign is taken off here because from_chars does not accept a leading '+'. A second sign
    // must be refused by hand, or "+-5" would reach from_chars as "-5" and pass.
    if (*first == '+' || *first == '-') {
        negative = *first == '-';
        ++first;
        if (first == last || *first == '+' || *first == '-')
            return std::nullopt;
    }
    double value = 0.0;
    const auto res = fast_float::from_chars(first, last, value);
    // Requiring the parse to stop at `last` rejects trailing characters: "12abc" stops after "12"
    // and gives nullopt.
    if (res.ec != std::errc() || res.ptr != last) {
        // fast_float reports out-of-range exponents as errors; strtod-like readers give
        // 0 or infinity there, and so do we.
        if (res.ec == std::errc::result_out_of_range && res.ptr == last)
            return negative ? -value : value;
        return std::nullopt;
    }
    // from_chars reads "nan" successfully, but NaN marks a missing cell in number columns, so it
    // can't count as a value.
    if (std::isnan(value))
        return std::nullopt;
    return negative ? -value : value;
}

Column to_number(const Column &column)
{
    if (column.kind() == ColumnKind::Number)
        return column;
    const std::size_t n = column.size();
    Column::NumberVector values(n);
    for (std::size_t i = 0; i < n; ++i) {
        double v = std::numeric_limits<double>::quiet_NaN();
        const CellType t = column.type_at(i);
        if (t == CellType::Text) {
            if (const auto parsed = parse_number(column.text(i)))
                v = *parsed;
        } else if (t == CellType::Number) {
            v = column.number(i);
        }
        values[i] = v;
    }
    return Column::from_number_vector(column.name(), std::move(values));
}

Column to_date(const Column &column)
{
    if (column.kind() == ColumnKind::Date)
        return column;
    const std::size_t n = column.size();
    std::optional<DateFormat> format;
    // Kept apart from `format` so that a failed inference is final: later texts are not tried, and
    // they all stay missing. Blank texts before the first real one do not decide anything.
    bool decided = false;
    Column::DateVector values(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t v = Column::MISSING_DATE;
        const CellType t = column.type_at(i);
        if (t == CellType::Date) {
            v = column.date(i)->seconds;
        } else if (t == CellType::Text) {
            const std::string_view text = column.text(i);
            if (!decided && !trim_view(text).empty()) {
                format = infer_date_format(text);
                decided = true;
            }
            if (format)
                if (const auto d = parse_date(text, *format))
                    v = d->seconds;
        }
        values[i] = v;
    }
    return Column::from_date_vector(column.name(), std::move(values));
}

std::string cell_text(const CellView &cell, bool with_time)
{
    switch (cell.type) {
    case CellType::Text: return std::string(cell.text);
    case CellType::Number: return format_shortest(cell.number);
    case CellType::Date: return with_time ? format_date_time(cell.date) : format_date(cell.date);
    case CellType::Missing: break;
    }
    return {};
}

Column to_text(const Column &column)
{
    if (column.kind() == ColumnKind::Text)
        return column;
    // Decided once for the column, so a single cell with a time of day makes every date print with
    // its time.
    const bool with_time = column.has_time();
    Column out(column.name(), ColumnKind::Text);
    out.reserve(column.size());
    for (std::size_t i = 0; i < column.size(); ++i) {
        const CellView cell = column.cell(i);
        // Tested before cell_text, whose "" for a missing cell would otherwise be stored as an
        // empty text.
        if (cell.is_missing())
            out.append_missing();
        else
            out.append_text(cell_text(cell, with_time));
    }
    return out;
}

Column trimmed(const Column &column)
{
    return column.trimmed();
}

} // namespace quellin
