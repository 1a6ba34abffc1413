#include "evaluation/selection_report_data.h"

#include "core/date_format.h"
#include "core/number_format.h"
#include "evaluation/prep_common.h"
#include "evaluation/selection_report_columns.h"
#include "parallel/run_threads.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>

namespace quellin {

namespace {

using json = nlohmann::ordered_json;

const std::set<std::string> NUMERIC_COLUMNS = {"bf_bv", "D90_bv", "loin_bv",  "nba_bv", "std_bv",
                                               "Index", "birth_wt", "end_wt", "adg",    "a_bf",
                                               "loin",  "age90",    "test_age", "animal_renum", "icoef"};
const std::set<std::string> DATE_COLUMNS = {"end_date", "birth_date"};

const std::vector<std::string> TOP10_COLUMNS = {"ani_notch", "animal",  "brd",    "sex",    "end_date",
                                                "bf_bv",     "D90_bv",  "loin_bv", "nba_bv", "std_bv",
                                                "Index",     "type_A",  "type_B", "type_C"};
const std::vector<std::string> TABLE_COLUMNS = {
    "animal_renum", "ani_notch", "animal", "sire_notch", "sire",   "dam_notch", "dam",    "brd",
    "sex",          "birth_date", "end_date", "test_week", "icoef", "test_age",  "bf_bv",  "D90_bv",
    "loin_bv",      "nba_bv",     "std_bv",   "birth_wt",  "end_wt", "adg",       "a_bf",   "loin",
    "age90",        "Index",      "type_A",   "type_B",    "type_C"};
const std::vector<std::string> PHENO_TRAITS = {"end_wt", "adg", "a_bf", "loin", "age90"};
const std::vector<std::string> BV_TRAITS = {"bf_bv", "D90_bv", "loin_bv", "nba_bv", "std_bv"};
const std::vector<std::pair<std::string, std::string>> ANALYTICS_BREEDS = {
    {"D", "Duroc"}, {"L", "Landrace"}, {"Y", "Yorkshire"}};

constexpr int CELL_DECIMALS = 3;
constexpr std::int64_t RECENT_SECONDS = 30LL * 86400;
constexpr std::int64_t NO_DATE = std::numeric_limits<std::int64_t>::min();
// Rows per block of the main table's text; small enough that the blocks in flight stay
// a few megabytes.
constexpr std::size_t ROWS_PER_BLOCK = 8192;
// Rows of the list's first page, which the page shows before its columns arrive.
constexpr std::size_t FIRST_PAGE_ROWS = 25;

enum class Kind { Text, Number, Date };

// One column of the list: its text cells stay in the table read from the file; numbers
// (NaN = missing) and dates (NO_DATE = missing) are converted once.
struct ListColumn {
    std::string name;
    Kind kind = Kind::Text;
    const Column *source = nullptr;
    std::vector<double> converted;  // numbers read from text
    std::span<const double> number; // `converted`, or a typed column's own numbers
    std::vector<std::int64_t> date;

    std::string_view text(std::size_t row) const { return source->text(row); }
    bool has_number(std::size_t row) const { return !std::isnan(number[row]); }
    bool has_date(std::size_t row) const { return date[row] != NO_DATE; }
};

struct ListData {
    std::vector<ListColumn> columns;
    std::size_t rows = 0;

