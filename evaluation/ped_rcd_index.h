#pragma once
#include "core/column.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QFile;

namespace quellin {

// Pedigree ID -> recoded animal number, from ped.rcd: the first white-space-separated
// field is the number, the fifth the ID; lines with fewer than five fields are skipped.
// Bytes that are not UTF-8 are replaced before matching. When an ID occurs on several
// lines the first one counts (the recoder writes each ID once).
//
// A million-animal ped.rcd is over 100 MB: the file is mapped rather than copied, and the
// IDs stay in it, indexed by a flat open-addressing table.
class PedRcdIndex {
public:
    // Throws FileError when the file cannot be read or holds no line of five fields.
    static PedRcdIndex read(const QString &path);
    static PedRcdIndex from_bytes(std::string bytes, const QString &source_name);

    PedRcdIndex(PedRcdIndex &&) noexcept;
    PedRcdIndex &operator=(PedRcdIndex &&) noexcept;
    ~PedRcdIndex();

    // The recoded number of `id`; NaN when the ID is absent or its number did not read.
    double renum(std::string_view id) const;
    // renum() of every text cell of `ids` (NaN for other cells), looked up in parallel.
    std::vector<double> renum_all(const Column &ids) const;
    // Distinct IDs.
    std::size_t size() const { return distinct_; }

private:
    PedRcdIndex();
    // Indexes `text`; with `clean_only`, returns false (and indexes nothing) when the text
    // holds bytes that are not UTF-8 or a lone CR, which need a repaired copy first.
    bool build(std::string_view text, const QString &source_name, bool clean_only);

    struct Entry {
        const char *id;
        std::uint32_t length;
        std::uint32_t tag; // high half of the ID's hash
        double renum;
    };
    // The table is split by the top bits of the hash into shards filled side by side, each
    // in file order, so the first line of an ID wins whatever the number of threads.
    static constexpr int SHARD_BITS = 4;
    struct Shard {
        std::size_t offset = 0; // into slots_
        std::size_t mask = 0;   // slot count - 1, a power of two
    };
    static std::size_t shard_of(std::size_t hash) { return static_cast<std::uint64_t>(hash) >> (64 - SHARD_BITS); }

    std::unique_ptr<QFile> file_;        // the mapped ped.rcd
    std::unique_ptr<std::string> text_;  // or the text itself, when given or repaired
    std::vector<Entry> entries_;         // every line of five fields, in file order
    std::vector<std::uint32_t> slots_;   // entry index + 1, 0 when free
    std::vector<Shard> shards_;
    std::size_t distinct_ = 0;
};

// Starts indexing ped.rcd on a thread of its own when the file exists, so that the work
// overlaps the reading of the export; take() gives the index, or throws what reading it
// threw, at the point where the stage needs it (its log lines and messages keep their order).
class PedRcdPrefetch {
public:
    explicit PedRcdPrefetch(const QString &path);
    ~PedRcdPrefetch(); // waits for a read still running
    PedRcdPrefetch(const PedRcdPrefetch &) = delete;
    PedRcdPrefetch &operator=(const PedRcdPrefetch &) = delete;

    PedRcdIndex take();

private:
    QString path_;
    std::future<PedRcdIndex> pending_;
};

} // namespace quellin
