#pragma once
#include "solver/model_definition.h"
#include "solver/pedigree.h"

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace quellin::solver {

// The observations of the model, grouped into records (the traits measured together on one
// animal, which share residual covariances). Observations of a record are consecutive and
// ordered by trait.
struct DataSet {
    int traits = 1;
    int fixed_count = 0;
    int random_count = 0;

    std::vector<double> y;
    std::vector<uint8_t> trait;          // trait index, 0-based
    std::vector<int32_t> fixed_level;    // [obs * fixed_count + f]; -1 when f is not fitted in the trait
    std::vector<int32_t> random_level;   // [obs * random_count + r]
    std::vector<int64_t> record_start;   // records + 1 entries
    std::vector<uint8_t> record_pattern; // bit t set when trait t is observed

    std::vector<std::vector<int32_t>> fixed_levels;              // [f][t] number of levels
    std::vector<std::vector<std::string>> fixed_codes;           // [f] code texts
    std::vector<std::vector<std::vector<int32_t>>> fixed_level_code; // [f][t][level] -> code index
    std::vector<int32_t> random_levels;                          // [r] number of levels
    std::vector<std::vector<std::string>> random_codes;          // [r] code texts (identity effects)

    long lines = 0;
    long missing_values = 0;

    size_t observations() const { return y.size(); }
    size_t records() const { return record_pattern.size(); }
    size_t equations() const;
};

// `ped` gives the levels of NRM effects (animal numbers 1..n).
// Lines are parsed in blocks of about `block_bytes`, side by side when a pool is given; the
// result and the first fault reported never depend on the blocks or the threads.
DataSet parse_data_text(std::string_view text, const std::string &name, const ModelDefinition &definition,
                        const Pedigree &ped, parallel::ThreadPool *pool = nullptr,
                        size_t block_bytes = TEXT_BLOCK_BYTES);
DataSet parse_data(std::istream &in, const std::string &name, const ModelDefinition &definition, const Pedigree &ped);
DataSet read_data(const std::string &path, const ModelDefinition &definition, const Pedigree &ped,
                  parallel::ThreadPool *pool = nullptr);

// Refuses data that leaves nothing to estimate: no observation at all, or none of a trait
// the model names. `name` is the data file in the message.
void require_observations(const DataSet &data, const ModelDefinition &definition, const std::string &name);

} // namespace quellin::solver