    const ListColumn *find(const std::string &name) const
    {
        for (const ListColumn &c : columns)
            if (c.name == name)
                return &c;
        return nullptr;
    }
};

std::string_view trimmed(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

double to_number(std::string_view text)
{
    constexpr double missing = std::numeric_limits<double>::quiet_NaN();
    std::string_view s = trimmed(text);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return missing;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value))
        return missing;
    return value;
}

Kind kind_of(const std::string &name)
{
    return NUMERIC_COLUMNS.count(name) ? Kind::Number : DATE_COLUMNS.count(name) ? Kind::Date : Kind::Text;
}

ListData convert(const Table &list)
{
    ListData data;
    data.rows = list.row_count();
    for (const Column &source : list.columns()) {
        ListColumn col;
        col.name = source.name();
        col.kind = kind_of(col.name);
        col.source = &source;
        data.columns.push_back(std::move(col));
    }
    for (ListColumn &col : data.columns) {
        if (col.kind == Kind::Number) {
            const auto own = col.source->number_data();
            if (col.source->kind() == ColumnKind::Number
                && std::none_of(own.begin(), own.end(), [](double v) { return std::isinf(v); })) {
                col.number = own; // used in place: no copy of a million numbers
                continue;
            }
            col.converted.resize(data.rows);
            col.number = col.converted;
        } else if (col.kind == Kind::Date) {
            col.date.resize(data.rows);
        }
    }
    // A number or date column of the merge's own list is taken as it is: its written
    // text reads back as the same value (shortest round-trip digits, dates without time).
    parallel_ranges(data.rows, prep_threads(data.rows), [&](std::size_t from, std::size_t to) {
        for (ListColumn &col : data.columns) {
            const ColumnKind stored = col.source->kind();
            if (col.kind == Kind::Number && col.converted.empty()) {
                continue;
            } else if (col.kind == Kind::Number && stored == ColumnKind::Number) {
                const auto values = col.source->number_data();
                for (std::size_t r = from; r < to; ++r)
                    col.converted[r] = std::isfinite(values[r]) ? values[r] : std::numeric_limits<double>::quiet_NaN();
            } else if (col.kind == Kind::Number) {
                for (std::size_t r = from; r < to; ++r)
                    col.converted[r] = to_number(col.text(r));
            } else if (col.kind == Kind::Date && stored == ColumnKind::Date) {
                for (std::size_t r = from; r < to; ++r) {
                    const auto d = col.source->date(r);
                    col.date[r] = d ? d->seconds : NO_DATE;
                }
            } else if (col.kind == Kind::Date) {
                for (std::size_t r = from; r < to; ++r) {
                    const auto d = parse_date_any(col.text(r));
                    col.date[r] = d ? d->seconds : NO_DATE;
                }
            }
        }
    });
    return data;
}

// The first `n` code points of UTF-8 text.
std::string_view first_code_points(std::string_view text, std::size_t n)
{
    std::size_t i = 0;
    for (std::size_t count = 0; i < text.size() && count < n; ++count) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return text.substr(0, i);
}

// Text built a piece at a time for the main table: every append is inline (std::string's
// are calls into the library), which is most of the cost of a million rows.
class TextOut {
public:
    TextOut() = default;
    TextOut(const TextOut &) = delete;
    TextOut &operator=(const TextOut &) = delete;
    ~TextOut() { std::free(data_); }

    void clear() { size_ = 0; }
    std::string_view view() const { return {data_, size_}; }
    char *room(std::size_t n)
    {
        if (capacity_ - size_ < n)
            grow(n);
        return data_ + size_;
    }
    void used(std::size_t n) { size_ += n; }
    TextOut &operator+=(char c)
    {
        *room(1) = c;
        ++size_;
        return *this;
    }
    TextOut &operator+=(std::string_view text)
    {
        if (text.empty())
            return *this; // an empty view may have no data at all: memcpy must not see it
        std::memcpy(room(text.size()), text.data(), text.size());
        size_ += text.size();
        return *this;
    }

private:
    void grow(std::size_t n)
    {
        const std::size_t capacity = std::max(size_ + n, 2 * capacity_ + 4096);
        char *data = static_cast<char *>(std::realloc(data_, capacity));
        if (!data)
            throw std::bad_alloc();
        data_ = data;
        capacity_ = capacity;
    }
    char *data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

// ---- script-safe JSON text, written piece by piece

template <typename Out>
void append_script_safe(Out &out, std::string_view json_text)
{
    for (char c : json_text) {
        if (c == '<')
            out += std::string_view("\\u003c");
        else
            out += c;
    }
}

// A JSON string as the library writes it (non-ASCII kept, invalid UTF-8 replaced),
// made script-safe. Plain printable ASCII, nearly every cell, skips the library.
template <typename Out>
void append_string(Out &out, std::string_view text)
{
    bool plain = true;
    bool markup = false;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        plain = plain && u >= 0x20 && u < 0x7F && c != '"' && c != '\\';
        markup = markup || c == '<';
    }
    if (!plain) {
        append_script_safe(out, json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace));
        return;
    }
    out += '"';
    if (markup)
        append_script_safe(out, text);
    else
        out += text;
    out += '"';
}

