// Task 0: the report frame, the verdict and the optional AI diagnosis.
#include "evaluation/data_validation.h"

#include "core/column_convert.h"
#include "core/csv_reader.h"
#include "core/number_format.h"
#include "evaluation/validation_sections.h"
#include "parallel/thread_count.h"

namespace quellin {

namespace {
constexpr int BANNER_PADDING = 6;

// Critical findings outrank warnings and the OK count never affects the closing line: 2 critical
// with 5 warnings print only the BLOCKED text.
void log_verdict(const ValidationFindings &findings)
{
    const ValidationResult &r = findings.result();
    findings.line(QString());
    findings.line(heavy_rule());
    findings.line(QStringLiteral("  Result: 🔴 Critical %1  🟡 Warning %2  🟢 OK %3")
                      .arg(r.critical.size())
                      .arg(r.warning.size())
                      .arg(r.ok.size()));
    if (!r.critical.isEmpty())
        findings.line(QStringLiteral("  ⚠ Analysis BLOCKED — fix critical errors before running buttons 2/3/4"));
    else if (!r.warning.isEmpty())
        findings.line(QStringLiteral("  ▲ Analysis can proceed but check warnings (some records will be excluded)"));
    else
        findings.line(QStringLiteral("  ✓ All checks passed — safe to run genetic evaluations"));
    findings.line(heavy_rule());
}

// The findings arrive as const, so the diagnosis can add lines to the log but cannot alter the
// verdict. An unavailable client or a failed request ends in one log line and a return, never in
// an error code for the caller.
void run_diagnosis(const ValidationFindings &findings, const QString &api_key, const AiDiagnosisOptions &options)
{
    findings.line(QString());
    findings.line(QStringLiteral("  Claude Haiku 분석 중 (실제 개체번호 포함 진단)..."));
    if (!messages_client_available(options.base_url)) {
        findings.line(QStringLiteral("  [Haiku] Messages API 클라이언트 구성요소(TLS 지원)가 설치되어 있지 않아 AI 진단을 건너뜁니다."));
        return;
    }
    const QString prompt = diagnosis_prompt(diagnosis_report_text(findings.counts, findings.diagnosed()));
    const DiagnosisReply reply = request_diagnosis(prompt, api_key, options);
    if (!reply.ok) {
        findings.line(QStringLiteral("  [Haiku] API 오류: ") + reply.error);
        return;
    }
    findings.line(QString());
    findings.line(QStringLiteral("  ── Claude Haiku AI 진단 ") + QString(33, QChar(0x2500)));
    QString answer = reply.text;
    // Line ends are unified before the split, otherwise each logged line of a CRLF answer would
    // keep a trailing carriage return.
    answer.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QString &line : answer.split(QLatin1Char('\n')))
        findings.line(QStringLiteral("  ") + line);
    findings.line(QStringLiteral("  ") + QString(56, QChar(0x2500)));
}
} // namespace

// Each job trims a different column in place, so the threads share no data and need no lock.
CsvColumns _read_trimmed_csv(const QString &path, const std::vector<std::size_t> &used)
{
    CsvColumns file = read_csv_columns(path, used);
    const std::size_t columns = file.table.column_count();
    parallel::ThreadPool pool(parallel::thread_count(0, columns));
    pool.run(columns, [&file](std::size_t i) { file.table.column(i).trim(); });
    return file;
}

