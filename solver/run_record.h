#pragma once
#include "solver/model_definition.h"

#include <future>
#include <string>
#include <vector>

namespace quellin::solver {

// The record a run leaves in its folder, written after everything else: what the run read
// (by content), how it ended and what it wrote (by content). A folder without one, or
// whose record no longer matches its files, holds no result anyone may use. Format in
// docs/parameter-file.md ("Run record").
inline constexpr const char *RUN_RECORD_FILE = "run.record";
inline constexpr const char *RUN_RECORD_HEADER = "quellin-run-record 1";
// In a run folder: the pedigree run whose numbering the data file uses (written by the
// data preparation: "ped.rcd {digest}").
inline constexpr const char *PEDIGREE_STAMP_NAME = "pedigree.stamp";

struct RecordedFile {
    std::string role;   // inputs: "parameters", "data", "pedigree"; outputs: "output"
    std::string digest; // "{bytes} {64 hex digits of BLAKE2b-256}"
    std::string name;   // as the run named it, relative to its folder where it lies there
};

struct RunRecord {
    std::string program;      // "wombat {version}"
    std::string kind;         // "solve" or "reml"
    std::vector<RecordedFile> inputs;
    std::string pedigree_set; // the stamp's digest; empty: the folder had none
    bool converged = false;
    int iterations = 0;       // PCG iterations, or REML rounds
    std::string criterion;    // how the iterations ended, in words
    std::vector<RecordedFile> outputs;
};

// Size and content hash of a file in the form above; throws SolverError naming the file.
std::string file_digest(const std::string &path);

// The pedigree-set stamp of `folder`, or "" without a readable one.
std::string read_pedigree_stamp(const std::string &folder);

std::string run_record_text(const RunRecord &record);

// The parameter file (path as given) and the data and pedigree files it names, hashed on
// threads of their own while the run reads them.
std::future<std::vector<RecordedFile>> hash_inputs(const std::string &parameter_file, const ModelDefinition &definition);

// Removed at the start of every run: until the run ends, the folder's files are not its.
void remove_run_record(const std::string &folder);
// Hashes `outputs` (names relative to `folder`) into the record and writes it atomically.
void write_run_record(const std::string &folder, RunRecord record, const std::vector<std::string> &outputs);
// Adds one more output (written after the record) to the record of `folder`.
void add_run_record_output(const std::string &folder, const std::string &name);

} // namespace quellin::solver
