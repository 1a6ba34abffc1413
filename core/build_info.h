#pragma once
// Plain C++ (no Qt): the solver prints it too.
#include <string>

namespace quellin {

// The version set by the build, and the git commit the program was built from ("" when
// it was not built from a git work tree; "-modified" follows when files differed from it).
const char *build_version();
const char *build_commit();

// "2.0", or "2.0 (commit 1a2b3c4d5e6f)": what --version prints after the program's name.
std::string build_version_text();

} // namespace quellin