// Numbers and dates go through one pool as a single run of jobs. With 3 number and 2 date
// positions, jobs 0 to 2 fill numbers 0 to 2, and jobs 3 and 4 fill dates 0 and 1.
ConvertedFile _read_converted(const QString &path, const std::vector<std::size_t> &used, std::size_t min_columns,
                              const std::vector<std::size_t> &number_positions,
                              const std::vector<std::size_t> &date_positions)
{
    ConvertedFile file{_read_trimmed_csv(path, used), {}, {}, {}};
    // A file with too few columns comes back with its text but with empty number and date lists,
    // so callers must test the column count before they index either list.
    if (file.table.column_count() < min_columns)
        return file;
    const std::size_t numbers = number_positions.size();
    const std::size_t count = numbers + date_positions.size();
    // The lists get their full size before the jobs start. Each job then assigns its own element
    // and nothing is reallocated under another thread.
    file.numbers.resize(numbers);
    file.dates.resize(date_positions.size());
    std::vector<std::exception_ptr> errors(date_positions.size());
    parallel::ThreadPool pool(parallel::thread_count(0, count));
    pool.run(count, [&](std::size_t i) {
        if (i < numbers) {
            file.numbers[i] = to_number(file.table.column(number_positions[i]));
            return;
        }
        // A date column that fails is remembered instead of ending the read, so the other columns
        // stay usable. Number conversion has no such catch.
        try {
            file.dates[i - numbers] = to_date(file.table.column(date_positions[i - numbers]));
        } catch (...) {
            errors[i - numbers] = std::current_exception();
        }
    });
    // The kept error is the first by position in the list, not the first in time, so the thread
    // schedule cannot change which one is reported.
    for (const std::exception_ptr &error : errors)
        if (error && !file.date_error)
            file.date_error = error;
    return file;
}

QString _cell(const CsvColumns &table, std::size_t row, std::size_t column)
{
    return table.column(column).qtext(row);
}

QString _loaded_line(std::size_t rows, std::size_t cols, bool thousands)
{
    const QString row_text = thousands ? qthousands(static_cast<long long>(rows)) : QString::number(rows);
    return QStringLiteral("  Loaded %1 rows × %2 cols").arg(row_text).arg(cols);
}

// Makes room for n texts without a later rebuild: the slot count is a power of two of at least 2n,
// so 100 texts get 256 slots. A smaller request leaves the table as it is.
void ViewSet::reserve(std::size_t n)
{
    order_.reserve(n);
    std::size_t capacity = 16;
    while (capacity < 2 * n)
        capacity *= 2;
    if (capacity > slots_.size())
        grow(capacity);
}

// Linear probing that returns either the slot of the text or the free slot where it belongs. Slots
// store the position plus one, so 0 marks a free slot. The loop ends only because the table always
// keeps free slots, and it must not be called while the table has none at all. The tag spares most
// full text comparisons.
std::size_t ViewSet::locate(std::string_view text, std::size_t h) const
{
    const std::uint32_t tag = tag_of(h);
    for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
        const Slot &slot = slots_[at];
        if (slot.index == 0 || (slot.tag == tag && order_[slot.index - 1] == text))
            return at;
    }
}

// Rebuilds the slots from the ordered list, so positions already handed out stay valid. The
// capacity must be a power of two, because the mask is capacity minus one, and the mask must be
// set before locate uses it.
void ViewSet::grow(std::size_t capacity)
{
    slots_.assign(capacity, Slot{0, 0});
    mask_ = capacity - 1;
    for (std::size_t i = 0; i < order_.size(); ++i) {
        const std::size_t h = hash(order_[i]);
        slots_[locate(order_[i], h)] = Slot{static_cast<std::uint32_t>(i + 1), tag_of(h)};
    }
}

// Returns the position of the text and whether it was new. Only the view is stored, so the bytes
// behind it must outlive the set.
std::pair<std::size_t, bool> ViewSet::emplace(std::string_view text)
{
    // Keeps the table at most half full: 16 slots hold 8 texts, and the ninth (2 * 9 > 16) doubles
    // them to 32. It also creates the first 16 slots. Growing has to come before locate, since it
    // would make a found slot number stale.
    if (2 * (order_.size() + 1) > slots_.size())
        grow(std::max<std::size_t>(16, 2 * slots_.size()));
    const std::size_t h = hash(text);
    const std::size_t at = locate(text, h);
    if (slots_[at].index != 0)
        return {slots_[at].index - 1, false};
    order_.push_back(text);
    slots_[at] = Slot{static_cast<std::uint32_t>(order_.size()), tag_of(h)};
    return {order_.size() - 1, true};
}

// The number of texts serves as the "not found" answer. The empty table is handled first because
// locate would read a slot that does not exist.
std::size_t ViewSet::index_of(std::string_view text) const
{
    if (slots_.empty())
        return order_.size();
    const std::uint32_t slot = slots_[locate(text, hash(text))].index;
    return slot == 0 ? order_.size() : slot - 1;
}

