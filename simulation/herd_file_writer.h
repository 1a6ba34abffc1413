/*
 * Acts as a simulation sink that turns each callback into export rows and keeps a tally of the
 * rows and faults it produced. finish() is not part of the sink interface, so the simulator cannot
 * call it; whoever owns the writer must do so after the run.
 */
#pragma once
#include "core/atomic_file.h"
#include "simulation/fault_schedule.h"
#include "simulation/herd.h"
#include "simulation/herd_record_sink.h"

#include <QString>
#include <memory>
#include <unordered_map>
#include <vector>

namespace quellin {

// Writes the herd's exports by column position: growth.csv and farrow.csv while the
// simulation runs, pedi.csv and truth.csv at the end. All four appear only on finish().
class HerdFileWriter : public HerdRecordSink {
public:
    HerdFileWriter(const QString &dir, Herd &herd);

    void registered(std::int32_t animal) override;
    void growth(const GrowthRecord &record) override;
    void litter(const LitterRecord &record) override;
    void finish();

    // Refers to the writer's own vector, so copy it if it must outlive the writer.
    const std::vector<FaultRecord> &faults() const { return faults_; }
    long long pedigree_rows() const { return pedigree_rows_; }
    long long growth_rows() const { return growth_rows_; }
    long long farrow_rows() const { return farrow_rows_; }

private:
    void append_parent(std::string &out, std::int32_t child, bool sire, bool with_notch_and_breed) const;
    void append_growth_line(std::string &out, const GrowthRecord &r, const char *farm_override,
                            const std::string &sex) const;
    void append_pedigree_line(std::string &out, std::int32_t a, long long founder_ordinal, bool bad_breed) const;
    void write_pedigree();
    void write_truth();
    void put_line(AtomicWriter &file, long long &rows, const std::string &line, int copies);

    QString dir_;
    // Callbacks identify an animal only by its index, so this must be the herd the simulator
    // fills, and it must outlive the writer.
    Herd &herd_;
    FaultSchedule schedule_;
    std::unique_ptr<AtomicWriter> growth_file_;
    std::unique_ptr<AtomicWriter> farrow_file_;
    std::unordered_map<std::int32_t, FaultKind> pedigree_faults_;
    std::vector<FaultRecord> faults_;
    std::string line_;
    long long pedigree_rows_ = 0;
    long long growth_rows_ = 0;
    long long farrow_rows_ = 0;
};

} // namespace quellin
