#pragma once
#include <optional>
#include <string>
#include <vector>

namespace quellin {

// Deliberate faults put into the exports, one of each kind, of the sorts the pre-flight
// validation reports. They sit in the middle of the recorded period, on distinct records.
enum class FaultFile { Pedigree, Growth, Farrow };
enum class FaultKind {
    FemaleSire, UnknownDam, DuplicateAnimal, UnknownBreed,
    DuplicateRecord, NotInPedigree, BackfatOutOfRange, BirthWeightOutOfRange, InvalidSex,
    BornAliveAboveTotal, DuplicateParity, TotalBornOutOfRange, UniformityOutOfRange,
};

const char *fault_file_name(FaultFile file);
const char *fault_kind_name(FaultKind kind);

struct FaultRecord {
    FaultFile file;
    FaultKind kind;
    std::string animal;          // the identifier on the faulty line
    long long line = 0;          // 1-based line in the file, the header being line 1
    std::string note;            // what was written instead of the true value
};

class FaultSchedule {
public:
    explicit FaultSchedule(int export_day);
    // The next fault of this file due on or before `day`, if any; each is handed out once.
    std::optional<FaultKind> take(FaultFile file, int day);

private:
    struct Planned {
        FaultFile file;
        FaultKind kind;
        int day;
        bool taken;
    };
    std::vector<Planned> planned_;
};

} // namespace quellin