// Builds the index in parallel passes: hash and count, group the rows by shard, number the texts
// inside each shard, then renumber them over the whole column. Equal texts have equal hashes and
// so meet in one shard, which lets the shards work without locks. The final numbers follow first
// appearance and do not depend on the thread count.
TextIndex::TextIndex(parallel::ThreadPool &pool, const Column &column, std::size_t block_rows, int shard_bits)
    : shard_bits_(shard_bits)
{
    const std::size_t n = column.size();
    const std::size_t nshards = std::size_t{1} << shard_bits;
    const std::size_t blocks = (n + block_rows - 1) / block_rows;
    // The top bits choose the shard while the low bits choose the cell, so texts of one shard
    // still spread over its table. Zero bits need their own case, as shifting a 64-bit value by 64
    // is undefined.
    const auto shard_of = [shard_bits](std::uint64_t h) {
        return shard_bits == 0 ? std::size_t{0} : static_cast<std::size_t>(h >> (64 - shard_bits));
    };
    // The last block may be short: 10 rows in blocks of 4 give ends 4, 8 and 10.
    const auto block_end = [&](std::size_t b) { return std::min(n, (b + 1) * block_rows); };

    // Hash every row once and count rows per (block, shard).
    std::vector<std::uint64_t> hashes(n);
    std::vector<std::uint32_t> place(blocks * nshards, 0);
    pool.run(blocks, [&](std::size_t b) {
        std::uint32_t *counts = place.data() + b * nshards;
        for (std::size_t r = b * block_rows; r < block_end(b); ++r) {
            hashes[r] = hash(column.text(r));
            ++counts[shard_of(hashes[r])];
        }
    });
    // Rows grouped by shard, in row order within each shard.
    std::vector<std::size_t> shard_begin(nshards + 1, 0);
    {
        // Turns the counts into start offsets, shard by shard and block by block within it. Counts
        // {2, 1} for block 0 and {1, 3} for block 1 become offsets {0, 3} and {2, 4}, with shards
        // beginning at 0 and 3 and ending at 7.
        std::size_t at = 0;
        for (std::size_t s = 0; s < nshards; ++s) {
            shard_begin[s] = at;
            for (std::size_t b = 0; b < blocks; ++b) {
                const std::uint32_t c = place[b * nshards + s];
                place[b * nshards + s] = static_cast<std::uint32_t>(at);
                at += c;
            }
        }
        shard_begin[nshards] = at;
    }
    std::vector<std::uint32_t> rows_by_shard(n);
    // Every block writes only to the ranges reserved for it, so the blocks can run together.
    // Earlier blocks own the earlier ranges, which keeps the rows of a shard ascending.
    pool.run(blocks, [&](std::size_t b) {
        std::uint32_t *next = place.data() + b * nshards;
        for (std::size_t r = b * block_rows; r < block_end(b); ++r)
            rows_by_shard[next[shard_of(hashes[r])]++] = static_cast<std::uint32_t>(r);
    });

    // Each shard numbers its texts in row order.
    shards_.resize(nshards);
    std::vector<std::vector<std::uint32_t>> local_first(nshards);
    std::vector<std::vector<std::uint32_t>> local_count(nshards);
    // One byte per row, so that shards marking neighbouring rows write to separate objects; the
    // packed bits of a vector<bool> would be shared between threads.
    std::vector<std::uint8_t> is_first(n, 0);
    pool.run(nshards, [&](std::size_t s) {
        Shard &shard = shards_[s];
        const std::size_t rows = shard_begin[s + 1] - shard_begin[s];
        // At least twice as many cells as the shard has rows, even if all its texts differ. The
        // table therefore never grows and every probe meets a free cell.
        std::size_t capacity = 16;
        while (capacity < 2 * rows)
            capacity *= 2;
        shard.cells.assign(capacity, Slot{0, 0});
        shard.mask = capacity - 1;
        std::vector<std::uint32_t> &firsts = local_first[s];
        std::vector<std::uint32_t> &counts = local_count[s];
        for (std::size_t k = shard_begin[s]; k < shard_begin[s + 1]; ++k) {
            const std::uint32_t r = rows_by_shard[k];
            const std::string_view text = column.text(r);
            const std::uint64_t h = hashes[r];
            const auto tag = static_cast<std::uint32_t>(h >> 32);
            std::size_t at = h & shard.mask;
            for (;; at = (at + 1) & shard.mask) {
                const Slot &slot = shard.cells[at];
                if (slot.id == 0 || (slot.tag == tag && column.text(firsts[slot.id - 1]) == text))
                    break;
            }
            if (shard.cells[at].id == 0) {
                // Rows arrive in ascending order, so the row that opens a new text is its first in
                // the whole column.
                firsts.push_back(r);
                counts.push_back(0);
                shard.cells[at] = Slot{static_cast<std::uint32_t>(firsts.size()), tag};
                is_first[r] = 1;
            }
            ++counts[shard.cells[at].id - 1];
        }
    });

    // Numbers in order of first appearance: count first rows per block, then number them
    // (in the row array, no longer needed).
    std::vector<std::uint32_t> block_firsts(blocks + 1, 0);
    pool.run(blocks, [&](std::size_t b) {
        std::uint32_t c = 0;
        for (std::size_t r = b * block_rows; r < block_end(b); ++r)
            c += is_first[r];
        block_firsts[b + 1] = c;
    });
    for (std::size_t b = 0; b < blocks; ++b)
        block_firsts[b + 1] += block_firsts[b];
    const std::size_t distinct = block_firsts[blocks];
    std::vector<std::uint32_t> &number_at = rows_by_shard;
    pool.run(blocks, [&](std::size_t b) {
        std::uint32_t next = block_firsts[b];
        for (std::size_t r = b * block_rows; r < block_end(b); ++r)
            if (is_first[r])
                number_at[r] = next++;
    });
    texts_.resize(distinct);
    first_rows_.resize(distinct);
    counts_.resize(distinct);
    pool.run(nshards, [&](std::size_t s) {
        const std::vector<std::uint32_t> &firsts = local_first[s];
        for (std::size_t l = 0; l < firsts.size(); ++l) {
            const std::uint32_t g = number_at[firsts[l]];
            texts_[g] = column.text(firsts[l]);
            first_rows_[g] = firsts[l];
            counts_[g] = local_count[s][l];
        }
        // Until here the cells hold shard-local numbers plus one. They are replaced by the
        // column-wide numbers, still plus one, which find relies on when it looks into the shared
        // text list.
        for (Slot &slot : shards_[s].cells)
            if (slot.id != 0)
                slot.id = number_at[firsts[slot.id - 1]] + 1;
    });
}

