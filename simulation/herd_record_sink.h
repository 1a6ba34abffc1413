#pragma once
#include "simulation/herd.h"

namespace quellin {

// Receives the records of the simulation as they arise, in order of time.
class HerdRecordSink {
public:
    virtual ~HerdRecordSink() = default;
    virtual void registered(std::int32_t animal) = 0;    // a tested piglet was just born
    virtual void growth(const GrowthRecord &record) = 0;  // a test ended before the export day
    virtual void litter(const LitterRecord &record) = 0;
};

} // namespace quellin
