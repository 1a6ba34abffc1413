/*
 * Lays out the pedigree results as text and puts the files in place through atomic writers. The
 * begin_ functions format their lines in blocks and return the writer uncommitted, and the write_
 * functions of the same names commit it at once; the recoding report is saved directly. Blocks
 * count from 0 while animal numbers start at 1, so loops over numbers run from first + 1 up to and
 * including end. The helpers at the bottom create folders and carry time stamps over to copies.
 */
#include "pedigree/ped_writers.h"

#include "core/atomic_file.h"
#include "core/number_format.h"
#include "pedigree/fixed_text.h"
#include "pedigree/parallel_lines.h"

#include <cstring>
#include <unordered_map>

namespace quellin {

namespace {

constexpr std::string_view CRLF = "\r\n";

// Full sibs share F and d, so most values repeat; print each distinct one once.
class FixedMemo {
public:
    explicit FixedMemo(int decimals) : decimals_(decimals) {}
    // The reference points into the map and a later call may clear it, so callers append the text
    // before asking for the next value.
    const std::string &operator()(double value)
    {
        std::uint64_t bits;
        // The bit pattern is the key, so 0.0 and -0.0 get separate entries and a NaN, which never
        // equals itself, is still found again.
        std::memcpy(&bits, &value, sizeof bits);
        // Limits the memory used when few values repeat; the memo simply starts afresh.
        if (memo_.size() > 1'000'000)
            memo_.clear();
        auto [it, fresh] = memo_.try_emplace(bits);
        if (fresh)
            it->second = format_fixed(value, decimals_);
        return it->second;
    }

private:
    int decimals_;
    std::unordered_map<std::uint64_t, std::string> memo_;
};

// Columns a number takes when right-aligned in at least `min`: -123 needs four with its sign and
// counts as 8 when the minimum is 8. begin_rcd measures with this and prints with right_int, so
// the two must agree.
std::size_t int_width(long long v, std::size_t min)
{
    std::size_t w = 1;
    for (long long x = v < 0 ? -v : v; x >= 10; x /= 10)
        ++w;
    if (v < 0)
        ++w;
    return w < min ? min : w;
}

std::string_view stacked_or_bare(int id, const StackResult &stack, const StackedLines &lines, const IdTable &ids)
{
    // A phantom parent has only an empty stacked line, so its identifier is shown instead.
    return stack.has_record(id) ? lines.line(id) : ids.text(id);
}

} // namespace

PendingFile begin_stk(const QString &path, const StackResult &stack, const StackedLines &lines, const IdTable &ids)
{
    // 51 is the three columns of 17 for animal, sire and dam; longer identifiers can push a
    // stacked line beyond that.
    const std::size_t width = std::max<std::size_t>(51, lines.longest);
    auto out = std::make_unique<AtomicWriter>(path);
    write_in_blocks(*out, stack.order.size(), [&](std::size_t begin, std::size_t end, std::string &b) {
        for (std::size_t k = begin; k < end; ++k) {
            fixed_text::left(b, stacked_or_bare(stack.order[k], stack, lines, ids), width);
            b.append(CRLF);
        }
    });
    return out;
}

PendingFile begin_stack22(const QString &path, const StackResult &stack, const IdTable &ids)
{
    auto out = std::make_unique<AtomicWriter>(path);
    write_in_blocks(*out, stack.order.size(), [&](std::size_t begin, std::size_t end, std::string &b) {
        for (std::size_t k = begin; k < end; ++k) {
            fixed_text::left(b, ids.text(stack.order[k]), 20);
            // The position in the order plus one is the same number that recode_pedigree assigns,
            // so order[0] is animal 1.
            fixed_text::right_int(b, static_cast<long long>(k) + 1, 5);
            b.append("  0");
            b.append(CRLF);
        }
    });
    return out;
}

void write_rcd(const QString &path, const Recoded &recoded, const StackResult &stack, const StackedLines &lines,
               const IdTable &ids)
{
    begin_rcd(path, recoded, stack, lines, ids)->commit();
}

PendingFile begin_rcd(const QString &path, const Recoded &recoded, const StackResult &stack, const StackedLines &lines,
                      const IdTable &ids)
{
    const auto n = static_cast<std::size_t>(recoded.n());
    // Every line is padded to the longest, so that is measured first (in parallel parts).
    const std::size_t parts = parallel_parts(n * 64);
    std::vector<std::size_t> part_longest(parts, 0);
    run_parallel(parts, [&](std::size_t k) {
        std::size_t longest = 0;
        // Part k covers the numbers after n * k / parts up to n * (k + 1) / parts: ten animals in
        // four parts give 1-2, 3-5, 6-7 and 8-10.
        for (std::size_t num = 1 + n * k / parts; num <= n * (k + 1) / parts; ++num) {
            // Mirrors the line printed below, where the 3 is the code digit with a blank on either
            // side. A change to that layout has to be made here too, or the padding no longer
            // fits.
            const std::size_t w = int_width(static_cast<long long>(num), 8) + int_width(recoded.sire[num], 8) +
                                  int_width(recoded.dam[num], 8) + 3 +
                                  fixed_text::width(stacked_or_bare(recoded.id_of[num], stack, lines, ids));
            longest = std::max(longest, w);
        }
        part_longest[k] = longest;
    });
    // Relies on there being at least one part, even when there are no animals, because the maximum
    // of an empty range must not be dereferenced.
    const std::size_t longest = *std::max_element(part_longest.begin(), part_longest.end());
    auto out = std::make_unique<AtomicWriter>(path);
    write_in_blocks(*out, n, [&](std::size_t first, std::size_t end, std::string &b) {
        for (std::size_t num = first + 1; num <= end; ++num) {
            // The block already holds earlier lines, so the width to pad is measured from where
            // this line begins.
            const std::size_t begin = b.size();
            fixed_text::right_int(b, static_cast<long long>(num), 8);
            fixed_text::right_int(b, recoded.sire[num], 8);
            fixed_text::right_int(b, recoded.dam[num], 8);
            b.push_back(' ');
            // The code is 1, 2 or 3, so adding it to '0' gives its digit.
            b.push_back(static_cast<char>('0' + recoded.code(static_cast<int>(num))));
            b.push_back(' ');
            b.append(stacked_or_bare(recoded.id_of[num], stack, lines, ids));
            fixed_text::fill(b, fixed_text::width(std::string_view(b).substr(begin)), longest);
            b.append(CRLF);
        }
    });
    return out;
}

void write_recode_txt(const QString &path, const RecodeStats &stats, int n)
{
    std::string text;
    for (const char *line : {"Pedigree recoder, Vantor version", "     Reimplementation of Halvik's recode v2.5", "",
                             "Setup hash table.", "Done."}) {
        text += line;
        text += CRLF;
    }
    text += "Total " + std::to_string(n) + " animals were hashed.";
    text += CRLF;
    text += "Recode pedigree.\r\nDone.\r\n";
    const std::pair<const char *, long long> rows[] = {{"Animal with sire & dam  ", stats.both},
                                                      {"Animal with sire only   ", stats.sire_only},
                                                      {"Animal with dam only    ", stats.dam_only},
                                                      {"Animal with no parent   ", stats.none}};
    for (const auto &[label, count] : rows) {
        text += label;
        fixed_text::right_int(text, count, 8);
        text += ",  ";
        // One animal out of eight prints as 12.50; an empty pedigree prints zero instead of
        // dividing by n.
        fixed_text::right(text, format_fixed(n > 0 ? 100.0 * static_cast<double>(count) / n : 0.0, 2), 5);
        text += '%';
        text += CRLF;
    }
    save_file_atomic(path, QByteArray(text.data(), static_cast<int>(text.size())));
}

PendingFile begin_icoef(const QString &path, const Recoded &recoded, const IdTable &ids, const InbreedingResult &inbreeding,
                        const Completeness &completeness)
{
    auto out = std::make_unique<AtomicWriter>(path);
    write_in_blocks(*out, static_cast<std::size_t>(recoded.n()), [&](std::size_t first, std::size_t end, std::string &b) {
        // Local to the block, so separate calls of this lambda share no map. Each memo serves one
        // number of decimals, because its key is the value alone.
        FixedMemo inv_d(10);
        FixedMemo f7(7);
        for (std::size_t u = first + 1; u <= end; ++u) {
            fixed_text::right_int(b, static_cast<long long>(u), 8);
            fixed_text::right_int(b, recoded.sire[u], 8);
            fixed_text::right_int(b, recoded.dam[u], 8);
            b.push_back(' ');
            const double d = inbreeding.d[u];
            // A d of 0.5 prints as 2 with ten decimals. When d is zero or negative, 1 is printed
            // and the division is avoided.
            b.append(inv_d(d > 0 ? 1.0 / d : 1.0));
            b.push_back(' ');
            b.append(f7(inbreeding.f[u]));
            b.push_back(' ');
            fixed_text::left(b, ids.text(recoded.id_of[u]), 16);
            b.push_back(' ');
            // The code and the pattern are plain arrays with no closing NUL, so their length has
            // to be passed along.
            b.append(completeness.code[u].data(), completeness.code[u].size());
            b.append("  ");
            b.append(completeness.pattern[u].data(), completeness.pattern[u].size());
            b.append(CRLF);
        }
    });
    return out;
}

// Fills `bytes` with the whole content before returning, so the caller can use it while the file
// itself still waits for its commit.
PendingFile begin_ped_final(const QString &path, const Recoded &recoded, QByteArray &bytes)
{
    // The whole file is kept for the copies, so the blocks are gathered rather than written.
    struct Gather {
        std::vector<std::string> blocks;
        // Takes the place of AtomicWriter as the target of write_in_blocks. The characters are
        // copied, so they no longer depend on the buffer behind the view.
        void write(std::string_view text) { blocks.emplace_back(text); }
    } gather;
    write_in_blocks(gather, static_cast<std::size_t>(recoded.n()), [&](std::size_t first, std::size_t end, std::string &text) {
        for (std::size_t num = first + 1; num <= end; ++num) {
            fixed_text::append_int(text, static_cast<long long>(num));
            text.push_back(' ');
            fixed_text::append_int(text, recoded.sire[num]);
            text.push_back(' ');
            fixed_text::append_int(text, recoded.dam[num]);
            text.append(CRLF);
        }
    });
    std::size_t total = 0;
    for (const std::string &block : gather.blocks)
        total += block.size();
    // Allocated once with unset content; the copy loop then covers every byte, since the size is
    // the sum of the blocks.
    bytes = QByteArray(static_cast<int>(total), Qt::Uninitialized);
    char *to = bytes.data();
    for (const std::string &block : gather.blocks) {
        std::memcpy(to, block.data(), block.size());
        to += block.size();
    }
    auto out = std::make_unique<AtomicWriter>(path);
    out->write(bytes);
    return out;
}

void write_stk(const QString &path, const StackResult &stack, const StackedLines &lines, const IdTable &ids)
{
    begin_stk(path, stack, lines, ids)->commit();
}

void write_stack22(const QString &path, const StackResult &stack, const IdTable &ids)
{
    begin_stack22(path, stack, ids)->commit();
}

void write_icoef(const QString &path, const Recoded &recoded, const IdTable &ids, const InbreedingResult &inbreeding,
                 const Completeness &completeness)
{
    begin_icoef(path, recoded, ids, inbreeding, completeness)->commit();
}

QByteArray write_ped_final(const QString &path, const Recoded &recoded)
{
    QByteArray bytes;
    begin_ped_final(path, recoded, bytes)->commit();
    return bytes;
}

void write_inbreeding(const QString &path, const Recoded &recoded, const IdTable &ids, const InbreedingResult &inbreeding)
{
    begin_inbreeding(path, recoded, ids, inbreeding)->commit();
}

PendingFile begin_inbreeding(const QString &path, const Recoded &recoded, const IdTable &ids, const InbreedingResult &inbreeding)
{
    auto out = std::make_unique<AtomicWriter>(path);
    write_in_blocks(*out, static_cast<std::size_t>(recoded.n()), [&](std::size_t first, std::size_t end, std::string &b) {
        // Seven decimals as in begin_icoef, so both files show the same figure for an animal.
        FixedMemo f7(7);
        for (std::size_t num = first + 1; num <= end; ++num) {
            fixed_text::append_int(b, static_cast<long long>(num));
            b.push_back(' ');
            b.append(ids.text(recoded.id_of[num]));
            b.push_back(' ');
            b.append(f7(inbreeding.f[num]));
            b.append(CRLF);
        }
    });
    return out;
}

} // namespace quellin

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quellin {

void ensure_folder(const QString &path)
{
    if (QFileInfo(path).isDir())
        return;
    // mkpath also succeeds when the folder already exists, so it does not matter if another
    // process creates it after the first test. A fresh QFileInfo then confirms that a directory is
    // really there.
    if (!QDir().mkpath(path) || !QFileInfo(path).isDir())
        throw FileError(QStringLiteral("cannot create folder %1: a file of that name is in the way or access is denied")
                            .arg(QDir::toNativeSeparators(path))
                            .toStdString());
}

void copy_with_times(const QString &source, const QByteArray &bytes, const QString &target)
{
    save_file_atomic(target, bytes);
    // Has to come after the save, because writing the target gives it new time stamps.
    give_times_of(source, target);
}

void give_times_of(const QString &source, const QString &target)
{
    const QFileInfo info(source);
    QFile copy(target);
    // setFileTime works only on an open file, and ExistingOnly keeps a missing target from being
    // created empty. The chain stops at the first failure, so errorString describes that step.
    if (!copy.open(QIODevice::ReadWrite | QIODevice::ExistingOnly) ||
        !copy.setFileTime(info.lastModified(), QFileDevice::FileModificationTime) ||
        !copy.setFileTime(info.lastRead(), QFileDevice::FileAccessTime))
        throw FileError(QStringLiteral("cannot set the time stamps of %1: %2")
                            .arg(QDir::toNativeSeparators(target), copy.errorString())
                            .toStdString());
}

} // namespace quellin
