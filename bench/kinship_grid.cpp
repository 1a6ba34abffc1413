// Kinship of BOARS x SOWS candidate pairs on a simulated herd's pedi.csv, as the inbreeding
// calculator's Compute does it ("fast": ancestry numbering and relationship columns) or
// by the plain memoised recursion ("literal"). Prints times, peak memory and a checksum
// so the two can be compared on the same case.
//   kinship_grid HERD_DIR BOARS SOWS fast|literal [THREADS]
#include "core/csv_reader.h"
#include "core/text_codec.h"
#include "kinship/inbreeding_session.h"
#include "kinship/kinship_readers.h"
#include "kinship/pair_records.h"
#include "kinship/pedigree.h"

#include <QDir>
#include <QElapsedTimer>
#include <cstdio>
#include <set>
#include <sys/resource.h>

using namespace quellin;

namespace {

double seconds(const QElapsedTimer &t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

// Linux gives ru_maxrss in KiB, hence the division. The value is the highest use since the process
// started, not the current one.
long peak_mib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// The most recent distinct parents of the file (it lists animals in order of birth).
std::vector<std::string> recent_parents(const Table &pedi, std::size_t column, std::size_t count,
                                        const NullTokens &tokens)
{
    // The set drops duplicates and also orders the result: the IDs come back sorted as text, not
    // by how recent they are.
    std::set<std::string> seen;
    // The test comes before the decrement, so r runs from the last row down to 0 and the unsigned
    // counter does not wrap inside the loop; an empty table gives no IDs. The scan stops at
    // `count` distinct IDs, or returns fewer when the file has fewer.
    for (std::size_t r = pedi.row_count(); r-- > 0 && seen.size() < count;) {
        const std::string id(trim_view(pedi.column(column).text(r)));
        if (!tokens.count(id))
            seen.insert(id);
    }
    return std::vector<std::string>(seen.begin(), seen.end());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: kinship_grid HERD_DIR BOARS SOWS fast|literal [THREADS]\n");
        return 2;
    }
    const QString herd = QString::fromLocal8Bit(argv[1]);
    const auto n_boars = static_cast<std::size_t>(std::atol(argv[2]));
    const auto n_sows = static_cast<std::size_t>(std::atol(argv[3]));
    const bool literal = std::string(argv[4]) == "literal";
    const int threads = argc > 5 ? std::atoi(argv[5]) : 0;

    QElapsedTimer clock;
    clock.start();
    const Table pedi = read_csv_file(QDir(herd).filePath(QStringLiteral("pedi.csv")));
    const NullTokens tokens = make_null_tokens(false);
    ParentMap map;
    // A null token becomes nullopt, so that a missing parent is handed over as no value and not as
    // an ID.
    auto parent = [&](std::size_t col, std::size_t r) -> MaybeId {
        const std::string_view t = trim_view(pedi.column(col).text(r));
        return tokens.count(std::string(t)) ? std::nullopt : MaybeId(t);
    };
    for (std::size_t r = 0; r < pedi.row_count(); ++r)
        map.set_parents(trim_view(pedi.column(1).text(r)), parent(7, r), parent(11, r));
    // Candidates come from the same columns, trimming and tokens that filled the map. The literal
    // branch dereferences find for each of them, so they have to be IDs the map knows.
    const std::vector<std::string> boars = recent_parents(pedi, 7, n_boars, tokens);
    const std::vector<std::string> sows = recent_parents(pedi, 11, n_sows, tokens);
    std::printf("pedigree: %zu animals (%d IDs); candidates %zu boars x %zu sows = %zu pairs; read %.2f s\n",
                map.key_count(), map.size(), boars.size(), sows.size(), boars.size() * sows.size(), seconds(clock));
    // Redirected output is buffered; flushing shows this line before the long computation starts.
    std::fflush(stdout);

    // The map is moved from here on, so its counts are printed above and later lookups go through
    // ped.parents().
    Pedigree ped(std::move(map));
    clock.restart();
    double sum = 0.0;
    std::size_t done = 0;
    if (literal) {
        // One object serves all pairs, so results memoised for one pair can be reused by the next;
        // phi_memo_size is read after the last pair.
        RecursiveKinship recursion(ped.parents());
        for (const std::string &b : boars)
            for (const std::string &s : sows) {
                sum += recursion.phi(*ped.parents().find(b), *ped.parents().find(s));
                ++done;
            }
        std::printf("literal recursion: %.2f s for %zu pairs; memo %zu pairs; peak %ld MiB; checksum %.12f\n",
                    seconds(clock), done, recursion.phi_memo_size(), peak_mib(), sum);
        return 0;
    }
    const KinshipGrid grid = ped.kinship_grid(boars, sows, threads);
    // Taken before the checksum and the building of the pairs, which keeps both out of the
    // reported time.
    const double compute = seconds(clock);
    for (const double k : grid.kinship)
        sum += k;
    // The kinship values are copied without IDs, so sires and dams have to be listed in the order
    // that was given to kinship_grid.
    ComputedPairs pairs;
    for (const std::string &b : boars)
        pairs.sires.push_back({QString::fromStdString(b), {}, {}, {}});
    for (const std::string &s : sows)
        pairs.dams.push_back({QString::fromStdString(s), {}, {}, {}});
    pairs.kinship = grid.kinship;
    clock.restart();
    PairFilter all;
    // This run is reported as "all rows", while the second keeps the defaults of PairFilter. The
    // "Top N 2000" in the output is fixed text and has to follow a change of that default.
    all.top_n = 0;
    const std::vector<std::size_t> shown = filter_pairs(pairs, all);
    const double filter_all = seconds(clock);
    clock.restart();
    const std::size_t top = filter_pairs(pairs, PairFilter()).size();
    const double filter_top = seconds(clock);
    std::printf("fast grid: %.2f s for %zu pairs (depth error: %s); grid filter, all rows sorted %.2f s (%zu rows), "
                "Top N 2000 %.2f s (%zu rows); peak %ld MiB; checksum %.12f\n",
                compute, grid.kinship.size(), grid.depth_error ? "yes" : "no", filter_all, shown.size(), filter_top,
                top, peak_mib(), sum);
    return 0;
}