// A double as the library writes it (shortest round-trip digits, ".0" on whole values).
template <typename Out>
void append_double(Out &out, double value)
{
    if (!std::isfinite(value)) {
        out += std::string_view("null");
        return;
    }
    char buffer[64];
    char *end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
    out += std::string_view(buffer, static_cast<std::size_t>(end - buffer));
}

// The same straight into the row text.
void append_double(TextOut &out, double value)
{
    if (!std::isfinite(value)) {
        out += std::string_view("null");
        return;
    }
    constexpr std::size_t ROOM = 64;
    char *at = out.room(ROOM);
    char *end = nlohmann::detail::to_chars(at, at + ROOM, value);
    out.used(static_cast<std::size_t>(end - at));
}

// A date as format_date writes it, quoted, without its formatting call for the years of
// any herd.
template <typename Out>
void append_date(Out &out, std::int64_t seconds)
{
    int y = 0, m = 0, d = 0;
    DateTime{seconds}.to_ymd(y, m, d);
    if (y < 0 || y > 9999) {
        append_string(out, format_date(DateTime{seconds}));
        return;
    }
    char text[12] = {'"', char('0' + y / 1000), char('0' + y / 100 % 10), char('0' + y / 10 % 10), char('0' + y % 10),
                     '-', char('0' + m / 10),   char('0' + m % 10),        '-',  char('0' + d / 10), char('0' + d % 10),
                     '"'};
    out += std::string_view(text, sizeof text);
}

std::string script_text(const json &value)
{
    std::string out;
    append_script_safe(out, value.dump(-1, ' ', false, json::error_handler_t::replace));
    return out;
}

// How a column's cells are written: decided once per column, not per cell.
enum class CellForm { Number, Date, Text, ShortText };

CellForm cell_form(const ListColumn &col)
{
    switch (col.kind) {
    case Kind::Number: return CellForm::Number;
    case Kind::Date: return CellForm::Date;
    case Kind::Text: break;
    }
    // A date-named column read as text shows its first ten characters.
    return col.name.find("date") != std::string::npos ? CellForm::ShortText : CellForm::Text;
}

template <typename Out>
void append_cell(Out &out, const ListColumn &col, CellForm form, std::size_t row)
{
    switch (form) {
    case CellForm::Number:
        if (col.has_number(row))
            append_double(out, round_half_even(col.number[row], CELL_DECIMALS));
        else
            out += std::string_view("\"\"");
        return;
    case CellForm::Date:
        if (col.has_date(row))
            append_date(out, col.date[row]);
        else
            out += std::string_view("\"\"");
        return;
    case CellForm::ShortText: append_string(out, first_code_points(col.text(row), 10)); return;
    case CellForm::Text: append_string(out, col.text(row)); return;
    }
}

// The members of one row object: each distinct name once, at its first place, with the
// value of its last column (what assigning the cells to a JSON object in order gives).
constexpr std::size_t SHORT_KEY = 32;

struct RowLayout {
    std::vector<std::string> keys; // "name": as script-safe text
    std::vector<const ListColumn *> columns;
    std::vector<CellForm> forms;
    // Each key with the comma before it, padded to SHORT_KEY bytes so that it is copied
    // in one fixed-size move; empty when some key is longer.
    std::vector<std::array<char, SHORT_KEY>> short_keys;
    std::vector<std::uint8_t> short_lengths;
};

