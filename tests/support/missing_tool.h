#pragma once
// A program or module that a test needs is part of what scripts/install-deps.sh installs,
// so its absence fails the test. A developer who means to run without it sets
// QUELLIN_ALLOW_MISSING_TOOLS=1, and only then is the test skipped.
#include <QtGlobal>
#include <gtest/gtest.h>

namespace quellin::test {

inline bool missing_tools_allowed()
{
    return qEnvironmentVariable("QUELLIN_ALLOW_MISSING_TOOLS") == QLatin1String("1");
}

} // namespace quellin::test

#define QUELLIN_REQUIRE_TOOL(available, what)                                                                     \
    do {                                                                                                           \
        if (!(available)) {                                                                                        \
            if (::quellin::test::missing_tools_allowed())                                                          \
                GTEST_SKIP() << (what);                                                                            \
            FAIL() << (what) << " (run scripts/install-deps.sh, or set QUELLIN_ALLOW_MISSING_TOOLS=1 to skip)";   \
        }                                                                                                          \
    } while (false)
