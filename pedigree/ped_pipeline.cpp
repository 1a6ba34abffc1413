#include "pedigree/ped_pipeline.h"

#include <stdexcept>

namespace quellin {

// Placeholder until the pipeline lands; keeps the tree linking.
void run_ped_r(const QString &, const LogFn &) { throw std::runtime_error("pedigree pipeline not built yet"); }
void ped_pipeline_main(const QString &, const LogFn &) {}

} // namespace quellin