RowLayout row_layout(const std::vector<const ListColumn *> &cols)
{
    RowLayout layout;
    for (const ListColumn *c : cols) {
        const auto at = std::find_if(layout.columns.begin(), layout.columns.end(),
                                     [&](const ListColumn *k) { return k->name == c->name; });
        if (at != layout.columns.end()) {
            *at = c;
            continue;
        }
        std::string key;
        append_string(key, c->name);
        key += ':';
        layout.keys.push_back(std::move(key));
        layout.columns.push_back(c);
    }
    for (const ListColumn *c : layout.columns)
        layout.forms.push_back(cell_form(*c));
    for (std::size_t k = 0; k < layout.keys.size(); ++k) {
        const std::string key = (k > 0 ? "," : "") + layout.keys[k];
        if (key.size() > SHORT_KEY) {
            layout.short_keys.clear();
            layout.short_lengths.clear();
            break;
        }
        std::array<char, SHORT_KEY> padded{};
        std::copy(key.begin(), key.end(), padded.begin());
        layout.short_keys.push_back(padded);
        layout.short_lengths.push_back(static_cast<std::uint8_t>(key.size()));
    }
    return layout;
}

template <typename Out>
void append_row(Out &out, const RowLayout &layout, std::size_t row)
{
    out += '{';
    for (std::size_t k = 0; k < layout.columns.size(); ++k) {
        if (k > 0)
            out += ',';
        out += std::string_view(layout.keys[k]);
        append_cell(out, *layout.columns[k], layout.forms[k], row);
    }
    out += '}';
}

void append_row(TextOut &out, const RowLayout &layout, std::size_t row)
{
    if (layout.short_keys.empty() && !layout.columns.empty()) {
        append_row<TextOut>(out, layout, row);
        return;
    }
    out += '{';
    for (std::size_t k = 0; k < layout.columns.size(); ++k) {
        std::memcpy(out.room(SHORT_KEY), layout.short_keys[k].data(), SHORT_KEY);
        out.used(layout.short_lengths[k]);
        append_cell(out, *layout.columns[k], layout.forms[k], row);
    }
    out += '}';
}

// The text of a date as the document writes it (without quotes).
std::string date_text(std::int64_t seconds)
{
    std::string quoted;
    append_date(quoted, seconds);
    return quoted.substr(1, quoted.size() - 2);
}

// One column of the main table as the page carries it.
std::string column_block(const ListData &data, const ListColumn &col, CellForm form)
{
    const std::size_t rows = data.rows;
    switch (form) {
    case CellForm::Number: {
        std::vector<double> cells(rows);
        for (std::size_t r = 0; r < rows; ++r)
            cells[r] = col.has_number(r) ? round_half_even(col.number[r], CELL_DECIMALS)
                                         : std::numeric_limits<double>::quiet_NaN();
        return number_column_block(cells);
    }
    case CellForm::Date: {
        // Each distinct date written once.
        std::unordered_map<std::int64_t, std::uint32_t> slot;
        std::vector<std::string> texts = {""};
        std::vector<std::uint32_t> of_row(rows, 0);
        for (std::size_t r = 0; r < rows; ++r) {
            if (!col.has_date(r))
                continue;
            const auto [it, added] = slot.try_emplace(col.date[r], static_cast<std::uint32_t>(texts.size()));
            if (added)
                texts.push_back(date_text(col.date[r]));
            of_row[r] = it->second;
        }
        return text_column_block(rows, [&](std::size_t r) { return std::string_view(texts[of_row[r]]); });
    }
    case CellForm::ShortText:
        return text_column_block(rows, [&](std::size_t r) { return first_code_points(col.text(r), 10); });
    case CellForm::Text: break;
    }
    return text_column_block(rows, [&](std::size_t r) { return col.text(r); });
}

std::vector<const ListColumn *> present(const ListData &data, const std::vector<std::string> &order)
{
    std::vector<const ListColumn *> out;
    for (const std::string &name : order)
        if (const ListColumn *c = data.find(name))
            out.push_back(c);
    return out;
}

json names_of(const std::vector<const ListColumn *> &cols)
{
    json out = json::array();
    for (const ListColumn *c : cols)
        out.push_back(c->name);
    return out;
}

// ---- the small members

// Compensated sum, so a mean does not drift with the number of rows.
struct MeanAcc {
    double sum = 0.0;
    double carry = 0.0;
    std::size_t n = 0;
    void add(double v)
    {
        const double y = v - carry;
        const double t = sum + y;
        carry = (t - sum) - y;
        sum = t;
        ++n;
    }
    double mean() const { return sum / static_cast<double>(n); }
};

