#pragma once
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace quellin::solver {

// Splits on runs of blanks and tabs (a trailing CR is ignored).
void split_whitespace(std::string_view line, std::vector<std::string_view> &fields);

// Splits on single blanks, keeping empty fields: "a  b" gives "a", "", "b".
void split_single_blank(std::string_view line, std::vector<std::string_view> &fields);

// Strict numeric reads of a whole field; false when the text is not exactly one number.
bool parse_int(std::string_view text, int64_t &value);
bool parse_double(std::string_view text, double &value);

// Reads text files line by line, dropping a leading byte-order mark; CR, LF and CR LF
// all end lines. Keeps the line number for messages.
class LineReader {
public:
    LineReader(std::istream &in, std::string name);
    bool next(std::string_view &line);
    long line_number() const { return line_no_; }
    const std::string &name() const { return name_; }
    // "name, line N: what"
    [[noreturn]] void fail(const std::string &what) const;

private:
    std::istream &in_;
    std::string name_;
    std::string buffer_;        // the text up to the next LF
    std::size_t next_ = NO_REST; // where the next line starts in buffer_ (after a lone CR)
    long line_no_ = 0;
    static constexpr std::size_t NO_REST = std::string::npos;
};

} // namespace quellin::solver
