#pragma once
#include "core/atomic_file.h"

#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quellin {

// What the growth and farrowing preparations share: the recoded pedigree's ID lookup,
// the field forms of the WOMBAT data files and a few log pieces.

// Missing-value code of the WOMBAT data files.
inline constexpr const char *PREP_MISSING_CODE = "-123456789";

// Pedigree ID -> recoded animal number, from ped.rcd: the first white-space-separated
// field is the number, the fifth the ID; lines with fewer than five fields are skipped.
// Bytes that are not UTF-8 are replaced before matching. When an ID occurs on several
// lines the first one counts (the recoder writes each ID once).
class PedRcdIndex {
public:
    // Throws FileError when the file cannot be read or holds no line of five fields.
    static PedRcdIndex read(const QString &path);
    static PedRcdIndex from_bytes(std::string bytes, const QString &source_name);

    // The recoded number of `id`; NaN when the ID is absent or its number did not read.
    double renum(std::string_view id) const;
    std::size_t size() const { return ids_.size(); }

private:
    std::unique_ptr<const std::string> bytes_; // the IDs below point into it
    std::unordered_map<std::string_view, double> ids_;
};

// The first `limit` distinct IDs in ascending text order, fed one by one.
class UnmatchedIds {
public:
    explicit UnmatchedIds(std::size_t limit = 10) : limit_(limit) {}
    void add(std::string_view id);
    // "['a', 'b']"
    QString examples() const;

private:
    std::size_t limit_;
    std::set<std::string> ids_;
};

// A trait value as the data files hold it: the missing code for NaN and for infinities
// (no reader takes "inf" as a record), a whole value as an integer, else %g.
void append_trait_value(std::string &out, double value);
// A recoded animal number: an integer, or its shortest form if it has a fraction.
void append_renum(std::string &out, double value);
// Breed code of the data files: Y 4, L 3, D 5; anything else unchanged.
std::string_view breed_code(std::string_view breed);

// True when `text` reads back as exactly one field of a line split at blanks and tabs:
// something other than blanks, no blank or tab between its characters and no line break.
// Blanks at either end are harmless and are written as they stand.
bool is_single_field(std::string_view text);

// A zero-padded decimal of `width` digits appended to `out` (years, weeks, months).
void append_padded(std::string &out, int value, int width);

// Runs the jobs on their own threads and rethrows the first failure.
void run_parallel(const std::vector<std::function<void()>> &jobs);

// Full path of `relative` under the working folder, in the platform's form.
QString native_path(const QString &base_path, const QString &relative);

// Streams a data file through atomic saving: lines are built in `line()`'s buffer and
// handed on in large blocks; nothing replaces the old file before commit().
class DataFileWriter {
public:
    explicit DataFileWriter(const QString &path);
    ~DataFileWriter();
    DataFileWriter(const DataFileWriter &) = delete;
    DataFileWriter &operator=(const DataFileWriter &) = delete;

    std::string &buffer() { return buffer_; }
    // Call after each line: writes the buffer out once it is large.
    void line_done()
    {
        if (buffer_.size() >= BLOCK)
            flush();
    }
    void commit();

private:
    static constexpr std::size_t BLOCK = 1 << 20;
    void flush();
    std::unique_ptr<AtomicWriter> writer_;
    std::string buffer_;
};

} // namespace quellin
