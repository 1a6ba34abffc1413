#pragma once
#include "parallel/thread_pool.h"

#include <cstdint>
#include <cstring>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace quellin::solver {

// Splits on runs of blanks and tabs (a trailing CR is ignored).
void split_whitespace(std::string_view line, std::vector<std::string_view> &fields);

// Splits on single blanks, keeping empty fields: "a  b" gives "a", "", "b".
void split_single_blank(std::string_view line, std::vector<std::string_view> &fields);

// Appends v with `decimals` decimals (0 to 10): the bytes printf("%.*f") gives, correctly
// rounded from the exact binary value, several times faster. Throws SolverError for a value
// that has no such text.
void append_fixed(std::string &out, double v, int decimals);

// Strict numeric reads of a whole field; false when the text is not exactly one number.
bool parse_int(std::string_view text, int64_t &value);
bool parse_double(std::string_view text, double &value);


// The whole file, for parsing in blocks: mapped where the system allows it (no copy of a
// 70 MB data file), read otherwise. `what` names it in the message when it cannot be read
// ("data file" gives "data file not found or not readable: PATH").
class TextFile {
public:
    TextFile(const std::string &path, const char *what);
    ~TextFile();
    TextFile(const TextFile &) = delete;
    TextFile &operator=(const TextFile &) = delete;
    std::string_view text() const { return text_; }

private:
    void *map_ = nullptr;
    std::size_t mapped_ = 0;
    std::string copy_;
    std::string_view text_;
};

std::string read_text_stream(std::istream &in);

// The text cut into blocks of whole lines of about `block_bytes` each (a block ends after an
// LF or at the end of the text), after a leading byte-order mark. The cut depends on the text
// only, so what is parsed from the blocks never depends on the number of threads.
std::vector<std::string_view> line_blocks(std::string_view text, std::size_t block_bytes);

// The text after a leading UTF-8 byte-order mark.
std::string_view without_byte_order_mark(std::string_view text);

// "name, line N: what" as a SolverError.
[[noreturn]] void throw_line_fault(const std::string &name, long line, const std::string &what);

// A fault found while parsing one block; its line is counted within the block.
struct BlockFault {
    std::string what;
};

// The lines of a text (one block of a file, or all of it): CR, LF and CR LF all end lines.
class BlockLines {
public:
    explicit BlockLines(std::string_view text) : text_(text) {}
    bool next(std::string_view &line)
    {
        if (pos_ >= text_.size())
            return false;
        const char *start = text_.data() + pos_;
        const std::size_t rest = text_.size() - pos_;
        const void *lf = std::memchr(start, '\n', rest);
        std::size_t len = lf ? static_cast<std::size_t>(static_cast<const char *>(lf) - start) : rest;
        std::size_t advance = lf ? len + 1 : len;
        if (const void *cr = std::memchr(start, '\r', len)) {
            len = static_cast<std::size_t>(static_cast<const char *>(cr) - start);
            advance = len + 1;
            if (advance < rest && start[advance] == '\n')
                ++advance;
        }
        pos_ += advance;
        line = std::string_view(start, len);
        ++line_no_;
        return true;
    }
    long line_number() const { return line_no_; }
    [[noreturn]] void fail(std::string what) const { throw BlockFault{std::move(what)}; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    long line_no_ = 0;
};

// Reads a whole text stream line by line, dropping a leading byte-order mark; CR, LF and
// CR LF all end lines (as in BlockLines). Keeps the line number for messages.
class LineReader {
public:
    LineReader(std::istream &in, std::string name);
    bool next(std::string_view &line) { return lines_.next(line); }
    long line_number() const { return lines_.line_number(); }
    const std::string &name() const { return name_; }
    // "name, line N: what"
    [[noreturn]] void fail(const std::string &what) const;

private:
    std::string name_;
    std::string text_;
    BlockLines lines_;
};

// Runs parse(k, lines) for every block, side by side when a pool is given. A fault is
// reported as "name, line N: what" for the first faulty block in file order, N counted over
// the whole file, so the message is the one a reading from the top would give.
template <class Parse>
void parse_blocks(const std::vector<std::string_view> &blocks, const std::string &name, parallel::ThreadPool *pool,
                  Parse &&parse)
{
    std::vector<long> lines(blocks.size(), 0);
    std::vector<std::string> fault(blocks.size());
    std::vector<char> failed(blocks.size(), 0);
    auto one = [&](std::size_t k) {
        BlockLines reader(blocks[k]);
        try {
            parse(k, reader);
        } catch (BlockFault &f) {
            fault[k] = std::move(f.what);
            failed[k] = 1;
        }
        lines[k] = reader.line_number();
    };
    if (pool)
        pool->run(blocks.size(), one);
    else
        for (std::size_t k = 0; k < blocks.size(); ++k)
            one(k);
    long before = 0;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        if (failed[k])
            throw_line_fault(name, before + lines[k], fault[k]);
        before += lines[k];
    }
}

} // namespace quellin::solver
