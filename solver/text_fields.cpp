/*
 * Reads whole text inputs into memory, cuts them into lines, blocks and fields as string views,
 * and converts numbers to and from text. The views point into the caller's buffer or into the text
 * held by a TextFile, so that storage must outlive every field and block taken from it. The
 * parsers report bad input by returning false, while failures to open a file or to format a value
 * throw SolverError. A caller that knows the place of a fault adds it through throw_line_fault.
 */
#include "solver/text_fields.h"

#include "solver/solver_error.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

#if defined(__unix__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quellin::solver {

namespace {
std::string_view strip_cr(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}
} // namespace

// Runs of blanks and tabs count as one separator, and those at either end yield no field, so an
// empty or blank line leaves `fields` empty.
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

// Every blank separates, so "a  b" gives "a", "" and "b", and an empty line gives one empty field.
// Tabs stay inside a field.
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

void append_fixed(std::string &out, double v, int decimals)
{
    static constexpr double POWER[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
    static constexpr uint64_t IPOWER[] = {1,         10,         100,         1000,         10000,        100000,
                                          1000000,   10000000,   100000000,   1000000000,   10000000000};
    if (decimals >= 0 && decimals <= 10) {
        const double magnitude = std::fabs(v);
        const double scaled = magnitude * POWER[decimals]; // within scaled * 2^-53 of the exact product
        // Below 2^52 a double still has a fractional bit and the whole part fits in uint64_t. NaN
        // and infinity fail this test and go to the library.
        if (scaled < 0x1p52) {
            const double whole = std::floor(scaled);
            const double frac = scaled - whole; // exact
            // Away from a half, the exact product rounds to the same whole number; near one,
            // the library decides from the exact binary value.
            if (std::fabs(frac - 0.5) > scaled * 0x1p-51) {
                // For v = -3.14159 and 2 decimals, scaled is 314.159 and n is 314, written as "-",
                // "3", "." and "14". For 2.675 the product lies too close to 267.5, so this branch
                // is skipped and the library gives 2.67.
                const uint64_t n = static_cast<uint64_t>(whole) + (frac > 0.5 ? 1 : 0);
                char buf[48];
                char *p = buf;
                if (std::signbit(v))
                    *p++ = '-';
                p = std::to_chars(p, buf + sizeof buf, n / IPOWER[decimals]).ptr;
                if (decimals > 0) {
                    *p++ = '.';
                    uint64_t rest = n % IPOWER[decimals];
                    // Filled from the right so that leading zeros are kept: a rest of 5 with 3
                    // decimals becomes "005".
                    for (int k = decimals; k-- > 0;) {
                        p[k] = static_cast<char>('0' + rest % 10);
                        rest /= 10;
                    }
                    p += decimals;
                }
                out.append(buf, p);
                return;
            }
        }
    }
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (ec != std::errc())
        throw SolverError("the value " + std::to_string(v) + " cannot be written");
    out.append(buf, end);
}

// The whole text must be a number that fits int64_t. from_chars rejects a leading plus, hence its
// removal. On false `value` may still have changed: "12x" stores 12 first.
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
    // from_chars accepts "inf" and "nan", so the finite test is what turns them away.
    return ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(value);
}

// Members are initialised in their declaration order, so text_ must be declared before lines_,
// which is built from a view of it.
LineReader::LineReader(std::istream &in, std::string name)
    : name_(std::move(name)), text_(read_text_stream(in)), lines_(without_byte_order_mark(text_))
{
}

void LineReader::fail(const std::string &what) const
{
    throw_line_fault(name_, line_number(), what);
}

void throw_line_fault(const std::string &name, long line, const std::string &what)
{
    throw SolverError(name + ", line " + std::to_string(line) + ": " + what);
}

std::string read_text_stream(std::istream &in)
{
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TextFile::TextFile(const std::string &path, const char *what)
{
#if defined(__unix__)
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw SolverError(std::string(what) + " not found or not readable: " + path);
    struct stat info {};
    // mmap refuses a length of zero, and pipes have no usable size, so empty and non-regular files
    // take the stream path below, as does a failed mapping.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        const std::size_t size = static_cast<std::size_t>(info.st_size);
        void *p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (p != MAP_FAILED) {
            map_ = p;
            mapped_ = size;
            text_ = std::string_view(static_cast<const char *>(p), size);
            ::close(fd);
            // The mapping outlasts the closed descriptor and is released by the destructor.
            return;
        }
    }
    ::close(fd);
#endif
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw SolverError(std::string(what) + " not found or not readable: " + path);
    copy_ = read_text_stream(in);
    if (in.bad())
        throw SolverError(std::string(what) + " could not be read: " + path);
    text_ = copy_;
}

TextFile::~TextFile()
{
#if defined(__unix__)
    if (map_)
        ::munmap(map_, mapped_);
#endif
}

std::string_view without_byte_order_mark(std::string_view text)
{
    return text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
}

// The blocks join up to the whole text without its byte order mark, and no line is split between
// two, so each can be parsed on its own. A block grows past block_bytes to finish its last line.
std::vector<std::string_view> line_blocks(std::string_view text, std::size_t block_bytes)
{
    text = without_byte_order_mark(text);
    block_bytes = std::max<std::size_t>(1, block_bytes);
    std::vector<std::string_view> blocks;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start + block_bytes;
        if (end >= text.size())
            end = text.size();
        else {
            // Starting at the block's last byte keeps a block that already ends in a newline from
            // taking another line. With "ab\ncd\nef", a size of 3 gives "ab\n", "cd\n", "ef", and
            // a size of 4 gives "ab\ncd\n", "ef".
            const std::size_t lf = text.find('\n', end - 1);
            end = lf == std::string_view::npos ? text.size() : lf + 1;
        }
        blocks.push_back(text.substr(start, end - start));
        start = end;
    }
    return blocks;
}

} // namespace quellin::solver