// The calendar month of every end date, numbered in ascending order of its YYYY-MM text.
struct Months {
    std::vector<std::string> names;
    std::vector<std::int32_t> of_row; // -1: no end date
};

Months months_of(const ListColumn *end_date, std::size_t rows)
{
    Months m;
    m.of_row.assign(rows, -1);
    if (!end_date)
        return m;
    // Distinct months by year * 12 + month, each with one of its dates for its text.
    std::unordered_map<std::int64_t, std::int32_t> slot;
    std::vector<std::int64_t> keys(rows, 0);
    std::vector<std::pair<std::int64_t, std::int64_t>> seen; // key, a date in it
    for (std::size_t r = 0; r < rows; ++r) {
        if (!end_date->has_date(r))
            continue;
        int year = 0, month = 0, day = 0;
        DateTime{end_date->date[r]}.to_ymd(year, month, day);
        keys[r] = static_cast<std::int64_t>(year) * 12 + month - 1;
        if (slot.try_emplace(keys[r], 0).second)
            seen.emplace_back(keys[r], end_date->date[r]);
    }
    // Numbered in the order of their YYYY-MM text, as the page lists them.
    std::map<std::string, std::int64_t> by_name;
    for (const auto &[key, date] : seen)
        by_name.emplace(format_date(DateTime{date}).substr(0, 7), key);
    for (const auto &[name, key] : by_name) {
        slot[key] = static_cast<std::int32_t>(m.names.size());
        m.names.push_back(name);
    }
    for (std::size_t r = 0; r < rows; ++r)
        if (end_date->has_date(r))
            m.of_row[r] = slot[keys[r]];
    return m;
}

// Monthly means of `values` over the rows that `take` accepts and that have an end date
// and a value: {x: months ascending, y: means rounded to 3 decimals}.
template <typename Pred>
json monthly_means(const Months &months, const ListColumn &values, std::size_t rows, Pred take)
{
    std::vector<MeanAcc> acc(months.names.size());
    for (std::size_t r = 0; r < rows; ++r)
        if (months.of_row[r] >= 0 && values.has_number(r) && take(r))
            acc[static_cast<std::size_t>(months.of_row[r])].add(values.number[r]);
    json x = json::array();
    json y = json::array();
    for (std::size_t m = 0; m < acc.size(); ++m) {
        if (acc[m].n == 0)
            continue;
        x.push_back(months.names[m]);
        y.push_back(round_half_even(acc[m].mean(), CELL_DECIMALS));
    }
    return json{{"x", std::move(x)}, {"y", std::move(y)}};
}

json kpi(const ListData &data, const ListColumn *index, const ListColumn *brd, const ListColumn *end_date)
{
    json avg = nullptr;
    if (index) {
        MeanAcc acc;
        for (double v : index->number)
            if (!std::isnan(v))
                acc.add(v);
        if (acc.n)
            avg = round_half_even(acc.mean(), 2);
    }
    std::unordered_set<std::string_view> breeds;
    if (brd)
        for (std::size_t r = 0; r < data.rows; ++r)
            if (!brd->text(r).empty())
                breeds.insert(brd->text(r));
    std::int64_t recent = 0;
    if (end_date) {
        std::int64_t latest = NO_DATE;
        for (std::int64_t d : end_date->date)
            latest = std::max(latest, d);
        if (latest != NO_DATE)
            for (std::int64_t d : end_date->date)
                if (d != NO_DATE && d >= latest - RECENT_SECONDS)
                    ++recent;
    }
    return json{{"total", data.rows}, {"avg_index", avg}, {"breeds", breeds.size()}, {"recent", recent}};
}

