/*
 * Stores one table column as vectors indexed by row, with the column's kind deciding which of them
 * are in use. A text row is a span of offset and length into an arena of bytes that several
 * columns may share, and missing cells are marked by special values or, in a mixed column, by
 * their type. Writes pass check_accepts first; new text then goes through store_text, which has
 * make_arena_own copy a shared arena before anything is added to it. The readers do not check the
 * row, so callers must keep it below the column's size.
 */
#include "core/column.h"

#include "core/text_codec.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace quellin {

namespace {

const char *kind_name(ColumnKind kind)
{
    switch (kind) {
    case ColumnKind::Text: return "text";
    case ColumnKind::Number: return "number";
    case ColumnKind::Date: return "date";
    case ColumnKind::Mixed: return "mixed";
    }
    return "?";
}

// Order of the types when cells of different types are compared: numbers, then dates, then texts,
// with missing cells last.
int type_rank(CellType t)
{
    switch (t) {
    case CellType::Number: return 0;
    case CellType::Date: return 1;
    case CellType::Text: return 2;
    case CellType::Missing: return 3;
    }
    return 3;
}

} // namespace

// ---------------------------------------------------------------- Value

Value Value::of_text(std::string_view t)
{
    Value v;
    v.type = CellType::Text;
    v.text.assign(t);
    return v;
}

Value Value::of_number(double x)
{
    Value v;
    // NaN has no place as a number value: it leaves the default value, which is missing.
    if (!std::isnan(x)) {
        v.type = CellType::Number;
        v.number = x;
    }
    return v;
}

Value Value::of_date(DateTime d)
{
    Value v;
    v.type = CellType::Date;
    v.date = d;
    return v;
}

Value Value::of(const CellView &cell)
{
    switch (cell.type) {
    case CellType::Text: return of_text(cell.text);
    case CellType::Number: return of_number(cell.number);
    case CellType::Date: return of_date(cell.date);
    case CellType::Missing: break;
    }
    return Value();
}

bool Value::operator==(const Value &o) const
{
    // Two missing values are equal. Cells of different types are not, so the number 5 differs from
    // the text "5".
    return compare_cells(view(), o.view()) == 0 && type == o.type;
}

// Gives -1, 0 or 1. The type decides first, so any number comes before any text; texts compare
// byte by byte, which puts "10" before "9".
int compare_cells(const CellView &a, const CellView &b)
{
    if (a.type != b.type)
        return type_rank(a.type) < type_rank(b.type) ? -1 : 1;
    switch (a.type) {
    case CellType::Number: return a.number < b.number ? -1 : (b.number < a.number ? 1 : 0);
    case CellType::Date: return a.date < b.date ? -1 : (b.date < a.date ? 1 : 0);
    case CellType::Text: {
        const int c = a.text.compare(b.text);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case CellType::Missing: return 0;
    }
    return 0;
}

// ---------------------------------------------------------------- construction

Column::Column(std::string name, ColumnKind kind)
    : name_(std::move(name)), kind_(kind)
{
}

Column Column::from_texts(std::string name, const std::vector<std::string> &texts)
{
    Column c(std::move(name), ColumnKind::Text);
    c.reserve(texts.size());
    for (const auto &t : texts)
        c.append_text(t);
    return c;
}

Column Column::from_numbers(std::string name, std::vector<double> values)
{
    // The values are copied because NumberVector is a vector type of its own; from_number_vector
    // takes its argument over without a copy.
    return from_number_vector(std::move(name), NumberVector(values.begin(), values.end()));
}

Column Column::from_number_vector(std::string name, NumberVector values)
{
    Column c(std::move(name), ColumnKind::Number);
    // The size has to be read before the move takes the contents away. A NaN among the values
    // needs no conversion, since it already reads as missing.
    c.size_ = values.size();
    c.numbers_ = std::move(values);
    return c;
}

Column Column::from_date_vector(std::string name, DateVector values)
{
    Column c(std::move(name), ColumnKind::Date);
    c.size_ = values.size();
    c.dates_ = std::move(values);
    return c;
}

Column Column::from_dates(std::string name, const std::vector<std::optional<DateTime>> &values)
{
    Column c(std::move(name), ColumnKind::Date);
    c.dates_.reserve(values.size());
    for (const auto &v : values)
        c.dates_.push_back(v ? v->seconds : MISSING_DATE);
    c.size_ = values.size();
    return c;
}

Column Column::from_values(std::string name, const std::vector<Value> &values)
{
    Column c(std::move(name), ColumnKind::Mixed);
    c.reserve(values.size());
    for (const auto &v : values)
        c.append(v);
    return c;
}

Column Column::missing(std::string name, ColumnKind kind, std::size_t rows)
{
    Column c(std::move(name), kind);
    c.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i)
        c.append_missing();
    return c;
}

