#include "solver/text_fields.h"

#include "solver/solver_error.h"

#include <charconv>
#include <cmath>

namespace quellin::solver {

namespace {
std::string_view strip_cr(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}
} // namespace

void split_whitespace(std::string_view line, std::vector<std::string_view> &fields)
{
    fields.clear();
    line = strip_cr(line);
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
}

void split_single_blank(std::string_view line, std::vector<std::string_view> &fields)
{
    fields.clear();
    line = strip_cr(line);
    size_t start = 0;
    while (true) {
        size_t pos = line.find(' ', start);
        if (pos == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return;
        }
        fields.push_back(line.substr(start, pos - start));
        start = pos + 1;
    }
}

bool parse_int(std::string_view text, int64_t &value)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size() && !text.empty();
}

bool parse_double(std::string_view text, double &value)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                     std::chars_format::general);
    return ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(value);
}

LineReader::LineReader(std::istream &in, std::string name) : in_(in), name_(std::move(name)) {}

bool LineReader::next(std::string_view &line)
{
    std::size_t from = next_;
    if (from == NO_REST) {
        if (!std::getline(in_, buffer_))
            return false;
        from = line_no_ == 0 && std::string_view(buffer_).substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    }
    ++line_no_;
    // Text up to LF may still hold several lines ended by CR alone.
    const std::size_t cr = buffer_.find('\r', from);
    if (cr == std::string::npos || cr + 1 == buffer_.size()) {
        line = std::string_view(buffer_).substr(from, (cr == std::string::npos ? buffer_.size() : cr) - from);
        next_ = NO_REST;
    } else {
        line = std::string_view(buffer_).substr(from, cr - from);
        next_ = cr + 1;
    }
    return true;
}

void LineReader::fail(const std::string &what) const
{
    throw SolverError(name_ + ", line " + std::to_string(line_no_) + ": " + what);
}

} // namespace quellin::solver