json breed_pie(const ListData &data, const ListColumn *brd)
{
    std::vector<std::pair<std::string_view, std::int64_t>> counts; // first appearance order
    std::unordered_map<std::string_view, std::size_t> slot;
    if (brd)
        for (std::size_t r = 0; r < data.rows; ++r) {
            const std::string_view b = brd->text(r);
            if (b.empty())
                continue;
            const auto [it, added] = slot.try_emplace(b, counts.size());
            if (added)
                counts.emplace_back(b, 0);
            ++counts[it->second].second;
        }
    std::stable_sort(counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    json labels = json::array();
    json values = json::array();
    for (const auto &[code, n] : counts) {
        labels.push_back(std::string(code));
        values.push_back(n);
    }
    return json{{"labels", std::move(labels)}, {"values", std::move(values)}};
}

std::string top10(const ListData &data, const ListColumn *index)
{
    const std::vector<const ListColumn *> cols = present(data, TOP10_COLUMNS);
    std::vector<std::size_t> order;
    if (index)
        for (std::size_t r = 0; r < data.rows; ++r)
            if (index->has_number(r))
                order.push_back(r);
    // Highest first, ties in row order.
    const auto higher = [&](std::size_t a, std::size_t b) {
        return index->number[a] > index->number[b] || (index->number[a] == index->number[b] && a < b);
    };
    const std::size_t n = std::min<std::size_t>(10, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n), order.end(), higher);
    order.resize(n);
    const RowLayout layout = row_layout(cols);
    std::string out = "{\"cols\":" + script_text(names_of(cols)) + ",\"rows\":[";
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k > 0)
            out += ',';
        append_row(out, layout, order[k]);
    }
    out += "]}";
    return out;
}

std::vector<const ListColumn *> table_columns(const ListData &data)
{
    std::vector<const ListColumn *> cols = present(data, TABLE_COLUMNS);
    for (const ListColumn &c : data.columns)
        if (std::find(cols.begin(), cols.end(), &c) == cols.end() &&
            std::find(TABLE_COLUMNS.begin(), TABLE_COLUMNS.end(), c.name) == TABLE_COLUMNS.end())
            cols.push_back(&c);
    return cols;
}

// The list's texts lie scattered through the files they were read from: a row's text
// bytes are asked for a few rows ahead, so the formatting does not wait on each of them.
constexpr std::size_t PREFETCH_ROWS = 8;

void prefetch_texts(const RowLayout &layout, std::size_t row)
{
    for (std::size_t k = 0; k < layout.columns.size(); ++k)
        if (layout.forms[k] == CellForm::Text || layout.forms[k] == CellForm::ShortText)
            __builtin_prefetch(layout.columns[k]->text(row).data());
}

// The rows of the main table, in blocks formatted side by side and handed on in order to
// `sink` as the continuation of one array.
void write_table_rows(const ListData &data, const RowLayout &layout, const TextSink &sink)
{
    // A round of blocks is handed on from another thread while the next is formatted.
    const std::size_t count = (data.rows + ROWS_PER_BLOCK - 1) / ROWS_PER_BLOCK;
    const std::size_t threads = prep_threads(data.rows);
    std::vector<TextOut> rounds[2] = {std::vector<TextOut>(threads), std::vector<TextOut>(threads)};
    std::future<void> handing;
    int side = 0;
    for (std::size_t first = 0; first < count; first += threads) {
        const std::size_t round = std::min(threads, count - first);
        std::vector<TextOut> &texts = rounds[side];
        parallel_ranges(round, round, [&](std::size_t from, std::size_t to) {
            for (std::size_t b = from; b < to; ++b) {
                TextOut &out = texts[b];
                out.clear();
                const std::size_t begin = (first + b) * ROWS_PER_BLOCK;
                const std::size_t end = std::min(data.rows, begin + ROWS_PER_BLOCK);
                for (std::size_t r = begin; r < end; ++r) {
                    if (r + PREFETCH_ROWS < end)
                        prefetch_texts(layout, r + PREFETCH_ROWS);
                    if (r > 0)
                        out += ',';
                    append_row(out, layout, r);
                }
            }
        });
        if (handing.valid())
            handing.get();
        handing = parallel::start([&texts, round, &sink] {
            for (std::size_t b = 0; b < round; ++b)
                sink(texts[b].view());
        });
        side ^= 1;
    }
    if (handing.valid())
        handing.get();
}