// Takes the spans as they are, without checking them: each must lie inside the arena or have the
// length MISSING_LENGTH. The arena is not recorded as the column's own, so the first text stored
// later copies the bytes in use.
Column Column::from_spans(std::string name, std::shared_ptr<const TextArena> arena, SpanVector spans)
{
    Column c(std::move(name), ColumnKind::Text);
    c.size_ = spans.size();
    c.spans_ = std::move(spans);
    c.arena_ = std::move(arena);
    return c;
}

// ---------------------------------------------------------------- building

void Column::reserve(std::size_t rows)
{
    switch (kind_) {
    case ColumnKind::Text: spans_.reserve(rows); break;
    case ColumnKind::Number: numbers_.reserve(rows); break;
    case ColumnKind::Date: dates_.reserve(rows); break;
    case ColumnKind::Mixed:
        spans_.reserve(rows);
        numbers_.reserve(rows);
        dates_.reserve(rows);
        types_.reserve(rows);
        break;
    }
}

// Gives the column an arena that it alone refers to, so that appending cannot disturb another
// column. Only bytes that a span still points to are copied: "ab" at 100, a missing row and "cde"
// at 500 become five bytes with the offsets 0, 0 and 2. Bytes of overwritten or dropped rows stay
// behind, while rows that shared the same bytes each get a copy.
void Column::make_arena_own()
{
    // Being the only holder is not enough: an arena received through from_spans is const and has
    // to be copied even when nobody else holds it.
    if (own_ && arena_.get() == own_ && arena_.use_count() == 1)
        return;
    auto own = std::make_shared<StringArena>();
    std::size_t bytes = 0;
    for (const Span &s : spans_)
        if (s.length != MISSING_LENGTH)
            bytes += s.length;
    own->reserve(bytes);
    for (Span &s : spans_) {
        if (s.length == MISSING_LENGTH || s.length == 0) {
            s.offset = 0;
            continue;
        }
        s.offset = static_cast<std::uint32_t>(own->append(std::string_view(arena_->data() + s.offset, s.length)));
    }
    // The arena is exchanged only after the loop, which still reads from the old one.
    own_ = own.get();
    arena_ = std::move(own);
}

// Adds the bytes to the column's own arena and returns their offset. All existing offsets may
// change on the way, so a span must not be read before this call and written back after it.
std::uint32_t Column::store_text(std::string_view text)
{
    // This test has to come before make_arena_own, which may release the arena that `text` points
    // into. The second call gets a string outside the arena and so passes the test by.
    if (arena_ && !text.empty() && text.data() >= arena_->data() && text.data() < arena_->data() + arena_->size()) {
        // The text lives in our own arena, which may move while it grows.
        const std::string copy(text);
        return store_text(copy);
    }
    make_arena_own();
    // Offsets are 32 bits wide, so the arena may hold at most 4294967294 bytes. The limit applies
    // after make_arena_own, which may have dropped unused bytes.
    if (own_->size() + text.size() > std::numeric_limits<std::uint32_t>::max() - 1)
        throw std::length_error("Column '" + name_ + "' holds more than 4 GiB of text");
    return static_cast<std::uint32_t>(own_->append(text));
}

void Column::check_accepts(CellType type) const
{
    // A missing cell fits every kind, and a mixed column takes every type; otherwise type and kind
    // must match.
    const bool ok = type == CellType::Missing || kind_ == ColumnKind::Mixed
                    || (type == CellType::Text && kind_ == ColumnKind::Text)
                    || (type == CellType::Number && kind_ == ColumnKind::Number)
                    || (type == CellType::Date && kind_ == ColumnKind::Date);
    if (!ok)
        throw std::invalid_argument(std::string("Column '") + name_ + "' of kind " + kind_name(kind_)
                                    + " cannot hold this cell type");
}

void Column::append_missing() { append(CellView{}); }
void Column::append_text(std::string_view text) { append(CellView{CellType::Text, text, 0.0, {}}); }
void Column::append_number(double v) { append(CellView{std::isnan(v) ? CellType::Missing : CellType::Number, {}, v, {}}); }
void Column::append_date(DateTime v) { append(CellView{CellType::Date, {}, 0.0, v}); }

