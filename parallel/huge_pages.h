#pragma once
#include <cstdlib>
#include <string>

#if defined(__linux__) && defined(__GLIBC__)
#include <unistd.h>
#endif

namespace quellin::parallel {

// Big arrays (records, equations, merged tables) are first touched page by page: one page
// fault per 4 KB, which on virtual machines cost a tenth of a million-animal run. The C
// library puts its allocations on transparent huge pages (one fault per 2 MB) when asked
// through GLIBC_TUNABLES, which it reads only at start. Results and memory stay the same.
//
// Asks for it in the environment; true when that changed the environment, so that the
// program has to start again for it to act (once: a restarted program is never asked twice).
inline bool ask_for_huge_pages()
{
#if defined(__linux__) && defined(__GLIBC__)
    constexpr const char *TUNABLE = "glibc.malloc.hugetlb";
    constexpr const char *ASKED = "QUELLIN_HUGE_PAGES";
    if (std::getenv(ASKED))
        return false;
    const char *current = std::getenv("GLIBC_TUNABLES");
    std::string tunables = current ? current : "";
    if (tunables.find(TUNABLE) != std::string::npos)
        return false;
    tunables += (tunables.empty() ? "" : ":") + std::string(TUNABLE) + "=1";
    return setenv(ASKED, "1", 1) == 0 && setenv("GLIBC_TUNABLES", tunables.c_str(), 1) == 0;
#else
    return false;
#endif
}

// Call first thing in main(): starts the program again with huge pages asked for, or
// returns (asked already, or the restart failed: it goes on as it is).
inline void use_huge_pages(char **argv)
{
#if defined(__linux__) && defined(__GLIBC__)
    if (ask_for_huge_pages())
        execv("/proc/self/exe", argv);
#else
    (void)argv;
#endif
}

} // namespace quellin::parallel