json analytics(const ListData &data, const ListColumn *brd, const Months &months)
{
    // Each row's breed among ANALYTICS_BREEDS (NO_BREED: another or none), found once.
    constexpr std::uint8_t NO_BREED = 0xFF;
    std::vector<std::uint8_t> breed_of(brd ? data.rows : 0, NO_BREED);
    parallel_ranges(breed_of.size(), prep_threads(breed_of.size()), [&](std::size_t from, std::size_t to) {
        for (std::size_t r = from; r < to; ++r) {
            const std::string_view b = brd->text(r);
            for (std::size_t k = 0; k < ANALYTICS_BREEDS.size(); ++k)
                if (b == ANALYTICS_BREEDS[k].first)
                    breed_of[r] = static_cast<std::uint8_t>(k);
        }
    });
    std::vector<std::pair<std::string, std::string>> groups = {{"", "All"}};
    std::vector<std::uint8_t> group_breed = {NO_BREED};
    for (std::size_t k = 0; k < ANALYTICS_BREEDS.size(); ++k)
        if (std::find(breed_of.begin(), breed_of.end(), static_cast<std::uint8_t>(k)) != breed_of.end()) {
            groups.push_back(ANALYTICS_BREEDS[k]);
            group_breed.push_back(static_cast<std::uint8_t>(k));
        }
    std::vector<std::string> traits = PHENO_TRAITS;
    traits.insert(traits.end(), BV_TRAITS.begin(), BV_TRAITS.end());

    // Every breed and trait is a pass over all rows: run them side by side.
    std::vector<std::pair<std::size_t, const ListColumn *>> jobs;
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (const std::string &trait : traits)
            if (const ListColumn *col = data.find(trait))
                jobs.emplace_back(g, col);
    std::vector<json> series(jobs.size());
    parallel_ranges(jobs.size(), data.rows < 50000 ? 1 : prep_threads(data.rows), [&](std::size_t from, std::size_t to) {
        for (std::size_t j = from; j < to; ++j) {
            const std::uint8_t breed = group_breed[jobs[j].first];
            series[j] = monthly_means(months, *jobs[j].second, data.rows,
                                      [&](std::size_t r) { return breed == NO_BREED || breed_of[r] == breed; });
        }
    });

    json breeds = json::array();
    json by_breed = json::object();
    std::size_t j = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        breeds.push_back(groups[g].second);
        json of_breed = json::object();
        for (; j < jobs.size() && jobs[j].first == g; ++j)
            if (!series[j]["x"].empty())
                of_breed[jobs[j].second->name] = std::move(series[j]);
        by_breed[groups[g].second] = std::move(of_breed);
    }
    return json{{"pheno", PHENO_TRAITS}, {"bv", BV_TRAITS}, {"breeds", std::move(breeds)}, {"data", std::move(by_breed)}};
}

} // namespace

bool selection_list_reads_back_unchanged(const Table &list)
{
    std::vector<char> ok(list.column_count(), 0);
    // Text columns are scanned whole, in pieces of rows side by side (their bytes lie
    // scattered through the files they came from: asked for a few rows ahead).
    constexpr std::size_t PIECE_ROWS = 65536;
    const std::size_t rows = list.row_count();
    const std::size_t pieces = std::max<std::size_t>(1, (rows + PIECE_ROWS - 1) / PIECE_ROWS);
    std::vector<std::pair<std::size_t, std::size_t>> scans; // column, piece
    for (std::size_t c = 0; c < list.column_count(); ++c) {
        const Column &column = list.column(c);
        const Kind kind = kind_of(column.name());
        switch (column.kind()) {
        case ColumnKind::Text:
            ok[c] = 1;
            for (std::size_t p = 0; p < pieces; ++p)
                scans.emplace_back(c, p);
            break;
        case ColumnKind::Number: ok[c] = kind == Kind::Number; break;
        case ColumnKind::Date: ok[c] = kind == Kind::Date && !column.has_time(); break;
        case ColumnKind::Mixed: ok[c] = false; break;
        }
    }
    std::vector<char> clean(scans.size(), 1);
    parallel_ranges(scans.size(), prep_threads(rows * scans.size() / pieces), [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
            const Column &column = list.column(scans[k].first);
            const std::size_t first = scans[k].second * PIECE_ROWS;
            const std::size_t end = std::min(rows, first + PIECE_ROWS);
            for (std::size_t r = first; r < end && clean[k]; ++r) {
                if (r + PREFETCH_ROWS < end)
                    __builtin_prefetch(column.text(r + PREFETCH_ROWS).data());
                // The CSV reader reads a CR as part of a line end.
                clean[k] = column.text(r).find('\r') == std::string_view::npos;
            }
        }
    });
    for (std::size_t k = 0; k < scans.size(); ++k)
        ok[scans[k].first] = ok[scans[k].first] && clean[k];
    return std::all_of(ok.begin(), ok.end(), [](char v) { return v != 0; });
}

