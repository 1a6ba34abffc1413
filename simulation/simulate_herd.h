#pragma once
#include "core/log.h"
#include "simulation/fault_schedule.h"
#include "simulation/simulation_options.h"

#include <QString>
#include <string>
#include <vector>

namespace quellin {

struct SimulationSummary {
    QString out_dir;
    long long animals = 0;          // registered animals (pedigree identifiers, truth.csv rows)
    long long founders = 0;
    long long pedigree_rows = 0;    // data lines of each file, deliberate duplicates included
    long long growth_rows = 0;
    long long farrow_rows = 0;
    long long sows = 0;             // sows that entered the herd
    int deepest_generation = 0;
    QString first_day;              // first simulated day and export day, YYYY-MM-DD
    QString export_day;
    std::vector<FaultRecord> faults;
};

// Simulates the nucleus and writes pedi.csv, growth.csv, farrow.csv, truth.csv,
// simulation_parameters.json and the empty WOMBAT run folders into out_dir (created when
// missing; earlier files replaced). The same options give byte-identical files.
// Throws std::invalid_argument for options out of range and FileError when a file fails.
SimulationSummary simulate_herd(const QString &out_dir, const SimulationOptions &options, const LogFn &log = {});

// Limits of the options; sows x generations is capped too, which keeps a run below about
// 15 million animals (roughly 1 GB of memory and 7 GB of files).
constexpr int MIN_SOWS = 10;
constexpr int MAX_SOWS = 200000;
constexpr int MIN_GENERATIONS = 1;
constexpr int MAX_GENERATIONS = 40;
constexpr long long MAX_SOW_GENERATIONS = 2000000;

// Why the options cannot be simulated, or "" when they can.
std::string option_problem(const SimulationOptions &options);

} // namespace quellin
