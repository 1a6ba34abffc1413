#include "evaluation/selection_report_data.h"

#include "core/date_format.h"
#include "core/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <set>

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

enum class Kind { Text, Number, Date };

struct ListColumn {
    std::string name;
    Kind kind = Kind::Text;
    std::vector<std::string> text;
    std::vector<std::optional<double>> number;
    std::vector<std::optional<DateTime>> date;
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

std::optional<double> to_number(std::string_view text)
{
    std::string_view s = trimmed(text);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

ListData convert(const Table &list)
{
    ListData data;
    data.rows = list.row_count();
    const std::vector<std::string> names = list.column_names();
    for (std::size_t c = 0; c < names.size(); ++c) {
        ListColumn col;
        col.name = names[c];
        col.kind = NUMERIC_COLUMNS.count(col.name) ? Kind::Number : DATE_COLUMNS.count(col.name) ? Kind::Date : Kind::Text;
        for (std::size_t r = 0; r < data.rows; ++r) {
            const CellView cell = list.cell(r, c);
            const std::string_view text = cell.is_missing() ? std::string_view() : cell.text;
            switch (col.kind) {
            case Kind::Number: col.number.push_back(to_number(text)); break;
            case Kind::Date: col.date.push_back(parse_date_any(text)); break;
            case Kind::Text: col.text.emplace_back(text); break;
            }
        }
        data.columns.push_back(std::move(col));
    }
    return data;
}

// The first `n` code points of UTF-8 text.
std::string first_code_points(const std::string &text, std::size_t n)
{
    std::size_t i = 0;
    for (std::size_t count = 0; i < text.size() && count < n; ++count) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return text.substr(0, i);
}

json cell_value(const ListColumn &col, std::size_t row)
{
    switch (col.kind) {
    case Kind::Number:
        if (col.number[row])
            return round_half_even(*col.number[row], CELL_DECIMALS);
        return "";
    case Kind::Date:
        return col.date[row] ? format_date(*col.date[row]) : std::string();
    case Kind::Text:
        break;
    }
    if (col.name.find("date") != std::string::npos)
        return first_code_points(col.text[row], 10);
    return col.text[row];
}

json row_object(const ListData &data, const std::vector<const ListColumn *> &cols, std::size_t row)
{
    json obj = json::object();
    for (const ListColumn *c : cols)
        obj[c->name] = cell_value(*c, row);
    return obj;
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

std::string month_of(const DateTime &d)
{
    const std::string s = format_date(d);
    return s.substr(0, 7);
}

// Monthly means of `values` over the rows that `take` accepts and that have an end date
// and a value: {x: months ascending, y: means rounded to 3 decimals}.
template <typename Pred>
json monthly_means(const ListColumn *end_date, const ListColumn &values, std::size_t rows, Pred take)
{
    std::map<std::string, MeanAcc> months;
    if (end_date)
        for (std::size_t r = 0; r < rows; ++r)
            if (take(r) && end_date->date[r] && values.number[r])
                months[month_of(*end_date->date[r])].add(*values.number[r]);
    json x = json::array();
    json y = json::array();
    for (const auto &[month, acc] : months) {
        x.push_back(month);
        y.push_back(round_half_even(acc.mean(), CELL_DECIMALS));
    }
    return json{{"x", std::move(x)}, {"y", std::move(y)}};
}

json kpi(const ListData &data, const ListColumn *index, const ListColumn *brd, const ListColumn *end_date)
{
    json avg = nullptr;
    if (index) {
        MeanAcc acc;
        for (const auto &v : index->number)
            if (v)
                acc.add(*v);
        if (acc.n)
            avg = round_half_even(acc.mean(), 2);
    }
    std::set<std::string> breeds;
    if (brd)
        for (const std::string &b : brd->text)
            if (!b.empty())
                breeds.insert(b);
    std::int64_t recent = 0;
    if (end_date) {
        std::optional<DateTime> latest;
        for (const auto &d : end_date->date)
            if (d && (!latest || *d > *latest))
                latest = d;
        if (latest)
            for (const auto &d : end_date->date)
                if (d && d->seconds >= latest->seconds - RECENT_SECONDS)
                    ++recent;
    }
    return json{{"total", data.rows}, {"avg_index", avg}, {"breeds", breeds.size()}, {"recent", recent}};
}

json breed_pie(const ListColumn *brd)
{
    std::vector<std::pair<std::string, std::int64_t>> counts; // first appearance order
    std::map<std::string, std::size_t> slot;
    if (brd)
        for (const std::string &b : brd->text) {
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
        labels.push_back(code);
        values.push_back(n);
    }
    return json{{"labels", std::move(labels)}, {"values", std::move(values)}};
}

json top10(const ListData &data, const ListColumn *index)
{
    const std::vector<const ListColumn *> cols = present(data, TOP10_COLUMNS);
    std::vector<std::size_t> order;
    if (index)
        for (std::size_t r = 0; r < data.rows; ++r)
            if (index->number[r])
                order.push_back(r);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return *index->number[a] > *index->number[b]; });
    if (order.size() > 10)
        order.resize(10);
    json rows = json::array();
    for (std::size_t r : order)
        rows.push_back(row_object(data, cols, r));
    return json{{"cols", names_of(cols)}, {"rows", std::move(rows)}};
}

json main_table(const ListData &data)
{
    std::vector<const ListColumn *> cols = present(data, TABLE_COLUMNS);
    for (const ListColumn &c : data.columns)
        if (std::find(cols.begin(), cols.end(), &c) == cols.end() &&
            std::find(TABLE_COLUMNS.begin(), TABLE_COLUMNS.end(), c.name) == TABLE_COLUMNS.end())
            cols.push_back(&c);
    json rows = json::array();
    for (std::size_t r = 0; r < data.rows; ++r)
        rows.push_back(row_object(data, cols, r));
    return json{{"cols", names_of(cols)}, {"rows", std::move(rows)}};
}

json analytics(const ListData &data, const ListColumn *brd, const ListColumn *end_date)
{
    std::vector<std::pair<std::string, std::string>> groups = {{"", "All"}};
    if (brd)
        for (const auto &[code, label] : ANALYTICS_BREEDS)
            if (std::find(brd->text.begin(), brd->text.end(), code) != brd->text.end())
                groups.emplace_back(code, label);

    json breeds = json::array();
    json by_breed = json::object();
    std::vector<std::string> traits = PHENO_TRAITS;
    traits.insert(traits.end(), BV_TRAITS.begin(), BV_TRAITS.end());
    for (const auto &[code, label] : groups) {
        breeds.push_back(label);
        json series = json::object();
        for (const std::string &trait : traits) {
            const ListColumn *col = data.find(trait);
            if (!col)
                continue;
            json s = monthly_means(end_date, *col, data.rows,
                                   [&, code = code](std::size_t r) { return code.empty() || brd->text[r] == code; });
            if (!s["x"].empty())
                series[trait] = std::move(s);
        }
        by_breed[label] = std::move(series);
    }
    return json{{"pheno", PHENO_TRAITS}, {"bv", BV_TRAITS}, {"breeds", std::move(breeds)}, {"data", std::move(by_breed)}};
}

} // namespace

json build_selection_document(const Table &list, const QDateTime &generated)
{
    const ListData data = convert(list);
    const ListColumn *index = data.find("Index");
    const ListColumn *brd = data.find("brd");
    const ListColumn *end_date = data.find("end_date");

    json trend = json{{"x", json::array()}, {"y", json::array()}};
    if (index)
        trend = monthly_means(end_date, *index, data.rows, [](std::size_t) { return true; });

    json doc = json::object();
    doc["kpi"] = kpi(data, index, brd, end_date);
    doc["breed_pie"] = breed_pie(brd);
    doc["trend"] = std::move(trend);
    doc["top10"] = top10(data, index);
    doc["table"] = main_table(data);
    doc["analytics"] = analytics(data, brd, end_date);
    doc["generated"] = generated.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    return doc;
}

std::string script_safe_json(const nlohmann::ordered_json &document)
{
    const std::string text = document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size() + 64);
    for (char c : text) {
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
    return out;
}

} // namespace quellin