void Column::append(const CellView &cell)
{
    // The check comes before any change, so a refused cell leaves the column as it was.
    check_accepts(cell.type);
    ++size_;
    switch (kind_) {
    case ColumnKind::Text:
        spans_.push_back(cell.type == CellType::Missing
                             ? Span{0, MISSING_LENGTH}
                             : Span{store_text(cell.text), static_cast<std::uint32_t>(cell.text.size())});
        return;
    case ColumnKind::Number:
        numbers_.push_back(cell.type == CellType::Missing ? std::nan("") : cell.number);
        return;
    case ColumnKind::Date:
        dates_.push_back(cell.type == CellType::Missing ? MISSING_DATE : cell.date.seconds);
        return;
    // A mixed row gets an entry in all four vectors, which keeps their indexes in step. The
    // vectors that do not apply receive their missing marker, and number(), date() and text() rely
    // on it instead of asking for the type.
    case ColumnKind::Mixed:
        types_.push_back(cell.type);
        numbers_.push_back(cell.type == CellType::Number ? cell.number : std::nan(""));
        dates_.push_back(cell.type == CellType::Date ? cell.date.seconds : MISSING_DATE);
        spans_.push_back(cell.type == CellType::Text
                             ? Span{store_text(cell.text), static_cast<std::uint32_t>(cell.text.size())}
                             : Span{0, MISSING_LENGTH});
        return;
    }
}

void Column::set(std::size_t row, const CellView &cell)
{
    if (row >= size_)
        throw std::out_of_range("Column::set: row out of range");
    check_accepts(cell.type);
    CellType type = cell.type;
    // In a mixed column only types_ says what a row holds, so a NaN has to change the type as well
    // as the number.
    if (type == CellType::Number && std::isnan(cell.number))
        type = CellType::Missing;
    switch (kind_) {
    case ColumnKind::Text:
        spans_[row] = type == CellType::Missing ? Span{0, MISSING_LENGTH}
                                                : Span{0, static_cast<std::uint32_t>(cell.text.size())};
        if (type != CellType::Missing)
            spans_[row].offset = store_text(cell.text);
        return;
    case ColumnKind::Number: numbers_[row] = type == CellType::Missing ? std::nan("") : cell.number; return;
    case ColumnKind::Date: dates_[row] = type == CellType::Missing ? MISSING_DATE : cell.date.seconds; return;
    case ColumnKind::Mixed:
        types_[row] = type;
        numbers_[row] = type == CellType::Number ? cell.number : std::nan("");
        dates_[row] = type == CellType::Date ? cell.date.seconds : MISSING_DATE;
        // The row counts as missing while store_text runs, because that call may copy the bytes of
        // all spans to a new arena. The old text is then not carried along.
        spans_[row] = Span{0, MISSING_LENGTH};
        if (type == CellType::Text) {
            const auto at = store_text(cell.text);
            spans_[row] = Span{at, static_cast<std::uint32_t>(cell.text.size())};
        }
        return;
    }
}

// ---------------------------------------------------------------- reading

CellType Column::type_at(std::size_t row) const
{
    switch (kind_) {
    case ColumnKind::Text: return spans_[row].length == MISSING_LENGTH ? CellType::Missing : CellType::Text;
    case ColumnKind::Number: return std::isnan(numbers_[row]) ? CellType::Missing : CellType::Number;
    case ColumnKind::Date: return dates_[row] == MISSING_DATE ? CellType::Missing : CellType::Date;
    // The stored type is needed here, as the markers in the other vectors only say what the row is
    // not.
    case ColumnKind::Mixed: return types_[row];
    }
    return CellType::Missing;
}

std::string_view Column::text(std::size_t row) const
{
    if (kind_ != ColumnKind::Text && kind_ != ColumnKind::Mixed)
        return {};
    const Span s = spans_[row];
    // An empty text and a missing cell both give an empty view; type_at tells them apart. A view
    // that is not empty points into the arena and does not outlive it.
    if (s.length == MISSING_LENGTH || s.length == 0)
        return {};
    return std::string_view(arena_->data() + s.offset, s.length);
}

double Column::number(std::size_t row) const
{
    if (kind_ == ColumnKind::Number || kind_ == ColumnKind::Mixed)
        return numbers_[row];
    return std::nan("");
}

std::optional<DateTime> Column::date(std::size_t row) const
{
    if ((kind_ == ColumnKind::Date || kind_ == ColumnKind::Mixed) && dates_[row] != MISSING_DATE)
        return DateTime{dates_[row]};
    return std::nullopt;
}