// Shard, tag and first cell must be derived from the hash exactly as in the constructor, or stored
// texts would be missed. A free cell on the probe path proves that the text is absent.
std::uint32_t TextIndex::find(std::string_view text) const
{
    if (shards_.empty())
        return NONE;
    const std::uint64_t h = hash(text);
    const Shard &shard = shards_[shard_bits_ == 0 ? 0 : static_cast<std::size_t>(h >> (64 - shard_bits_))];
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    for (std::size_t at = h & shard.mask;; at = (at + 1) & shard.mask) {
        const Slot &slot = shard.cells[at];
        if (slot.id == 0)
            return NONE;
        if (slot.tag == tag && texts_[slot.id - 1] == text)
            return slot.id - 1;
    }
}

// Known texts keep their number from the index, and the others are numbered after them by first
// appearance. With 5 known texts, rows with known text 2, then X, Y, X get 2, 5, 6, 5 and the
// total is 7.
RowIds row_ids_in(parallel::ThreadPool &pool, const TextIndex &known, const Column &column)
{
    RowIds out;
    const std::size_t n = column.size();
    out.ids.resize(n);
    out.known = known.size();
    pool.for_chunks(n, TextIndex::BLOCK_ROWS, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r)
            out.ids[r] = known.find(column.text(r));
    });
    // This pass stays serial because the new numbers depend on the row order.
    ViewSet others;
    for (std::size_t r = 0; r < n; ++r)
        if (out.ids[r] == TextIndex::NONE)
            out.ids[r] = static_cast<std::uint32_t>(out.known + others.emplace(column.text(r)).first);
    out.total = out.known + others.size();
    return out;
}

