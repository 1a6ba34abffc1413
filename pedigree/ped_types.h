#pragma once
#include "core/big_allocator.h"
#include "pedigree/id_table.h"

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace quellin {

// A pedigree the pipeline cannot process soundly (no animal, loops of ancestry);
// what() is the exact message text.
class PedigreeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One line of ped.first: identifiers as ids of PedRecords::ids, IdTable::NONE = unknown.
struct PedRecord {
    int animal = IdTable::NONE;
    int sire = IdTable::NONE;
    int dam = IdTable::NONE;
};

// The records of ped.first in file order (duplicates possible) and the identifiers they use.
struct PedRecords {
    IdTable ids;
    std::vector<PedRecord> records;
};

// Result of the topological sort; every vector indexed by id has ids.size() entries.
struct StackResult {
    std::vector<int> order;       // ids in stacking order
    std::vector<int> sire, dam;   // parent map by id (last record wins), NONE = unknown
    std::vector<int> last_record; // by id: index of its last record, -1 for a phantom parent
    int animals = 0;              // identifiers with a record
    int unplaced = 0;             // identifiers on or below a loop of ancestry (at the end of order)

    int size() const { return static_cast<int>(order.size()); }
    bool has_record(int id) const { return last_record[static_cast<std::size_t>(id)] >= 0; }
};

// Stacked line of each identifier that has a record, kept in one arena.
struct StackedLines {
    std::basic_string<char, std::char_traits<char>, BigAllocator<char>> text; // huge pages: tens of MB
    std::vector<std::size_t, BigAllocator<std::size_t>> start; // by id, size ids + 1
    std::size_t longest = 0;          // widest stacked line, in characters

    std::string_view line(int id) const
    {
        const auto i = static_cast<std::size_t>(id);
        return std::string_view(text.data() + start[i], start[i + 1] - start[i]);
    }
};

struct RecodeStats {
    long long both = 0;
    long long sire_only = 0;
    long long dam_only = 0;
    long long none = 0;
};

// Numbering of the sorted identifiers. sire and dam are the arrays handed to inbreeding,
// completeness and the writers: indexed 1..n by animal number, 0 = unknown, index 0 holds 0.
struct Recoded {
    std::vector<int> number_of;  // by id: 1-based number
    std::vector<int> id_of;      // by number (index 0 unused = NONE)
    std::vector<int> sire, dam;
    RecodeStats stats;

    int n() const { return static_cast<int>(id_of.size()) - 1; }
    int code(int num) const
    {
        const bool s = sire[static_cast<std::size_t>(num)] != 0;
        const bool d = dam[static_cast<std::size_t>(num)] != 0;
        return s && d ? 1 : (s || d ? 2 : 3);
    }
};

// F and d by animal number; F[0] = -1, d[0] = 0.
struct InbreedingResult {
    std::vector<double> f;
    std::vector<double> d;
    long long inbred = 0;
};

// Completeness code ("2P03G") and pattern ("[**.****.********]") by animal number.
struct Completeness {
    std::vector<std::array<char, 5>> code;
    std::vector<std::array<char, 18>> pattern;
};

} // namespace quellin
