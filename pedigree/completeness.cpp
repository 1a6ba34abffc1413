/*
 * Describes how much of an animal's ancestry is known, as a five-character code and an
 * 18-character pattern, by walking three parent generations upward from it. Unknown ancestors stay
 * in the walk as number 0, so a position in the pattern stands for the same ancestor in every
 * animal.
 */
#include "pedigree/completeness.h"

#include <algorithm>

namespace quellin {

Completeness compute_pedigree_completeness(int n, const std::vector<int> &sire, const std::vector<int> &dam,
                                           int generations)
{
    // The file layout holds three generations; deeper requests are cut to that.
    const int gens = std::clamp(generations, 1, 3);
    Completeness out;
    out.code.resize(static_cast<std::size_t>(n) + 1);
    out.pattern.resize(static_cast<std::size_t>(n) + 1);
    std::vector<int> level;
    std::vector<int> next;
    for (int i = 1; i <= n; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        // '[', 2 + 4 + 8 marks, two '.' and ']' fill the 18 characters exactly.
        std::array<char, 18> pat;
        pat.fill(' ');
        pat[0] = '[';
        std::size_t pos = 1;
        int deepest = 0;
        level.assign(1, i);
        for (int g = 1; g <= 3; ++g) {
            next.clear();
            bool any = false;
            for (const int a : level) {
                const int s = a > 0 ? sire[static_cast<std::size_t>(a)] : 0;
                const int m = a > 0 ? dam[static_cast<std::size_t>(a)] : 0;
                // Generations beyond gens are still walked but marked '-', so the pattern keeps
                // its length.
                const bool counted = g <= gens;
                pat[pos++] = counted && s > 0 ? '*' : '-';
                pat[pos++] = counted && m > 0 ? '*' : '-';
                any = any || (counted && (s > 0 || m > 0));
                next.push_back(s);
                next.push_back(m);
            }
            if (any)
                deepest = g;
            pat[pos++] = g < 3 ? '.' : ']';
            level.swap(next);
        }
        out.pattern[ui] = pat;
        const int parents = (sire[ui] > 0) + (dam[ui] > 0);
        // With both parents and one grandparent known but nothing further back, the code is
        // "2P02G".
        out.code[ui] = {static_cast<char>('0' + parents), 'P', static_cast<char>('0' + deepest / 10),
                        static_cast<char>('0' + deepest % 10), 'G'};
    }
    return out;
}

} // namespace quellin