CellView Column::cell(std::size_t row) const
{
    CellView v;
    v.type = type_at(row);
    switch (v.type) {
    case CellType::Text: v.text = text(row); break;
    case CellType::Number: v.number = numbers_[row]; break;
    case CellType::Date: v.date = DateTime{dates_[row]}; break;
    case CellType::Missing: break;
    }
    return v;
}

std::size_t Column::missing_count() const
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < size_; ++i)
        n += is_missing(i) ? 1 : 0;
    return n;
}

bool Column::has_time() const
{
    // Kinds without dates leave this vector empty and so give false.
    for (std::size_t i = 0; i < dates_.size(); ++i)
        if (dates_[i] != MISSING_DATE && DateTime{dates_[i]}.has_time())
            return true;
    return false;
}

// ---------------------------------------------------------------- whole-column operations

Column Column::take(const std::vector<std::size_t> &rows) const
{
    // Builds a column from the given rows, which may repeat and come in any order; NO_ROW yields a
    // missing cell. The rows {2, NO_ROW, 2} give the third cell, a missing one and the third cell
    // again.
    Column out(name_, kind_);
    out.size_ = rows.size();
    // Text is shared and not copied. While both columns hold the arena its use count is above one,
    // so whichever stores text first makes its own copy. Once the other holder is gone, the
    // remaining one can append in place.
    out.arena_ = arena_;
    out.own_ = own_;
    const bool has_spans = kind_ == ColumnKind::Text || kind_ == ColumnKind::Mixed;
    const bool has_numbers = kind_ == ColumnKind::Number || kind_ == ColumnKind::Mixed;
    const bool has_dates = kind_ == ColumnKind::Date || kind_ == ColumnKind::Mixed;
    if (has_spans)
        out.spans_.resize(rows.size());
    if (has_numbers)
        out.numbers_.resize(rows.size());
    if (has_dates)
        out.dates_.resize(rows.size());
    if (kind_ == ColumnKind::Mixed)
        out.types_.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t r = rows[i];
        const bool none = r == NO_ROW;
        if (none || r < size_) {
            if (has_spans)
                out.spans_[i] = none ? Span{0, MISSING_LENGTH} : spans_[r];
            if (has_numbers)
                out.numbers_[i] = none ? std::nan("") : numbers_[r];
            if (has_dates)
                out.dates_[i] = none ? MISSING_DATE : dates_[r];
            if (kind_ == ColumnKind::Mixed)
                out.types_[i] = none ? CellType::Missing : types_[r];
        } else {
            throw std::out_of_range("Column::take: row out of range");
        }
    }
    return out;
}

void Column::append_column(const Column &other)
{
    // Columns of the same plain kind are joined in one block, markers included, so missing cells
    // stay missing.
    if (other.kind_ == kind_ && kind_ == ColumnKind::Number) {
        numbers_.insert(numbers_.end(), other.numbers_.begin(), other.numbers_.end());
        size_ += other.size_;
        return;
    }
    if (other.kind_ == kind_ && kind_ == ColumnKind::Date) {
        dates_.insert(dates_.end(), other.dates_.begin(), other.dates_.end());
        size_ += other.size_;
        return;
    }
    // The other cases go cell by cell, because text offsets refer to the other column's arena and
    // mixed cells need their type checked. A cell this column cannot hold throws, and the rows
    // before it remain appended.
    reserve(size_ + other.size_);
    for (std::size_t i = 0; i < other.size_; ++i)
        append(other.cell(i));
}

Column Column::trimmed() const
{
    Column out = *this;
    out.trim();
    return out;
}

// Only the spans move; the arena is not written, which is why trimmed() leaves the column it
// copied unchanged even though both share the bytes.
void Column::trim()
{
    if (kind_ != ColumnKind::Text && kind_ != ColumnKind::Mixed)
        return;
    for (std::size_t i = 0; i < size_; ++i) {
        Span &s = spans_[i];
        if (s.length == MISSING_LENGTH || s.length == 0)
            continue;
        const std::string_view whole(arena_->data() + s.offset, s.length);
        const std::string_view t = trim_view(whole);
        // The distance between the two starts is the number of bytes cut in front: "  ab  " at
        // offset 10 with length 6 becomes offset 12 with length 2. A text of blanks alone ends
        // with length 0 and remains a text, not a missing cell.
        s.offset += static_cast<std::uint32_t>(t.data() - whole.data());
        s.length = static_cast<std::uint32_t>(t.size());
    }
}

} // namespace quellin
