/*
 * Marks genotyped animals and SNPs as kept or as left out for a reason, then formats the outcome
 * as console lines and a tab-separated report. The steps depend on their order: animal call rates
 * come first, SNP statistics count the animals that passed, and the pair checks compare animals on
 * the SNPs that passed. The shared state is one QcResult, whose animal statuses tell a later step
 * whom to skip. Parallel tasks write to slots of their own, and the lists of conflicts and
 * duplicates are filled serially afterwards, so their order does not depend on thread timing.
 */
#include "solver/genomic_qc.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <unordered_map>

namespace quellin::solver {

namespace {

constexpr size_t SNP_CHUNK = 2048;
// Duplicate search: animals whose calls agree on every SNP of at least one band become
// candidates, then every candidate pair is compared on all SNPs.
constexpr size_t BANDS = 8;
constexpr size_t BAND_SNPS = 32;
constexpr double BAND_MIN_MAF = 0.05;


std::string fixed(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Works in two passes, along the rows for the animals and then down the columns for the SNPs. The
// second reads the statuses set by the first, so the two cannot be merged or overlapped.
void call_rates(const Genotypes &g, QcResult &qc, const QcOptions &options, parallel::ThreadPool *pool)
{
    const size_t n = g.animals(), m = g.snps;
    qc.animal.assign(n, AnimalStatus::Kept);
    qc.animal_call.assign(n, 0.0);
    parallel::run_on(pool, n, [&](size_t i) {
        const uint8_t *row = g.row(i);
        size_t called = 0;
        for (size_t k = 0; k < m; ++k)
            called += row[k] != GENOTYPE_MISSING;
        qc.animal_call[i] = static_cast<double>(called) / static_cast<double>(m);
        if (qc.animal_call[i] < options.min_animal_call)
            qc.animal[i] = AnimalStatus::LowCallRate;
    });
    qc.snp.assign(m, SnpStatus::Kept);
    qc.snp_call.assign(m, 0.0);
    qc.maf.assign(m, 0.0);
    // Denominator of the SNP call rates. Animals that failed their own call rate are left out here
    // and in the counts below, so poor samples do not pull good SNPs under the threshold.
    size_t animals = 0;
    for (size_t i = 0; i < n; ++i)
        animals += qc.animal[i] == AnimalStatus::Kept;
    // Genotypes are stored animal by animal, so a task walks a stretch of each row instead of one
    // column at a time. With 5000 SNPs the chunks hold 2048, 2048 and 904.
    parallel::run_on(pool, (m + SNP_CHUNK - 1) / SNP_CHUNK, [&](size_t c) {
        const size_t begin = c * SNP_CHUNK, end = std::min(m, begin + SNP_CHUNK);
        std::vector<std::array<uint32_t, 3>> count(end - begin, {0, 0, 0});
        for (size_t i = 0; i < n; ++i) {
            if (qc.animal[i] != AnimalStatus::Kept)
                continue;
            const uint8_t *row = g.row(i);
            for (size_t k = begin; k < end; ++k)
                if (row[k] <= 2)
                    ++count[k - begin][row[k]];
        }
        for (size_t k = begin; k < end; ++k) {
            const auto &c3 = count[k - begin];
            const double called = static_cast<double>(c3[0] + c3[1] + c3[2]);
            qc.snp_call[k] = animals ? called / static_cast<double>(animals) : 0.0;
            // Frequency of the allele that the genotype code counts. Codes 0, 1 and 2 seen 50, 40
            // and 10 times give p = (40 + 20) / 200 = 0.3; a p of 0.7 would give the same maf of
            // 0.3.
            const double p = called > 0 ? (c3[1] + 2.0 * c3[2]) / (2.0 * called) : 0.0;
            qc.maf[k] = std::min(p, 1.0 - p);
            // The first test that fails gives the status. A SNP without a call is LowCallRate even
            // at a threshold of 0, and so does not reach the monomorphic test, where 0 == 0 would
            // hold.
            if (qc.snp_call[k] < options.min_snp_call || called == 0)
                qc.snp[k] = SnpStatus::LowCallRate;
            else if (c3[0] == called || c3[2] == called)
                qc.snp[k] = SnpStatus::Monomorphic;
            else if (qc.maf[k] < options.min_maf)
                qc.snp[k] = SnpStatus::LowMaf;
        }
    });
}

// Compared SNPs (both called) and those on which the pair agrees / are opposing homozygotes.
struct Comparison {
    size_t compared = 0, equal = 0, opposing = 0;
};

// Skips SNPs missing in either row. Calls 0, 1, 2, 2 against 0, 2, 0, missing give compared 3,
// equal 1 and opposing 1: a heterozygote against a homozygote counts as neither equal nor
// opposing.
Comparison compare(const Genotypes &g, size_t a, size_t b, const std::vector<size_t> &columns)
{
    Comparison c;
    const uint8_t *x = g.row(a), *y = g.row(b);
    for (size_t k : columns) {
        if (x[k] == GENOTYPE_MISSING || y[k] == GENOTYPE_MISSING)
            continue;
        ++c.compared;
        c.equal += x[k] == y[k];
        c.opposing += (x[k] == 0 && y[k] == 2) || (x[k] == 2 && y[k] == 0);
    }
    return c;
}

// Compares each kept animal with those of its parents that are genotyped and kept. Statuses change
// in the serial loop at the end, not in the tasks, so an animal that conflicts with its own parent
// is still used as a parent for its offspring, whatever the order of the tasks.
void parent_conflicts(const Genotypes &g, const Pedigree &ped, QcResult &qc, const QcOptions &options,
                      const std::vector<size_t> &columns, parallel::ThreadPool *pool)
{
    // Leads from a pedigree number to a genotype row. If a number occurs in several rows, emplace
    // keeps the first.
    std::unordered_map<int32_t, size_t> row_of;
    for (size_t i = 0; i < g.animals(); ++i)
        if (qc.animal[i] == AnimalStatus::Kept)
            row_of.emplace(g.animal[i], i);
    // Two slots per row, sire then dam. An unused slot keeps compared at 0, which is how the last
    // loop recognises it.
    std::vector<std::array<ParentConflict, 2>> found(g.animals());
    parallel::run_on(pool, g.animals(), [&](size_t i) {
        if (qc.animal[i] != AnimalStatus::Kept)
            return;
        const size_t a = static_cast<size_t>(g.animal[i]);
        const int32_t parents[2] = {ped.sire[a], ped.dam[a]};
        for (int k = 0; k < 2; ++k) {
            auto it = parents[k] > 0 ? row_of.find(parents[k]) : row_of.end();
            if (it == row_of.end())
                continue;
            const Comparison c = compare(g, i, it->second, columns);
            // The limit itself is still accepted: with max_conflicts 0.01 and 1000 compared SNPs,
            // 10 opposing homozygotes pass and 11 are a conflict.
            if (c.compared > 0 && static_cast<double>(c.opposing) > options.max_conflicts * static_cast<double>(c.compared))
                found[i][static_cast<size_t>(k)] = {i, it->second, c.compared, c.opposing};
        }
    });
    for (size_t i = 0; i < g.animals(); ++i)
        for (const ParentConflict &c : found[i])
            if (c.compared > 0) {
                // Conflicts with both parents give two records for one offspring. The parent's
                // status is not touched here.
                qc.conflicts.push_back(c);
                qc.animal[i] = AnimalStatus::ParentConflict;
            }
}

// Hashes one animal's calls on one band, starting from a value that depends on the band number. A
// missing call clears `complete` and the caller then drops the key. Different calls may share a
// hash; that merely adds a candidate, which the comparison on the full set of columns decides.
uint64_t band_key(const uint8_t *row, const size_t *columns, size_t count, size_t band, bool &complete)
{
    uint64_t h = 1469598103934665603ULL ^ band;
    complete = true;
    for (size_t k = 0; k < count; ++k) {
        const uint8_t v = row[columns[k]];
        if (v == GENOTYPE_MISSING) {
            complete = false;
            return 0;
        }
        h = (h ^ v) * 1099511628211ULL;
    }
    return h;
}

// Avoids comparing all pairs, whose number grows with the square of the animals. A pair is
// compared in full once both animals have a band without missing calls on which their keys match.
// Animals already left out by the earlier steps do not take part.
void duplicates(const Genotypes &g, QcResult &qc, const QcOptions &options, const std::vector<size_t> &columns,
                parallel::ThreadPool *pool)
{
    std::vector<size_t> rows;
    for (size_t i = 0; i < g.animals(); ++i)
        if (qc.animal[i] == AnimalStatus::Kept)
            rows.push_back(i);
    if (rows.size() < 2 || columns.empty())
        return;
    // SNPs with a rare allele are equal in most animals, so bands made of them would put many
    // unrelated animals together and swell the candidate list.
    std::vector<size_t> informative;
    for (size_t k : columns)
        if (qc.maf[k] >= BAND_MIN_MAF)
            informative.push_back(k);
    // With too few common SNPs the bands draw on the whole set of kept columns. That set may also
    // be smaller than BANDS; the number of bands then shrinks with it, so that a band still has at
    // least one SNP.
    if (informative.size() < BANDS)
        informative = columns;
    const size_t bands = std::min(BANDS, informative.size());
    const size_t band_snps = std::min(BAND_SNPS, informative.size() / bands);
    // Band SNPs spread evenly over the informative ones.
    std::vector<size_t> band_columns(bands * band_snps);
    // With 1000 informative SNPs and 8 x 32 = 256 places, places 1, 2 and 255 take entries 3, 7
    // and 996. There are no more places than SNPs, so no SNP is used twice.
    for (size_t k = 0; k < band_columns.size(); ++k)
        band_columns[k] = informative[k * informative.size() / band_columns.size()];
    std::vector<std::pair<size_t, size_t>> candidates;
    for (size_t b = 0; b < bands; ++b) {
        std::vector<std::pair<uint64_t, size_t>> keys;
        for (size_t i : rows) {
            bool complete = false;
            const uint64_t key = band_key(g.row(i), band_columns.data() + b * band_snps, band_snps, b, complete);
            if (complete)
                keys.emplace_back(key, i);
        }
        // Brings equal keys together. Rows ascend within a key, so the first member of a candidate
        // pair is the earlier row, and that is the one kept.
        std::sort(keys.begin(), keys.end());
        for (size_t s = 0; s < keys.size();) {
            size_t e = s + 1;
            while (e < keys.size() && keys[e].first == keys[s].first)
                ++e;
            // The run from s up to but excluding e shares one key: rows 2, 5 and 9 give the pairs
            // (2, 5), (2, 9) and (5, 9).
            for (size_t a = s; a < e; ++a)
                for (size_t c = a + 1; c < e; ++c)
                    candidates.emplace_back(keys[a].second, keys[c].second);
            s = e;
        }
    }
    // A pair may match on several bands; without this step it would be compared and reported once
    // for each of them.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    std::vector<Comparison> result(candidates.size());
    parallel::run_on(pool, candidates.size(), [&](size_t k) { result[k] = compare(g, candidates[k].first, candidates[k].second, columns); });
    for (size_t k = 0; k < candidates.size(); ++k) {
        const Comparison &c = result[k];
        // Reaching the threshold is enough: at 0.99 and 1000 compared SNPs, 990 equal calls make a
        // duplicate.
        if (c.compared == 0 || static_cast<double>(c.equal) < options.duplicate_agreement * static_cast<double>(c.compared))
            continue;
        qc.duplicates.push_back({candidates[k].first, candidates[k].second, c.compared, c.equal});
        // Pairs are judged even if one member has already been dropped. Three rows that all match
        // one another therefore give three reported pairs, but two rows left out.
        qc.animal[candidates[k].second] = AnimalStatus::Duplicate;
    }
}

const char *animal_status_text(AnimalStatus s)
{
    switch (s) {
    case AnimalStatus::Kept:
        return "kept";
    case AnimalStatus::LowCallRate:
        return "call rate";
    case AnimalStatus::ParentConflict:
        return "parent conflict";
    case AnimalStatus::Duplicate:
        return "duplicate";
    }
    return "";
}

const char *snp_status_text(SnpStatus s)
{
    switch (s) {
    case SnpStatus::Kept:
        return "kept";
    case SnpStatus::LowCallRate:
        return "call rate";
    case SnpStatus::Monomorphic:
        return "monomorphic";
    case SnpStatus::LowMaf:
        return "minor allele frequency";
    }
    return "";
}

} // namespace

size_t QcResult::kept_animals() const
{
    return static_cast<size_t>(std::count(animal.begin(), animal.end(), AnimalStatus::Kept));
}

size_t QcResult::kept_snps() const
{
    return static_cast<size_t>(std::count(snp.begin(), snp.end(), SnpStatus::Kept));
}

std::vector<size_t> QcResult::kept_animal_rows() const
{
    std::vector<size_t> out;
    for (size_t i = 0; i < animal.size(); ++i)
        if (animal[i] == AnimalStatus::Kept)
            out.push_back(i);
    return out;
}

std::vector<size_t> QcResult::kept_snp_columns() const
{
    std::vector<size_t> out;
    for (size_t k = 0; k < snp.size(); ++k)
        if (snp[k] == SnpStatus::Kept)
            out.push_back(k);
    return out;
}

// The column list is taken once, after the SNP statuses are final. The later steps change animal
// statuses but no SNP status, so both of them compare on the same SNPs.
QcResult genotype_qc(const Genotypes &g, const Pedigree &ped, const QcOptions &options, parallel::ThreadPool *pool)
{
    QcResult qc;
    call_rates(g, qc, options, pool);
    const std::vector<size_t> columns = qc.kept_snp_columns();
    parent_conflicts(g, ped, qc, options, columns, pool);
    duplicates(g, qc, options, columns, pool);
    return qc;
}

std::vector<std::string> qc_summary(const QcResult &qc, const QcOptions &options)
{
    auto count_animals = [&](AnimalStatus s) { return std::count(qc.animal.begin(), qc.animal.end(), s); };
    auto count_snps = [&](SnpStatus s) { return std::count(qc.snp.begin(), qc.snp.end(), s); };
    std::vector<std::string> lines;
    lines.push_back("  Genotyped animals: " + std::to_string(qc.animal.size()) + " read, " +
                    std::to_string(qc.kept_animals()) + " kept (call rate below " + fixed(options.min_animal_call, 2) +
                    ": " + std::to_string(count_animals(AnimalStatus::LowCallRate)) +
                    ", parent-offspring conflicts: " + std::to_string(count_animals(AnimalStatus::ParentConflict)) +
                    ", duplicates: " + std::to_string(count_animals(AnimalStatus::Duplicate)) + ")");
    lines.push_back("  SNPs: " + std::to_string(qc.snp.size()) + " read, " + std::to_string(qc.kept_snps()) +
                    " kept (call rate below " + fixed(options.min_snp_call, 2) + ": " +
                    std::to_string(count_snps(SnpStatus::LowCallRate)) +
                    ", monomorphic: " + std::to_string(count_snps(SnpStatus::Monomorphic)) +
                    ", minor allele frequency below " + fixed(options.min_maf, 3) + ": " +
                    std::to_string(count_snps(SnpStatus::LowMaf)) + ")");
    return lines;
}

// The result must come from the same genotypes, since its row indices are turned into animal
// numbers and file lines through g. A null map prints "-" for the SNP names; otherwise the map
// needs a name for each column.
std::string qc_report_text(const QcResult &qc, const QcOptions &options, const Genotypes &g, const SnpMap *map,
                           const std::string &genotype_file)
{
    std::string out = "# Genotype quality control of " + genotype_file + "\n";
    out += "# thresholds: animal call rate " + fixed(options.min_animal_call, 4) + ", SNP call rate " +
           fixed(options.min_snp_call, 4) + ", minor allele frequency " + fixed(options.min_maf, 4) +
           ", parent-offspring conflicts " + fixed(options.max_conflicts, 4) + ", duplicate agreement " +
           fixed(options.duplicate_agreement, 4) + "\n";
    // Summary lines begin with two blanks. Dropping one and putting "#" in front turns "  SNPs:
    // ..." into the comment line "# SNPs: ...".
    for (const std::string &line : qc_summary(qc, options))
        out += "#" + line.substr(1) + "\n";
    out += "[animals]\nanimal\tline\tcall_rate\tstatus\n";
    for (size_t i = 0; i < qc.animal.size(); ++i)
        out += std::to_string(g.animal[i]) + "\t" + std::to_string(g.line[i]) + "\t" + fixed(qc.animal_call[i], 4) +
               "\t" + animal_status_text(qc.animal[i]) + "\n";
    out += "[snps]\nsnp\tname\tcall_rate\tmaf\tstatus\n";
    for (size_t k = 0; k < qc.snp.size(); ++k)
        out += std::to_string(k + 1) + "\t" + (map ? map->name[k] : std::string("-")) + "\t" +
               fixed(qc.snp_call[k], 4) + "\t" + fixed(qc.maf[k], 4) + "\t" + snp_status_text(qc.snp[k]) + "\n";
    out += "[conflicts]\noffspring\tparent\tcompared\topposing\n";
    for (const ParentConflict &c : qc.conflicts)
        out += std::to_string(g.animal[c.offspring]) + "\t" + std::to_string(g.animal[c.parent]) + "\t" +
               std::to_string(c.compared) + "\t" + std::to_string(c.opposing) + "\n";
    out += "[duplicates]\nkept\tleft_out\tcompared\tequal\n";
    for (const DuplicatePair &d : qc.duplicates)
        out += std::to_string(g.animal[d.kept]) + "\t" + std::to_string(g.animal[d.dropped]) + "\t" +
               std::to_string(d.compared) + "\t" + std::to_string(d.equal) + "\n";
    return out;
}

} // namespace quellin::solver
