#pragma once
#include "parallel/thread_pool.h"

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace quellin::solver {

// The numeric pedigree (animal, sire, dam; 0 unknown). Arrays are indexed by animal number,
// index 0 unused. Numbers missing from the file count as founders without listing.
struct Pedigree {
    int n = 0;
    std::vector<int32_t> sire;
    std::vector<int32_t> dam;
    std::vector<char> listed;     // 1 when the animal has its own line
    long dropped_links = 0;       // parents not numbered before their offspring (set unknown)
};

// Text files are parsed in blocks of lines of about this size, side by side when a pool is given.
inline constexpr std::size_t TEXT_BLOCK_BYTES = 1 << 20;

Pedigree parse_pedigree_text(std::string_view text, const std::string &name, parallel::ThreadPool *pool = nullptr,
                             std::size_t block_bytes = TEXT_BLOCK_BYTES);
Pedigree parse_pedigree(std::istream &in, const std::string &name);
Pedigree read_pedigree(const std::string &path, parallel::ThreadPool *pool = nullptr);

// Inbreeding coefficients F and the Mendelian sampling factors d (the diagonal of D in
// A = L D L'), index 0 unused.
struct Inbreeding {
    std::vector<double> f;
    std::vector<double> d;
    long inbred = 0;
};

Inbreeding compute_inbreeding(const Pedigree &ped, parallel::ThreadPool &pool);

} // namespace quellin::solver
