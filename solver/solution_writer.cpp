/*
 * Turns the solution vectors into text files, one per random effect and one for all fixed effects.
 * write_solutions() builds the text in memory, looks up the codes and numbers that belong to each
 * position, and hands it to save_parts_atomic(), directly or through save_text_atomic(). That
 * function writes a neighbouring temporary file and renames it over the target, so a reader meets
 * either the old file or the complete new one. The names returned are relative to the folder, the
 * form write_run_record() expects.
 */
#include "solver/solution_writer.h"

#include "solver/solver_error.h"
#include "solver/text_fields.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>

namespace quellin::solver {

void save_parts_atomic(const std::string &path, const std::vector<std::string> &parts)
{
    // In the same folder as the target, because a rename can replace a file in one step only
    // within one file system.
    const std::string temp = path + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            throw SolverError("cannot write " + path + ": " + std::strerror(errno));
        for (const std::string &part : parts)
            out.write(part.data(), static_cast<std::streamsize>(part.size()));
        // Buffered data may meet a full disk only now, so the stream is flushed before its state
        // is tested; an error in the destructor would go unnoticed.
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(temp);
            throw SolverError("cannot write " + path + ": " + std::strerror(errno));
        }
    }
    std::error_code ec;
    // The stream went out of scope above and is closed, so it is a finished file that gets the
    // final name.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp);
        throw SolverError("cannot write " + path + ": " + ec.message());
    }
}

void save_text_atomic(const std::string &path, const std::string &text)
{
    save_parts_atomic(path, {text});
}

namespace {

void append_int(std::string &out, long v)
{
    // A 64-bit number needs at most 20 characters with its sign, so to_chars() cannot run out of
    // room.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

void append_format(std::string &out, const char *fmt, auto... args)
{
    char buf[256];
    int len = std::snprintf(buf, sizeof buf, fmt, args...);
    // snprintf() returns the length the full text would have had, or a negative value on error.
    // The clamp to 0..255 keeps append() inside the buffer. Codes and field names of unknown
    // length are added to the text directly instead, so they are not cut.
    out.append(buf, static_cast<size_t>(std::max(0, std::min<int>(len, sizeof buf - 1))));
}

std::string join_path(const std::string &folder, const std::string &file)
{
    return folder.empty() ? file : (std::filesystem::path(folder) / file).string();
}

} // namespace

std::vector<std::string> write_solutions(const std::string &folder, const ModelDefinition &definition, const Pedigree &ped,
                                         const std::vector<double> &inbreeding, const DataSet &data,
                                         const Solutions &solutions, parallel::ThreadPool *pool)
{
    std::vector<std::string> written;
    const size_t q = static_cast<size_t>(definition.trait_count());
    for (size_t r = 0; r < definition.random.size(); ++r) {
        const auto &sol = solutions.random[r];
        std::string text;
        if (definition.random[r].kind == RandomKind::Nrm) {
            // Animals in blocks, each block's lines in its own buffer, joined in order.
            constexpr size_t BLOCK = 32768;
            // Rounded up, so a last partial block counts: 70000 animals give (70000 + 32767) /
            // 32768 = 3 blocks.
            const size_t animals = static_cast<size_t>(ped.n), blocks = (animals + BLOCK - 1) / BLOCK;
            std::vector<std::string> parts(blocks);
            // Each call touches only parts[b], so blocks can be formatted at the same time without
            // a lock.
            auto format = [&](size_t b) {
                std::string &part = parts[b];
                // About 40 bytes a line is an estimate that saves reallocations; a longer block
                // still grows as needed.
                part.reserve(BLOCK * q * 40);
                // Animals are numbered from 1: block 0 holds 1 to 32768, block 1 holds 32769 to
                // 65536, and the last one stops at the number of animals.
                for (size_t i = b * BLOCK + 1; i <= std::min(animals, (b + 1) * BLOCK); ++i) {
                    // An animal that is not listed gets no line but keeps its place in sol, so the
                    // index below counts it too.
                    if (!ped.listed[i])
                        continue;
                    for (size_t t = 0; t < q; ++t) {
                        append_int(part, definition.run_number);
                        part += ' ';
                        append_int(part, static_cast<long>(i));
                        part += ' ';
                        append_int(part, definition.traits[t].number);
                        part += ' ';
                        // The solutions start at 0 for animal 1, with the traits of an animal side
                        // by side: animal 3 and the second of two traits is (3 - 1) * 2 + 1 = 5.
                        // The inbreeding vector is indexed by the animal number itself.
                        append_fixed(part, sol[(i - 1) * q + t], 10);
                        part += ' ';
                        append_fixed(part, inbreeding[i], 8);
                        part += '\n';
                    }
                }
            };
            if (pool)
                pool->run(blocks, format);
            else
                for (size_t b = 0; b < blocks; ++b)
                    format(b);
            // Written part by part: no joined copy of a 100 MB file.
            parts.insert(parts.begin(), "Run Animal Trait Solution Inbreeding\n");
            std::string name = "RnSoln_" + definition.random[r].name + ".dat";
            save_parts_atomic(join_path(folder, name), parts);
            written.push_back(name);
            continue;
        } else {
            text += "Run Level Trait Solution\n";
            const auto &codes = data.random_codes[r];
            // The position of a code in random_codes is its level number in the solutions, so this
            // order must not be changed on one side alone.
            for (size_t level = 0; level < codes.size(); ++level)
                for (size_t t = 0; t < q; ++t) {
                    append_format(text, "%d ", definition.run_number);
                    text += codes[level];
                    append_format(text, " %d %.10f\n", definition.traits[t].number, sol[level * q + t]);
                }
        }
        std::string name = "RnSoln_" + definition.random[r].name + ".dat";
        save_text_atomic(join_path(folder, name), text);
        written.push_back(name);
    }
    std::string text = "Trait Effect Level Solution\n";
    for (size_t t = 0; t < q; ++t)
        for (size_t f = 0; f < definition.fixed.size(); ++f) {
            const auto &levels = solutions.fixed[f][t];
            for (size_t level = 0; level < levels.size(); ++level) {
                // Levels are numbered within each trait, so level 0 of two traits can be different
                // codes. fixed_level_code leads from the trait's level to the place in the
                // effect's common list of codes.
                const std::string &code =
                    data.fixed_codes[f][static_cast<size_t>(data.fixed_level_code[f][t][level])];
                append_format(text, "%d ", definition.traits[t].number);
                // An empty code is printed as two quotes, so that the line keeps its four columns.
                text += definition.fixed[f].field + " " + (code.empty() ? std::string("\"\"") : code);
                append_format(text, " %.10f\n", levels[level]);
            }
        }
    // Written even when the model has no fixed effects; the file then holds the header alone.
    save_text_atomic(join_path(folder, "FixSolutions.dat"), text);
    written.push_back("FixSolutions.dat");
    return written;
}

} // namespace quellin::solver