// Collects the non-empty texts in order of first appearance. Each block fills its own set, and
// merging the sets in block order restores the column's order: blocks (b, a, b) and (c, a) give b,
// a, c.
std::vector<std::string_view> distinct_texts(parallel::ThreadPool &pool, const Column &column)
{
    const std::size_t n = column.size();
    const std::size_t blocks = (n + TextIndex::BLOCK_ROWS - 1) / TextIndex::BLOCK_ROWS;
    std::vector<ViewSet> found(blocks);
    pool.for_chunks(n, TextIndex::BLOCK_ROWS, [&](std::size_t begin, std::size_t end) {
        ViewSet &texts = found[begin / TextIndex::BLOCK_ROWS];
        for (std::size_t r = begin; r < end; ++r)
            if (const std::string_view text = column.text(r); !text.empty())
                texts.emplace(text);
    });
    ViewSet all;
    for (const ViewSet &texts : found)
        for (std::string_view text : texts.order())
            all.emplace(text);
    return all.order();
}

ValidationResult run_data_validation(const QString &base_path, const std::optional<QString> &api_key,
                                     const LogFn &log, const AiDiagnosisOptions &ai_options)
{
    ValidationFindings findings(log);
    findings.line(heavy_rule());
    findings.line(QStringLiteral("  ZERo2  ▸  WOMBAT Pre-flight Validation"));
    findings.line(heavy_rule());

    parallel::ThreadPool pool(parallel::thread_count());
    // One context, holding references to the same findings and pool, passes through all the steps
    // below, and the verdict comes last because it counts what they recorded.
    ValidationContext context{base_path, findings, pool, {}, {}, {}, {}};
    _start_growth_read(context);
    _start_farrow_read(context);
    _check_pedigree_file(context);
    _check_growth_file(context);
    _check_farrow_file(context);
    _check_wombat_folders(context);
    _check_button1_output(context);
    _check_genotype_files(context);
    log_verdict(findings);

    const ValidationResult &result = findings.result();
    // A run with only OK messages sends no request, even when a key is given. The verdict is
    // already logged by then, so it does not wait for the reply.
    if (api_key && !(result.critical.isEmpty() && result.warning.isEmpty()))
        run_diagnosis(findings, *api_key, ai_options);
    return result;
}

QStringList validation_banner_lines()
{
    const QString padding(BANNER_PADDING, QChar(0x00A0));
    // The 36 characters of the title and 6 of padding on either side make a bar of 48.
    const QString title = padding + QStringLiteral("Data Integrity Validation (Button 0)") + padding;
    // The rules are as wide as the line between them, so that the box closes.
    const QString bar(title.size(), QChar(0x2550));
    return {QStringLiteral("╔") + bar + QStringLiteral("╗"), QStringLiteral("║") + title + QStringLiteral("║"),
            QStringLiteral("╚") + bar + QStringLiteral("╝")};
}

// A failed run is tested first, since its empty lists would otherwise match the next test and be
// shown as a pass.
QString validation_summary_line(const ValidationResult &result)
{
    if (result.failed)
        return QStringLiteral("✗ Validation failed — see the error above; no verdict was reached");
    if (result.critical.isEmpty() && result.warning.isEmpty())
        return QStringLiteral("✓ All checks passed — data integrity OK");
    if (!result.critical.isEmpty())
        return QStringLiteral("⚠ Analysis BLOCKED: %1 critical, %2 warnings — review diagnostics above")
            .arg(result.critical.size())
            .arg(result.warning.size());
    return QStringLiteral("⚠ %1 critical, %2 warnings — review diagnostics above")
        .arg(result.critical.size())
        .arg(result.warning.size());
}

QString diagnosis_not_offered_line()
{
    return QStringLiteral("  AI diagnosis not offered: no access code is configured "
                          "(set one with: quellin-cli access-code set)");
}

} // namespace quellin
