/*
 * Plans one deliberate fault of each kind and hands it out once the simulation reaches its day,
 * and gives files and kinds their text names. The constructor lays the plan down file by file in
 * rising day order; take() walks it and marks what it gives away, so the taken flags are the only
 * state that changes afterwards. Putting the fault into a record is left to the caller.
 */
#include "simulation/fault_schedule.h"

namespace quellin {

const char *fault_file_name(FaultFile file)
{
    switch (file) {
    case FaultFile::Pedigree: return "pedi.csv";
    case FaultFile::Growth: return "growth.csv";
    case FaultFile::Farrow: return "farrow.csv";
    }
    return "";
}

const char *fault_kind_name(FaultKind kind)
{
    switch (kind) {
    case FaultKind::FemaleSire: return "female_sire";
    case FaultKind::UnknownDam: return "dam_not_in_pedigree";
    case FaultKind::DuplicateAnimal: return "duplicate_animal";
    case FaultKind::UnknownBreed: return "unknown_breed_code";
    case FaultKind::DuplicateRecord: return "duplicate_record";
    case FaultKind::NotInPedigree: return "animal_not_in_pedigree";
    case FaultKind::BackfatOutOfRange: return "backfat_out_of_range";
    case FaultKind::BirthWeightOutOfRange: return "birth_weight_out_of_range";
    case FaultKind::InvalidSex: return "invalid_sex_code";
    case FaultKind::BornAliveAboveTotal: return "born_alive_above_total";
    case FaultKind::DuplicateParity: return "duplicate_parity";
    case FaultKind::TotalBornOutOfRange: return "total_born_out_of_range";
    case FaultKind::UniformityOutOfRange: return "uniformity_out_of_range";
    }
    return "";
}

FaultSchedule::FaultSchedule(int export_day)
{
    // Days step by 3 from the middle within each file, as k restarts at 0 in every plan() call:
    // export_day 1000 puts the pedigree faults on days 500, 503, 506 and 509.
    const int middle = export_day / 2;
    const auto plan = [&](FaultFile file, std::initializer_list<FaultKind> kinds) {
        int k = 0;
        for (const FaultKind kind : kinds)
            planned_.push_back({file, kind, middle + 3 * k++, false});
    };
    plan(FaultFile::Pedigree, {FaultKind::FemaleSire, FaultKind::UnknownDam, FaultKind::DuplicateAnimal,
                               FaultKind::UnknownBreed});
    plan(FaultFile::Growth, {FaultKind::DuplicateRecord, FaultKind::NotInPedigree, FaultKind::BackfatOutOfRange,
                             FaultKind::BirthWeightOutOfRange, FaultKind::InvalidSex});
    plan(FaultFile::Farrow, {FaultKind::BornAliveAboveTotal, FaultKind::DuplicateParity,
                             FaultKind::TotalBornOutOfRange, FaultKind::UniformityOutOfRange});
}

std::optional<FaultKind> FaultSchedule::take(FaultFile file, int day)
{
    // The first match is the earliest one due, because a file's entries were added by rising day.
    // One call gives one fault, so several overdue faults go to successive events.
    for (Planned &p : planned_) {
        if (p.file == file && !p.taken && day >= p.day) {
            p.taken = true;
            return p.kind;
        }
    }
    return std::nullopt;
}

} // namespace quellin
