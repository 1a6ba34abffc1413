/*
 * Finds identifiers that are their own ancestors and words the error that names them. The search
 * starts from the unplaced tail of the stacking order and peels away identifiers that cannot lie
 * on a loop. A walk up through the parents of those left then tells the ones on a loop from the
 * ones merely between two loops. The message asks for one identifier more than it prints, to learn
 * whether the list goes on.
 */
#include "pedigree/ped_loops.h"

#include "core/number_format.h"

namespace quellin {

namespace {

constexpr int NAMED = 5;
// A walk may cross all the identifiers left after peeling, so the number of starting points is
// capped; on a large tangle the result can therefore be incomplete.
constexpr int MAX_CHECKS = 2000;

} // namespace

std::vector<int> find_own_ancestors(const StackResult &stack, int limit)
{
    const std::size_t count = stack.sire.size();
    // Unplaced identifiers lie on a loop or below one. Peel those with no unplaced child
    // and those with no unplaced parent: what stays sits on a loop or between loops.
    std::vector<char> in(count, 0);
    // The unplaced identifiers must be the last entries of order. With none unplaced the range is
    // empty and so is the result.
    const auto first = stack.order.end() - stack.unplaced;
    for (auto it = first; it != stack.order.end(); ++it)
        in[static_cast<std::size_t>(*it)] = 1;
    std::vector<int> parents_in(count, 0), children_in(count, 0);
    for (auto it = first; it != stack.order.end(); ++it) {
        const auto v = static_cast<std::size_t>(*it);
        for (const int p : {stack.sire[v], stack.dam[v]}) {
            // When sire and dam are the same identifier it counts twice here and appears twice in
            // the child list, so the decrements while peeling still come out even.
            if (p != IdTable::NONE && in[static_cast<std::size_t>(p)]) {
                ++parents_in[v];
                ++children_in[static_cast<std::size_t>(p)];
            }
        }
    }
    // Children within the unplaced set, as lists by parent.
    std::vector<std::size_t> child_start(count + 1, 0);
    // Running totals give each parent its slice of children: counts of 2, 0 and 3 give starts 0,
    // 2, 2 and 5.
    for (std::size_t v = 0; v < count; ++v)
        child_start[v + 1] = child_start[v] + static_cast<std::size_t>(children_in[v]);
    std::vector<int> children(child_start[count]);
    std::vector<std::size_t> fill(child_start.begin(), child_start.end() - 1);
    for (auto it = first; it != stack.order.end(); ++it)
        for (const int p : {stack.sire[static_cast<std::size_t>(*it)], stack.dam[static_cast<std::size_t>(*it)]})
            if (p != IdTable::NONE && in[static_cast<std::size_t>(p)])
                children[fill[static_cast<std::size_t>(p)]++] = *it;

    std::vector<int> queue;
    for (auto it = first; it != stack.order.end(); ++it)
        if (children_in[static_cast<std::size_t>(*it)] == 0 || parents_in[static_cast<std::size_t>(*it)] == 0)
            queue.push_back(*it);
    while (!queue.empty()) {
        const auto v = static_cast<std::size_t>(queue.back());
        queue.pop_back();
        // An identifier can be queued twice, once for its children and once for its parents.
        // Handling it again would lower its neighbours' counts twice.
        if (!in[v])
            continue;
        in[v] = 0;
        for (const int p : {stack.sire[v], stack.dam[v]}) {
            if (p != IdTable::NONE && in[static_cast<std::size_t>(p)] && --children_in[static_cast<std::size_t>(p)] == 0)
                queue.push_back(p);
        }
        for (std::size_t k = child_start[v]; k < child_start[v + 1]; ++k) {
            const auto c = static_cast<std::size_t>(children[k]);
            if (in[c] && --parents_in[c] == 0)
                queue.push_back(children[k]);
        }
    }

    std::vector<int> found;
    // Holds the last starting animal whose walk reached the identifier, so nothing needs clearing
    // between walks; -1 matches no animal.
    std::vector<int> seen(count, -1);
    std::vector<int> stack_dfs;
    int checks = 0;
    for (auto it = first; it != stack.order.end() && static_cast<int>(found.size()) < limit && checks < MAX_CHECKS; ++it) {
        const int v = *it;
        if (!in[static_cast<std::size_t>(v)])
            continue;
        ++checks;
        bool loop = false;
        stack_dfs.assign(1, v);
        while (!stack_dfs.empty() && !loop) {
            const auto x = static_cast<std::size_t>(stack_dfs.back());
            stack_dfs.pop_back();
            for (const int p : {stack.sire[x], stack.dam[x]}) {
                // Tested before seen, so the walk ends as soon as it returns to its start; an
                // animal given as its own sire is found at the first step.
                if (p == v)
                    loop = true;
                else if (p != IdTable::NONE && in[static_cast<std::size_t>(p)] && seen[static_cast<std::size_t>(p)] != v) {
                    seen[static_cast<std::size_t>(p)] = v;
                    stack_dfs.push_back(p);
                }
            }
        }
        if (loop)
            found.push_back(v);
    }
    return found;
}

std::string ancestry_loop_message(const StackResult &stack, const IdTable &ids)
{
    // Six found means five names followed by "...", while exactly five are listed without it.
    const auto named = find_own_ancestors(stack, NAMED + 1);
    std::string names;
    for (std::size_t k = 0; k < named.size() && k < static_cast<std::size_t>(NAMED); ++k)
        names += (k ? ", " : "") + std::string(ids.text(named[k]));
    if (named.size() > static_cast<std::size_t>(NAMED))
        names += ", ...";
    return "loop of ancestry: " + names + (named.size() == 1 ? " is its own ancestor" : " are their own ancestors") + " (" +
           format_thousands(stack.unplaced) +
           " identifiers on or below a loop cannot follow their parents); correct their sire or dam in pedi.csv";
}

} // namespace quellin
