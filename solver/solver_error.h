#pragma once
#include <stdexcept>
#include <string>

namespace quellin::solver {

// Input or model fault; what() is the full message, naming the file and line where there is one.
class SolverError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace quellin::solver
