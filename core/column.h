#pragma once
#include "core/big_allocator.h"
#include "core/date_format.h"
#include "core/text_arena.h"

#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quellin {

// What one cell holds.
enum class CellType : std::uint8_t { Missing, Text, Number, Date };

// How a column stores its cells. Text, Number and Date columns hold only that type (or
// missing); a Mixed column keeps each cell's own type (spreadsheet cells read as they are).
enum class ColumnKind : std::uint8_t { Text, Number, Date, Mixed };

// Row index used by Column::take for "no row": the result cell is missing (left joins).
inline constexpr std::size_t NO_ROW = std::numeric_limits<std::size_t>::max();

// A non-owning view of one cell. `text` stays valid while the column lives unchanged.
struct CellView {
    CellType type = CellType::Missing;
    std::string_view text;
    double number = 0.0;
    DateTime date;

    bool is_missing() const { return type == CellType::Missing; }
};

// An owning cell value, for building columns cell by cell and for group keys.
struct Value {
    CellType type = CellType::Missing;
    std::string text;
    double number = 0.0;
    DateTime date;

    Value() = default;
    static Value missing() { return Value(); }
    static Value of_text(std::string_view t);
    static Value of_number(double v); // NaN gives missing
    static Value of_date(DateTime d);
    static Value of(const CellView &cell);

    bool is_missing() const { return type == CellType::Missing; }
    CellView view() const { return CellView{type, text, number, date}; }
    bool operator==(const Value &other) const;
};

// Orders cells: numbers, then dates, then texts (byte order of UTF-8, i.e. code point
// order); missing cells compare equal to each other. Returns <0, 0, >0.
int compare_cells(const CellView &a, const CellView &b);

// One named column of a Table.
//
// Storage is columnar: numbers in one double array (NaN means missing), dates in one
// int64 array, texts as (offset, length) spans into one byte arena that may be shared
// with other columns (a CSV file's columns all point into the file's bytes) and with
// copies made by take(). A million-row text column is two allocations, not a million.
class Column {
public:
    Column() = default;
    Column(std::string name, ColumnKind kind);

    static Column from_texts(std::string name, const std::vector<std::string> &texts);
    static Column from_numbers(std::string name, std::vector<double> values); // NaN = missing
    static Column from_dates(std::string name, const std::vector<std::optional<DateTime>> &values);
    static Column from_values(std::string name, const std::vector<Value> &values); // Mixed
    // A column of `rows` missing cells.
    static Column missing(std::string name, ColumnKind kind, std::size_t rows);

    const std::string &name() const { return name_; }
    QString qname() const { return QString::fromStdString(name_); }
    void set_name(std::string name) { name_ = std::move(name); }
    ColumnKind kind() const { return kind_; }
    std::size_t size() const { return size_; }

    // ---- building ----
    void reserve(std::size_t rows);
    void append_missing();
    void append_text(std::string_view text);  // Text or Mixed columns
    void append_number(double value);         // Number or Mixed columns; NaN = missing
    void append_date(DateTime value);         // Date or Mixed columns
    void append(const CellView &cell);        // converts nothing: the kind must accept the type
    void append(const Value &value) { append(value.view()); }
    // Replaces one cell (same rules as append).
    void set(std::size_t row, const CellView &cell);
    void set(std::size_t row, const Value &value) { set(row, value.view()); }

    // ---- reading ----
    CellType type_at(std::size_t row) const;
    bool is_missing(std::size_t row) const { return type_at(row) == CellType::Missing; }
    // Text of a text cell; empty for any other cell.
    std::string_view text(std::size_t row) const;
    QString qtext(std::size_t row) const { return QString::fromUtf8(text(row).data(), static_cast<int>(text(row).size())); }
    // Value of a number cell; NaN for any other cell.
    double number(std::size_t row) const;
    // Value of a date cell; nullopt for any other cell.
    std::optional<DateTime> date(std::size_t row) const;
    CellView cell(std::size_t row) const;
    Value value(std::size_t row) const { return Value::of(cell(row)); }

    // Raw array for fast loops: numbers of a Number column (NaN = missing).
    std::span<const double> number_data() const { return numbers_; }
    std::size_t missing_count() const;
    // True when some date cell has a time of day other than midnight.
    bool has_time() const;

    // Rows picked by index, in the given order; NO_ROW gives a missing cell. Texts are
    // not copied: the result shares this column's arena.
    Column take(const std::vector<std::size_t> &rows) const;
    // Appends all cells of `other` (kinds must agree, or this column is Mixed).
    void append_column(const Column &other);

    // For readers that build spans into a shared arena themselves.
    struct Span {
        std::uint32_t offset;
        std::uint32_t length; // MISSING_LENGTH for a missing cell
    };
    using SpanVector = std::vector<Span, BigAllocator<Span>>;
    static constexpr std::uint32_t MISSING_LENGTH = std::numeric_limits<std::uint32_t>::max();
    static Column from_spans(std::string name, std::shared_ptr<const TextArena> arena, SpanVector spans);

    // Bulk forms for converters: NaN marks a missing number, MISSING_DATE a missing date
    // (seconds as in DateTime).
    using NumberVector = std::vector<double, BigAllocator<double>>;
    using DateVector = std::vector<std::int64_t, BigAllocator<std::int64_t>>;
    static constexpr std::int64_t MISSING_DATE = std::numeric_limits<std::int64_t>::min();
    static Column from_number_vector(std::string name, NumberVector values);
    static Column from_date_vector(std::string name, DateVector values);

    // Text cells trimmed of Unicode white space; shares the arena (only spans shrink).
    Column trimmed() const;
    // The same in place, without a copy of the cells.
    void trim();

private:
    std::uint32_t store_text(std::string_view text);
    void make_arena_own();
    void check_accepts(CellType type) const;

    std::string name_;
    ColumnKind kind_ = ColumnKind::Text;
    std::size_t size_ = 0;
    NumberVector numbers_;                 // Number; Mixed numbers
    DateVector dates_;                     // Date; Mixed dates
    SpanVector spans_;                     // Text; Mixed texts
    std::vector<CellType> types_;          // Mixed only
    std::shared_ptr<const TextArena> arena_;
    StringArena *own_ = nullptr; // arena_ when it is a growable arena made by this column
};

} // namespace quellin
