#include "core/csv_reader.h"

#include "core/atomic_file.h"
#include "core/text_arena.h"
#include "core/text_codec.h"
#include "parallel/run_threads.h"
#include "parallel/thread_count.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <thread>

namespace quellin {

namespace {

using Span = Column::Span;

constexpr std::size_t MIN_CHUNK_BYTES = 1 << 20;

struct ParseError {
    std::size_t line = 0; // lines before the failing record, counted within the chunk
    std::string problem;
};

// Output of parsing one chunk of records (the cells go straight into the columns).
struct ChunkResult {
    std::size_t records = 0;
    std::size_t lines = 0;        // LF bytes consumed
    bool ended_in_quote = false;  // the chunk's end fell inside a quoted field
    std::optional<ParseError> error;
};

// Parses records from [p, end) of the shared buffer. Quoted fields are unescaped in
// place (the unescaped text is never longer), so every span points into the buffer.
class ChunkParser {
public:
    // `field_slots` gives for every field position its output column, or SKIP for a field
    // that is parsed but not kept; empty keeps every field in place.
    ChunkParser(char *base, char delimiter, std::size_t columns, const std::vector<std::size_t> *field_slots = nullptr)
        : base_(base), delim_(delimiter), ncols_(columns), field_slots_(field_slots)
    {
    }
    static constexpr std::size_t SKIP = std::numeric_limits<std::size_t>::max();

    // Reads one record's fields into `fields`; returns false at the end of input.
    // Blank lines before the record are skipped.
    bool next_record(char *&p, char *end, std::vector<Span> &fields, std::size_t &lines, bool &in_quote_at_end,
                     std::size_t &record_line)
    {
        fields.clear();
        if (!skip_blank_lines(p, end, lines))
            return false;
        record_line = lines;
        for (;;) {
            Span span{};
            if (*p == '"') {
                if (!quoted_field(p, end, span, lines)) {
                    in_quote_at_end = true;
                    return true;
                }
            } else {
                unquoted_field(p, end, span);
            }
            fields.push_back(span);
            if (p < end && *p == delim_) {
                ++p;
                if (p == end) { // "a,b," at the very end: one more empty field
                    fields.push_back(Span{static_cast<std::uint32_t>(p - base_), 0});
                    return true;
                }
                continue;
            }
            if (p < end) { // at LF
                ++p;
                ++lines;
            }
            return true;
        }
    }

    // Writes record i's cells to columns[c][first_row + i]; at most `capacity` records.
    void parse(char *p, char *end, std::vector<Column::SpanVector> &columns, std::size_t first_row,
               std::size_t capacity, ChunkResult &out)
    {
        std::vector<Span> fields;
        fields.reserve(ncols_ + 4);
        std::size_t lines = 0;
        while (p < end) {
            bool in_quote = false;
            std::size_t record_line = 0;
            if (!next_record(p, end, fields, lines, in_quote, record_line))
                break;
            if (in_quote) {
                out.ended_in_quote = true;
                out.error = ParseError{record_line, "unterminated quoted field"};
                break;
            }
            if (fields.size() > ncols_) {
                out.error = ParseError{record_line, "row has " + std::to_string(fields.size())
                                                        + " fields, the header has " + std::to_string(ncols_)};
                break;
            }
            if (out.records == capacity) { // cannot happen: every record but the last ends in LF
                out.ended_in_quote = true;
                break;
            }
            const std::size_t row = first_row + out.records;
            const Span empty{static_cast<std::uint32_t>(p - base_), 0};
            if (field_slots_) {
                for (std::size_t c = 0; c < ncols_; ++c)
                    if ((*field_slots_)[c] != SKIP)
                        columns[(*field_slots_)[c]][row] = c < fields.size() ? fields[c] : empty;
            } else {
                for (std::size_t c = 0; c < fields.size(); ++c)
                    columns[c][row] = fields[c];
                for (std::size_t c = fields.size(); c < ncols_; ++c)
                    columns[c][row] = empty;
            }
            ++out.records;
        }
        out.lines = lines;
    }

private:
    bool skip_blank_lines(char *&p, char *end, std::size_t &lines)
    {
        while (p < end) {
            char *q = p;
            while (q < end && (*q == ' ' || *q == '\t' || *q == '\r'))
                ++q;
            if (q == end) {
                p = end;
                return false;
            }
            if (*q != '\n')
                return true;
            p = q + 1;
            ++lines;
        }
        return false;
    }