namespace {
// The main table's columns as the page carries them (selection_report_columns.h), one
// block per distinct column name in the order of the document's `cols`. The columns are
// encoded side by side, each thread taking the next column left (their costs differ by
// far: a column of a million distinct texts against one of two), and handed on in order.
void write_table_columns(const ListData &data, const RowLayout &layout, const TextSink &blocks)
{
    const std::size_t count = layout.columns.size();
    const std::size_t threads = std::max<std::size_t>(1, std::min(count, prep_threads(data.rows)));
    std::vector<std::string> texts(count);
    std::atomic<std::size_t> next{0};
    parallel_ranges(threads, threads, [&](std::size_t, std::size_t) {
        for (std::size_t c = next++; c < count; c = next++)
            texts[c] = column_block(data, *layout.columns[c], layout.forms[c]);
    });
    for (std::string &text : texts) {
        blocks(text);
        std::string().swap(text);
    }
}

void write_document(const Table &list, const QDateTime &generated, const TextSink &sink, const TextSink *columns);
} // namespace

namespace {
void write_document(const Table &list, const QDateTime &generated, const TextSink &sink, const TextSink *columns)
{
    const ListData data = convert(list);
    const ListColumn *index = data.find("Index");
    const ListColumn *brd = data.find("brd");
    const ListColumn *end_date = data.find("end_date");
    // The members that need no months are built beside them.
    auto kpi_text = parallel::start([&] { return script_text(kpi(data, index, brd, end_date)); });
    auto pie_text = parallel::start([&] { return script_text(breed_pie(data, brd)); });
    auto top_text = parallel::start([&] { return top10(data, index); });
    const Months months = months_of(end_date, data.rows);

    json trend = json{{"x", json::array()}, {"y", json::array()}};
    if (index && end_date)
        trend = monthly_means(months, *index, data.rows, [](std::size_t) { return true; });

    const std::vector<const ListColumn *> cols = table_columns(data);
    const std::string rest = "]},\"analytics\":" + script_text(analytics(data, brd, months)) + ",\"generated\":"
                             + script_text(json(generated.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()))
                             + "}";
    sink("{\"kpi\":" + kpi_text.get() + ",\"breed_pie\":" + pie_text.get() + ",\"trend\":" + script_text(trend)
         + ",\"top10\":" + top_text.get() + ",\"table\":{\"cols\":" + script_text(names_of(cols)) + ",\"rows\":[");
    if (columns) {
        // The first page of the list goes along in the head, so the page can show it
        // before its columns have arrived.
        const RowLayout layout = row_layout(cols);
        std::string first = "],\"first\":[";
        for (std::size_t r = 0; r < std::min<std::size_t>(FIRST_PAGE_ROWS, data.rows); ++r) {
            if (r > 0)
                first += ',';
            append_row(first, layout, r);
        }
        sink(first + rest);
        write_table_columns(data, layout, *columns);
    } else {
        write_table_rows(data, row_layout(cols), sink);
        sink(rest);
    }
}
} // namespace

void write_selection_document(const Table &list, const QDateTime &generated, const TextSink &sink)
{
    write_document(list, generated, sink, nullptr);
}

void write_selection_page_data(const Table &list, const QDateTime &generated, const TextSink &sink,
                               const TextSink &column_blocks)
{
    write_document(list, generated, sink, &column_blocks);
}

json build_selection_document(const Table &list, const QDateTime &generated)
{
    std::string text;
    write_selection_document(list, generated, [&](std::string_view piece) { text += piece; });
    return json::parse(text);
}

std::string script_safe_json(const nlohmann::ordered_json &document)
{
    return script_text(document);
}

} // namespace quellin
