/*
 * Ties the results in a run folder to the files they came from, through a text record of sizes and
 * content hashes. A run first removes the old record, lets hash_inputs() work in the background,
 * and calls write_run_record() once its solution files are in place. The hashes come from
 * file_digest(), which holds its state in locals, so several threads can call it at once. A
 * failure inside a hashing thread surfaces when its future is read.
 */
#include "solver/run_record.h"

#include "solver/solution_writer.h"
#include "solver/solver_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sodium.h>

namespace quellin::solver {

namespace {

// An empty folder means the working directory, and the name is then used as it is. An absolute
// name replaces the folder, as path's operator/ defines it.
std::string in_folder(const std::string &folder, const std::string &name)
{
    return folder.empty() ? name : (std::filesystem::path(folder) / name).string();
}

} // namespace

std::string file_digest(const std::string &path)
{
    // Repeated and concurrent calls are allowed by libsodium: it gives 1 when already started, and
    // only a negative value is a failure.
    if (sodium_init() < 0)
        throw SolverError("the hashing library cannot start");
    std::ifstream in(path, std::ios::binary);
    // On POSIX a directory can open as a stream and fail only when read, so it is refused by name
    // here.
    if (!in || std::filesystem::is_directory(path))
        throw SolverError("cannot read " + path + " to record it: " + std::strerror(errno));
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
    std::vector<char> buffer(1 << 20);
    unsigned long long size = 0;
    // The last, short read sets the fail bit but still reports its bytes through gcount(), so they
    // are hashed before the loop ends. A file of 2.5 MiB goes in as 1, 1 and 0.5 MiB; an empty one
    // leaves at the break with size 0.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = in.gcount();
        if (got <= 0)
            break;
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(buffer.data()),
                                  static_cast<unsigned long long>(got));
        size += static_cast<unsigned long long>(got);
    }
    // End of file also sets the fail bit, so only badbit tells a real read error from a normal
    // end.
    if (in.bad())
        throw SolverError("cannot read " + path + " to record it");
    unsigned char out[crypto_generichash_BYTES];
    crypto_generichash_final(&state, out, sizeof out);
    // Two digits per byte and the closing zero: 32 bytes need 65 characters.
    char hex[2 * crypto_generichash_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, out, sizeof out);
    return std::to_string(size) + ' ' + hex;
}

std::string read_pedigree_stamp(const std::string &folder)
{
    std::ifstream in(in_folder(folder, PEDIGREE_STAMP_NAME), std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line.rfind("ped.rcd ", 0) != 0)
        return {};
    // Drops the 8 characters of the prefix just checked, its blank included.
    line = line.substr(8);
    // The file is read in binary mode, so a line ended by CRLF still carries its '\r' here.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

std::string run_record_text(const RunRecord &r)
{
    std::string text = std::string(RUN_RECORD_HEADER) + '\n';
    text += "program " + r.program + '\n';
    text += "run " + r.kind + '\n';
    // The digest itself holds a blank between size and hash. The name comes last, so blanks in a
    // file name cannot shift the fields before it.
    for (const RecordedFile &f : r.inputs)
        text += "input " + f.role + ' ' + f.digest + ' ' + f.name + '\n';
    text += "pedigree-set " + (r.pedigree_set.empty() ? std::string("none") : r.pedigree_set) + '\n';
    text += std::string("ended ") + (r.converged ? "converged" : "not-converged") + '\n';
    text += "iterations " + std::to_string(r.iterations) + '\n';
    text += "criterion " + r.criterion + '\n';
    for (const RecordedFile &f : r.outputs)
        text += "output " + f.digest + ' ' + f.name + '\n';
    return text;
}

std::future<std::vector<RecordedFile>> hash_inputs(const std::string &parameter_file, const ModelDefinition &definition)
{
    const std::filesystem::path folder = std::filesystem::path(parameter_file).parent_path();
    std::vector<RecordedFile> files{{"parameters", "", std::filesystem::path(parameter_file).filename().string()},
                                    {"data", "", definition.data_file}};
    if (!definition.pedigree_file.empty())
        files.push_back({"pedigree", "", definition.pedigree_file});
    // A single-step run's solutions depend on its genotypes as much as on its data.
    if (definition.genomic.enabled()) {
        files.push_back({"genotypes", "", definition.genomic.genotype_file});
        if (!definition.genomic.map_file.empty())
            files.push_back({"snp-map", "", definition.genomic.map_file});
    }
    // The task works on copies, so the caller may change or drop its definition meanwhile; mutable
    // lets it fill in the digests of its own list. A future from std::async waits in its
    // destructor, so a run that fails early still waits for the hashing to end.
    return std::async(std::launch::async, [folder, files]() mutable {
        std::vector<std::future<std::string>> digests;
        for (const RecordedFile &f : files) {
            const std::filesystem::path p(f.name);
            const std::string path = p.is_absolute() ? f.name : (folder / p).string();
            digests.push_back(std::async(std::launch::async, [path] { return file_digest(path); }));
        }
        // Reading the futures by index keeps the order of the list, whichever file is finished
        // first. The first one that failed rethrows its error here.
        for (size_t k = 0; k < files.size(); ++k)
            files[k].digest = digests[k].get();
        return files;
    });
}

void remove_run_record(const std::string &folder)
{
    const std::string path = in_folder(folder, RUN_RECORD_FILE);
    std::error_code error;
    // A file that is not there is no error for this overload, so the first run in a folder passes.
    std::filesystem::remove(path, error);
    if (error)
        throw SolverError("cannot remove " + path + ": " + error.message());
}

void write_run_record(const std::string &folder, RunRecord record, const std::vector<std::string> &outputs)
{
    // Solution files of a large herd run to a hundred megabytes: hashed side by side.
    std::vector<std::future<std::string>> digests;
    for (const std::string &name : outputs)
        digests.push_back(std::async(std::launch::async, [path = in_folder(folder, name)] { return file_digest(path); }));
    for (size_t k = 0; k < outputs.size(); ++k)
        record.outputs.push_back({"output", digests[k].get(), outputs[k]});
    // Reached only when every output has been hashed; a failure before this leaves the folder
    // without a record.
    save_text_atomic(in_folder(folder, RUN_RECORD_FILE), run_record_text(record));
}

void add_run_record_output(const std::string &folder, const std::string &name)
{
    const std::string path = in_folder(folder, RUN_RECORD_FILE);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw SolverError("cannot read " + path + ": " + std::strerror(errno));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The record ends in a newline, so the new line can simply be appended. The hash is taken
    // before anything is saved: if it fails, the old record stays as it was. A name added twice
    // gets two lines.
    text += "output " + file_digest(in_folder(folder, name)) + ' ' + name + '\n';
    save_text_atomic(path, text);
}

} // namespace quellin::solver
