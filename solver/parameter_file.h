#pragma once
#include "solver/model_definition.h"

#include <istream>
#include <string>

namespace quellin::solver {

// Reads the parameter file format documented in docs/parameter-file.md. `name` is used in
// messages. Relative file names stay as written; the caller resolves them.
ModelDefinition parse_parameter_file(std::istream &in, const std::string &name);
ModelDefinition read_parameter_file(const std::string &path);

} // namespace quellin::solver
