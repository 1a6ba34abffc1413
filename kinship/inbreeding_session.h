#pragma once
#include "kinship/kinship_readers.h"
#include "kinship/mating_plan.h"
#include "kinship/pair_records.h"
#include "kinship/pedigree.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quellin {

// What the inbreeding calculator holds between its buttons, without widgets: the window
// and the command line both drive it. Operations return the status or message texts.
class InbreedingSession {
public:
    // A grid beyond this many pairs is refused rather than exhausting memory.
    static constexpr std::size_t MAX_PAIRS = 200'000'000;

    explicit InbreedingSession(QString base_path = QString());

    // The Julia switch: the null-token set of the new mode; returns the status.
    QString set_julia(bool on);
    bool julia() const { return julia_; }
    const NullTokens &null_tokens() const { return null_tokens_; }

    // A new pedigree replaces the old one; returns the status line.
    QString load_pedigree(PedigreeFile file);
    // Before an ID list is read: its breed and notch maps are cleared.
    void clear_id_maps(bool boars);
    // The list narrows the sire (boars) or dam candidates; returns the status line.
    QString load_ids(bool boars, IdListFile list);

    struct ComputeOutcome {
        QString status;
        QString warning; // empty unless the computation stopped or could not start
    };
    ComputeOutcome compute(int threads = 0);

    // Export Individual F rows: the keys sorted, restricted by breed. Throws DepthError.
    std::vector<IndividualF> individual_F(const QString &breed_filter);

    // Lookups of the pair records.
    QString get_breed(const QString &id, bool as_sire) const;
    QString get_farm_id(const QString &id, bool as_sire) const;
    QString get_sire_line(const QString &id) const;

    bool has_pedigree() const { return pedigree_ != nullptr; }
    Pedigree *pedigree() { return pedigree_.get(); }
    const std::vector<std::string> &sire_candidates() const { return sires_; }
    const std::vector<std::string> &dam_candidates() const { return dams_; }
    const QStringList &available_breeds() const { return breeds_; }
    const QHash<QString, QString> &lineage() const { return lineage_; }
    // Replaces the sire lines read with the pedigree (sample data).
    void set_lineage(QHash<QString, QString> lineage) { lineage_ = std::move(lineage); }
    // Null until computed; shared with the grid model.
    std::shared_ptr<const ComputedPairs> computed() const { return computed_; }
    void clear_computed() { computed_.reset(); }
    const QString &base_path() const { return base_; }

private:
    void _refresh_breeds(const QHash<QString, QString> &more);

    QString base_;
    bool julia_ = false;
    NullTokens null_tokens_;
    std::unique_ptr<Pedigree> pedigree_;
    std::vector<std::string> sires_, dams_;
    QHash<QString, QString> ped_breeds_, sire_breeds_, dam_breeds_, sire_notches_, dam_notches_, lineage_;
    QStringList breeds_;
    std::shared_ptr<const ComputedPairs> computed_;
};

} // namespace quellin
