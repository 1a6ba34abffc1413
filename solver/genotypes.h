#pragma once
#include "parallel/thread_pool.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quellin::solver {

// Genotype codes: the count of the counted allele (0, 1, 2); 5 is a missing call.
inline constexpr uint8_t GENOTYPE_MISSING = 5;

// SNP genotypes of a set of animals, one byte per call, animal by animal.
struct Genotypes {
    size_t snps = 0;
    std::vector<int32_t> animal;   // pedigree number of each row
    std::vector<long> line;        // line of the row in its file
    std::vector<uint8_t> codes;    // rows x snps
    size_t animals() const { return animal.size(); }
    const uint8_t *row(size_t i) const { return codes.data() + i * snps; }
};

// Maps an animal ID of the file to its pedigree number; -1 when the pedigree has no such animal.
using AnimalResolver = std::function<int32_t(std::string_view)>;

// Reads "ID codes" lines: an ID, white space, then one code 0, 1, 2 or 5 per SNP with no
// blanks between them. Blank lines are skipped. Every row must carry the same number of
// codes (`expected_snps` when non-zero), every ID must resolve and appear once. Faults name
// the file, the line and the problem. Parsed in blocks, side by side with a pool.
Genotypes parse_genotypes_text(std::string_view text, const std::string &name, const AnimalResolver &resolve,
                               size_t expected_snps = 0, parallel::ThreadPool *pool = nullptr,
                               size_t block_bytes = size_t{1} << 22);
Genotypes read_genotypes(const std::string &path, const AnimalResolver &resolve, size_t expected_snps = 0,
                         parallel::ThreadPool *pool = nullptr);

// Resolver for files keyed by pedigree numbers: 1..n and listed in the pedigree.
AnimalResolver pedigree_number_resolver(const std::vector<char> &listed);

// The SNP map: "name chromosome position" per line, in the order of the genotype codes.
struct SnpMap {
    std::vector<std::string> name;
    std::vector<std::string> chromosome;
    std::vector<int64_t> position;
    size_t size() const { return name.size(); }
};

SnpMap parse_snp_map_text(std::string_view text, const std::string &name);
SnpMap read_snp_map(const std::string &path);

} // namespace quellin::solver
