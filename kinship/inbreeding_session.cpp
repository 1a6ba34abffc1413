/*
 * Holds the pedigree, the sire and dam candidates and the last computed grid, and answers each
 * step with a status text. load_pedigree fills both candidate lists from the file; load_ids then
 * replaces one of them with the listed IDs that the pedigree knows. compute crosses the two lists
 * into a kinship grid and attaches breed, notch and sire line to each candidate. Both loads drop
 * the earlier grid because it belongs to other candidates. load_ids and individual_F need a loaded
 * pedigree, while compute reports a missing one as a warning.
 */
#include "kinship/inbreeding_session.h"

#include "core/number_format.h"
#include "parallel/run_threads.h"
#include "parallel/thread_count.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

namespace quellin {

InbreedingSession::InbreedingSession(QString base_path)
    : base_(std::move(base_path)), null_tokens_(make_null_tokens(false))
{
}

QString InbreedingSession::set_julia(bool on)
{
    julia_ = on;
    // Only later reads use the new tokens. The pedigree and grid already held stay as they are,
    // hence the request to reload.
    null_tokens_ = make_null_tokens(on);
    return on ? QStringLiteral("Julia mode ON \u2014 reload files to apply.")
              : QStringLiteral("Julia mode OFF \u2014 reload files to apply.");
}

void InbreedingSession::_refresh_breeds(const QHash<QString, QString> &more)
{
    // The set makes the list sorted and distinct. Breeds are merged in and none is removed, so
    // those of an earlier ID list stay until the next pedigree is loaded.
    std::set<QString> all(breeds_.begin(), breeds_.end());
    for (auto it = more.begin(); it != more.end(); ++it)
        all.insert(it.value());
    breeds_ = QStringList(all.begin(), all.end());
}

QString InbreedingSession::load_pedigree(PedigreeFile file)
{
    pedigree_ = std::make_unique<Pedigree>(std::move(file.parents));
    sires_ = std::move(file.sire_candidates);
    dams_ = std::move(file.dam_candidates);
    ped_breeds_ = std::move(file.breeds);
    // Cleared first because _refresh_breeds keeps whatever the list already holds.
    breeds_.clear();
    _refresh_breeds(ped_breeds_);
    computed_.reset();
    // This overwrites the sire lines on each load, so set_lineage has an effect only when called
    // afterwards.
    lineage_ = read_lineage_map(base_);

    QString status = QStringLiteral("Pedigree loaded | Animals=%1 | sires=%2 | dams=%3")
                         .arg(pedigree_->parents().key_count())
                         .arg(sires_.size())
                         .arg(dams_.size());
    if (!breeds_.isEmpty())
        status += QStringLiteral(" | breeds=%1").arg(breeds_.size());
    if (!lineage_.isEmpty()) {
        // Counts distinct lines, leaving out blanks and "Z": the values A, A, B, Z and "" give 2.
        std::set<QString> lines;
        for (auto it = lineage_.begin(); it != lineage_.end(); ++it)
            if (!it.value().isEmpty() && it.value() != QLatin1String("Z"))
                lines.insert(it.value());
        status += QStringLiteral(" | sire lines=%1").arg(lines.size());
    }
    return status;
}

void InbreedingSession::clear_id_maps(bool boars)
{
    (boars ? sire_breeds_ : dam_breeds_).clear();
    (boars ? sire_notches_ : dam_notches_).clear();
}

QString InbreedingSession::load_ids(bool boars, IdListFile list)
{
    const ParentMap &map = pedigree_->parents();
    std::vector<std::string> matched;
    std::size_t missing = 0;
    for (const std::string &id : list.ids) {
        if (map.contains(id))
            matched.push_back(id);
        else
            ++missing;
    }
    // Sorted and made distinct so that a repeated ID does not become a second row or column of the
    // grid. The counts in the status therefore need not add up: A, B, B, X with X unknown reads as
    // 4 given, 2 matched, 1 missing.
    std::sort(matched.begin(), matched.end());
    matched.erase(std::unique(matched.begin(), matched.end()), matched.end());
    (boars ? sire_notches_ : dam_notches_) = std::move(list.notches);
    QHash<QString, QString> &breeds = boars ? sire_breeds_ : dam_breeds_;
    // The whole map is replaced. A list without breeds leaves it empty, and get_breed then falls
    // back to the pedigree.
    breeds = std::move(list.breeds);
    if (!breeds.isEmpty())
        _refresh_breeds(breeds);
    (boars ? sires_ : dams_) = matched;
    computed_.reset();

    QString status = QStringLiteral("%1 IDs loaded: %2 given \u2192 %3 matched (missing %4)")
                         .arg(boars ? QStringLiteral("Boar") : QStringLiteral("Sow"))
                         .arg(list.ids.size())
                         .arg(matched.size())
                         .arg(missing);
    if (!breeds.isEmpty()) {
        std::set<QString> distinct;
        for (auto it = breeds.begin(); it != breeds.end(); ++it)
            distinct.insert(it.value());
        status += QStringLiteral(" | breeds=%1").arg(distinct.size());
    }
    return status;
}

QString InbreedingSession::get_breed(const QString &id, bool as_sire) const
{
    // The breed from the ID list of that role wins over the pedigree's, so one animal can show
    // different breeds as sire and as dam. An ID found in neither map gives an empty text.
    const QHash<QString, QString> &own = as_sire ? sire_breeds_ : dam_breeds_;
    if (const auto it = own.find(id); it != own.end())
        return it.value();
    return ped_breeds_.value(id);
}

QString InbreedingSession::get_farm_id(const QString &id, bool as_sire) const
{
    return (as_sire ? sire_notches_ : dam_notches_).value(id);
}

QString InbreedingSession::get_sire_line(const QString &id) const
{
    return lineage_.value(id);
}

InbreedingSession::ComputeOutcome InbreedingSession::compute(int threads)
{
    // Each refusal returns before computed_ is assigned, so an earlier grid stays available.
    if (!pedigree_)
        return {QString(), QStringLiteral("Load a pedigree first.")};
    if (sires_.empty() || dams_.empty())
        return {QString(), QStringLiteral("Load Boar/Sow IDs.")};
    // The limit itself is allowed: 20,000 sires and 10,000 dams make exactly 200,000,000 pairs and
    // pass.
    const std::size_t total = sires_.size() * dams_.size();
    if (total > MAX_PAIRS)
        return {QString(), QStringLiteral("Too many combinations: %1 sires \u00d7 %2 dams = %3 (at most %4). Load Boar/Sow IDs.")
                               .arg(qthousands(static_cast<long long>(sires_.size())),
                                    qthousands(static_cast<long long>(dams_.size())),
                                    qthousands(static_cast<long long>(total)),
                                    qthousands(static_cast<long long>(MAX_PAIRS)))};
    pedigree_->clear_F_memo();
    pedigree_->clear_phi_memo();
    auto pairs = std::make_shared<ComputedPairs>();
    auto info = [this](const std::string &raw, bool as_sire) {
        const QString id = QString::fromStdString(raw);
        return CandidateInfo{id, get_breed(id, as_sire), get_farm_id(id, as_sire), get_sire_line(id)};
    };
    for (const std::string &s : sires_)
        pairs->sires.push_back(info(s, true));
    for (const std::string &d : dams_)
        pairs->dams.push_back(info(d, false));
    // The grid gets the same two lists, in the same order, as the candidate descriptions above.
    // Reordering either one in between would attach kinship values to the wrong animals.
    KinshipGrid grid = pedigree_->kinship_grid(sires_, dams_, threads);
    pairs->kinship = std::move(grid.kinship);
    // Set even when a depth error is reported below. Holders of the previous result keep it alive
    // through their own shared pointer.
    computed_ = pairs;
    ComputeOutcome out;
    if (grid.depth_error)
        out.warning = QStringLiteral("Recursion depth reached.");
    out.status = QStringLiteral("Computed %1 combinations.").arg(pairs->size());
    return out;
}

std::vector<IndividualF> InbreedingSession::individual_F(const QString &breed_filter)
{
    pedigree_->clear_F_memo();
    pedigree_->clear_phi_memo();
    const ParentMap &map = pedigree_->parents();
    std::vector<int> keys = map.sorted_keys();
    std::vector<IndividualF> rows(keys.size());
    // A million IDs and breed lookups: in slices, one thread each (reads only).
    const std::size_t slice = 1 << 16;
    // The second argument is the number of slices, rounded up: 100,000 keys at 65,536 per slice
    // make 2.
    const int threads = parallel::thread_count(0, (keys.size() + slice - 1) / slice);
    std::atomic<std::size_t> next{0};
    auto fill = [&] {
        // fetch_add hands each slice to one thread only, so no two threads write the same row and
        // no lock is needed. The counter may run past the end, which stops the loop.
        for (std::size_t begin = next.fetch_add(slice); begin < keys.size(); begin = next.fetch_add(slice))
            for (std::size_t i = begin; i < std::min(keys.size(), begin + slice); ++i) {
                rows[i].id = QString::fromStdString(map.name(keys[i]));
                rows[i].breed = ped_breeds_.value(rows[i].id);
            }
    };
    parallel::run_threads(static_cast<std::size_t>(threads), [&](std::size_t) { fill(); });
    if (breed_filter != ALL_BREEDS) {
        // Packs the matches to the front in place; kept never passes i, so no unread row is
        // overwritten. keys and rows move together because the F values below are matched to rows
        // by position. Filtering first also means F is requested only for the animals kept.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].breed == breed_filter) {
                keys[kept] = keys[i];
                rows[kept++] = std::move(rows[i]);
            }
        keys.resize(kept);
        rows.resize(kept);
    }
    const std::vector<double> f = pedigree_->individual_F(keys);
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].f = f[i];
    return rows;
}

} // namespace quellin