    void unquoted_field(char *&p, char *end, Span &span)
    {
        char *start = p;
        const char d = delim_;
        while (p < end && *p != d && *p != '\n')
            ++p;
        char *e = p;
        if (e > start && e[-1] == '\r' && (p == end || *p == '\n'))
            --e; // CR of a CR LF line end
        span = Span{static_cast<std::uint32_t>(start - base_), static_cast<std::uint32_t>(e - start)};
    }

    // Returns false when `end` is reached inside the quotes. A field that needs unescaping
    // ("" inside, or text after the closing quote) is rewritten in place after its raw
    // bytes are saved, so a failed parallel split can be undone.
    bool quoted_field(char *&p, char *end, Span &span, std::size_t &lines)
    {
        char *start = p + 1;
        char *q = start;
        bool escaped = false;
        for (;;) {
            if (q == end)
                return false;
            if (*q == '"') {
                if (q + 1 < end && q[1] == '"') {
                    escaped = true;
                    q += 2;
                    continue;
                }
                break;
            }
            if (*q == '\n')
                ++lines;
            ++q;
        }
        char *close = q++;
        // Text after the closing quote joins the field, as common CSV readers do.
        char *tail = q;
        while (q < end && *q != delim_ && *q != '\n')
            ++q;
        char *tail_end = q;
        if (tail_end > tail && tail_end[-1] == '\r')
            --tail_end; // CR of a CR LF line end
        p = q;
        if (!escaped && tail_end == tail) {
            span = Span{static_cast<std::uint32_t>(start - base_), static_cast<std::uint32_t>(close - start)};
            return true;
        }
        undo_.push_back(Undo{static_cast<std::size_t>(start - base_), std::string(start, q)});
        char *w = start;
        for (char *r = start; r < close;) {
            *w++ = *r;
            r += *r == '"' ? 2 : 1;
        }
        for (char *r = tail; r < tail_end; ++r)
            *w++ = *r;
        span = Span{static_cast<std::uint32_t>(start - base_), static_cast<std::uint32_t>(w - start)};
        return true;
    }

public:
    // Puts back the raw bytes of every field rewritten so far.
    void undo()
    {
        for (const Undo &u : undo_)
            std::memcpy(base_ + u.offset, u.raw.data(), u.raw.size());
        undo_.clear();
    }

private:
    struct Undo {
        std::size_t offset;
        std::string raw;
    };
    std::vector<Undo> undo_;
    char *base_;
    char delim_;
    std::size_t ncols_;
    const std::vector<std::size_t> *field_slots_;
};

[[noreturn]] void fail(const QString &source, std::size_t line, const std::string &problem)
{
    throw FileError(source.toStdString() + ": line " + std::to_string(line) + ": " + problem);
}

int thread_count(const CsvOptions &options, std::size_t bytes)
{
    return parallel::thread_count(options.threads, bytes / MIN_CHUNK_BYTES);
}

// Runs f(i) for i in [0, n) on n threads (inline for n == 1).
template <typename F>
void run_parallel(int n, F &&f)
{
    parallel::run_threads(static_cast<std::size_t>(std::max(1, n)), [&f](std::size_t i) { f(static_cast<int>(i)); });
}

std::optional<std::size_t> find_invalid_utf8_parallel(std::string_view text, int threads)
{
    if (threads <= 1)
        return find_invalid_utf8(text);
    std::vector<std::size_t> cuts(static_cast<std::size_t>(threads) + 1);
    cuts.back() = text.size();
    for (int i = 1; i < threads; ++i) {
        std::size_t c = text.size() * static_cast<std::size_t>(i) / static_cast<std::size_t>(threads);
        for (int k = 0; k < 3 && c < text.size() && (static_cast<unsigned char>(text[c]) & 0xC0) == 0x80; ++k)
            ++c; // start each piece on a lead byte
        cuts[static_cast<std::size_t>(i)] = std::max(c, cuts[static_cast<std::size_t>(i) - 1]);
    }
    std::vector<std::optional<std::size_t>> found(static_cast<std::size_t>(threads));
    run_parallel(threads, [&](int i) {
        const auto k = static_cast<std::size_t>(i);
        if (const auto bad = find_invalid_utf8(text.substr(cuts[k], cuts[k + 1] - cuts[k])))
            found[k] = cuts[k] + *bad;
    });
    for (const auto &f : found)
        if (f)
            return f;
    return std::nullopt;
}

// Chunk starts after [begin, end): each after an LF that lies outside quotes, judging by
// quote parity. A wrong guess (a quote inside an unquoted field) is caught afterwards.
std::vector<char *> chunk_starts(char *begin, char *end, int chunks)
{
    std::vector<char *> starts{begin};
    const std::size_t size = static_cast<std::size_t>(end - begin);
    std::vector<std::size_t> quotes(static_cast<std::size_t>(chunks), 0);
    run_parallel(chunks, [&](int i) {
        const char *a = begin + size * static_cast<std::size_t>(i) / static_cast<std::size_t>(chunks);
        const char *b = begin + size * static_cast<std::size_t>(i + 1) / static_cast<std::size_t>(chunks);
        quotes[static_cast<std::size_t>(i)] = count_byte(std::string_view(a, static_cast<std::size_t>(b - a)), '"');
    });
    std::size_t parity = 0;
    for (int i = 1; i < chunks; ++i) {
        parity += quotes[static_cast<std::size_t>(i - 1)];
        char *p = begin + size * static_cast<std::size_t>(i) / static_cast<std::size_t>(chunks);
        bool in_quote = parity % 2 == 1;
        while (p < end && (in_quote || *p != '\n')) {
            if (*p == '"')
                in_quote = !in_quote;
            ++p;
        }
        if (p < end)
            ++p;
        if (p > starts.back() && p < end)
            starts.push_back(p);
    }
    return starts;
}

// Which columns a reader keeps: all (positions empty), or those at `positions` that the
// header has, in that order. `file_columns` receives the header's column count.
struct Selection {
    const std::vector<std::size_t> *positions = nullptr;
    std::size_t *file_columns = nullptr;
};

Table parse_arena(const std::shared_ptr<ByteArena> &arena, const QString &source, const CsvOptions &options,
                  int threads, const Selection &selection)
{
    char *base = arena->mutable_data();
    char *p = base + arena->skip();
    char *end = base + arena->size();

    // Header.
    ChunkParser header_parser(base, options.delimiter, std::numeric_limits<std::size_t>::max());
    std::vector<Span> header;
    std::size_t header_lines = 0;
    bool in_quote = false;
    std::size_t record_line = 0;
    if (!header_parser.next_record(p, end, header, header_lines, in_quote, record_line))
        return Table();
    if (in_quote)
        fail(source, record_line + 1, "unterminated quoted field");
    const std::size_t ncols = header.size();
    if (selection.file_columns)
        *selection.file_columns = ncols;
    std::vector<std::string> names;
    std::vector<std::size_t> field_slots;
    if (selection.positions) {
        field_slots.assign(ncols, ChunkParser::SKIP);
        for (std::size_t position : *selection.positions)
            if (position < ncols && field_slots[position] == ChunkParser::SKIP) {
                field_slots[position] = names.size();
                names.emplace_back(base + header[position].offset, header[position].length);
            }
    } else {
        for (const Span &h : header)
            names.emplace_back(base + h.offset, h.length);
    }
    const std::size_t kept = names.size();

    // Each chunk gets room for one record per LF it holds (plus one at the very end), so
    // all chunks write their cells into the final arrays at once; gaps left by blank lines
    // and quoted line breaks are closed afterwards.
    const std::vector<char *> starts = threads > 1 ? chunk_starts(p, end, threads) : std::vector<char *>{p};
    const std::size_t nchunks = starts.size();
    std::vector<std::size_t> first_row(nchunks + 1, 0);
    {
        std::vector<std::size_t> capacity(nchunks);
        run_parallel(static_cast<int>(nchunks), [&](int i) {
            const auto k = static_cast<std::size_t>(i);
            const char *e = k + 1 < nchunks ? starts[k + 1] : end;
            capacity[k] = count_byte(std::string_view(starts[k], static_cast<std::size_t>(e - starts[k])), '\n')
                          + (k + 1 == nchunks ? 1 : 0);
        });
        for (std::size_t k = 0; k < nchunks; ++k)
            first_row[k + 1] = first_row[k] + capacity[k];
    }
    std::vector<Column::SpanVector> columns(kept);
    for (auto &c : columns)
        c.resize(first_row[nchunks]); // left uninitialised; the parsers fill it

    std::vector<ChunkParser> parsers(nchunks, ChunkParser(base, options.delimiter, ncols,
                                                          selection.positions ? &field_slots : nullptr));
    std::vector<ChunkResult> results(nchunks);
    run_parallel(static_cast<int>(nchunks), [&](int i) {
        const auto k = static_cast<std::size_t>(i);
        parsers[k].parse(starts[k], k + 1 < nchunks ? starts[k + 1] : end, columns, first_row[k],
                         first_row[k + 1] - first_row[k], results[k]);
    });
    bool misaligned = false;
    for (std::size_t k = 0; k + 1 < nchunks; ++k)
        misaligned = misaligned || results[k].ended_in_quote;
    if (misaligned) {
        // A quote inside an unquoted field fooled the split: restore the raw bytes and
        // read the whole input in one pass.
        header_parser.undo();
        for (auto &pr : parsers)
            pr.undo();
        columns.clear();
        return parse_arena(arena, source, options, 1, selection);
    }
    std::size_t line_base = 1 + header_lines;
    for (const auto &r : results) {
        if (r.error)
            fail(source, line_base + r.error->line, r.error->problem);
        line_base += r.lines;
    }

    std::size_t total = 0;
    for (const auto &r : results)
        total += r.records;
    const std::shared_ptr<const TextArena> shared = arena;
    std::vector<Column> out(kept);
    const int merge_threads = std::max(1, std::min(threads, static_cast<int>(kept)));
    run_parallel(merge_threads, [&](int t) {
        for (std::size_t c = static_cast<std::size_t>(t); c < kept; c += static_cast<std::size_t>(merge_threads)) {
            Column::SpanVector &spans = columns[c];
            std::size_t row = 0;
            for (std::size_t k = 0; k < nchunks; ++k) {
                if (row != first_row[k] && results[k].records > 0)
                    std::memmove(spans.data() + row, spans.data() + first_row[k], results[k].records * sizeof(Span));
                row += results[k].records;
            }
            spans.resize(total);
            out[c] = Column::from_spans(names[c], shared, std::move(spans));
        }
    });
    return Table(std::move(out));
}

Table parse_bytes(const std::shared_ptr<ByteArena> &arena, const QString &source_name, const CsvOptions &options,
                  const Selection &selection = {})
{
    int threads = thread_count(options, arena->size());
    // CR alone ends lines too; a CR byte is never part of a UTF-8 or CP949 sequence.
    if (has_lone_cr(std::string_view(arena->data(), arena->size()), threads))
        lone_cr_to_lf(arena->mutable_data(), arena->size());
    arena->set_skip(arena->size() - strip_bom(std::string_view(arena->data(), arena->size())).size());
    if (const auto bad = find_invalid_utf8_parallel(arena->view(), threads)) {
        if (!options.cp949_fallback)
            fail(source_name, line_of_offset(arena->view(), *bad), "not valid UTF-8 text");
        const std::string decoded = decode_cp949(arena->view());
        auto utf8 = ByteArena::from_bytes(decoded);
        return parse_bytes(utf8, source_name, options, selection);
    }
    if (arena->size() >= std::numeric_limits<std::uint32_t>::max())
        throw FileError(source_name.toStdString() + ": file too large (4 GiB at most)");
    return parse_arena(arena, source_name, options, threads, selection);
}

} // namespace

Table read_csv_bytes(std::string bytes, const QString &source_name, const CsvOptions &options)
{
    return parse_bytes(ByteArena::from_bytes(bytes), source_name, options);
}

std::string read_file_bytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(path.toStdString() + ": " + file.errorString().toStdString());
    std::string bytes;
    const qint64 size = file.size();
    if (size > 0) {
        bytes.resize(static_cast<std::size_t>(size));
        qint64 got = 0;
        while (got < size) {
            const qint64 n = file.read(bytes.data() + got, size - got);
            if (n <= 0)
                break;
            got += n;
        }
        bytes.resize(static_cast<std::size_t>(got));
    }
    // Devices that do not know their size (pipes) are read to the end.
    const QByteArray rest = file.readAll();
    bytes.append(rest.constData(), static_cast<std::size_t>(rest.size()));
    return bytes;
}

Table read_csv_file(const QString &path, const CsvOptions &options)
{
    return parse_bytes(ByteArena::read_file(path), path, options);
}

CsvColumns read_csv_columns(const QString &path, const std::vector<std::size_t> &positions, const CsvOptions &options)
{
    CsvColumns out;
    out.table = parse_bytes(ByteArena::read_file(path), path, options, Selection{&positions, &out.file_columns});
    for (std::size_t position : positions)
        if (position < out.file_columns
            && std::find(out.positions.begin(), out.positions.end(), position) == out.positions.end())
            out.positions.push_back(position);
    return out;
}

const Column &CsvColumns::column(std::size_t position) const
{
    const auto at = std::find(positions.begin(), positions.end(), position);
    if (at == positions.end())
        throw std::out_of_range("column " + std::to_string(position) + " was not read");
    return table.column(static_cast<std::size_t>(at - positions.begin()));
}

} // namespace quellin
