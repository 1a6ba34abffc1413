/*
 * Evaluates F and phi by running suspended frames on a vector, with one variable, ret, carrying
 * each finished value back to the frame below. F of an animal pushes the phi of its parents, phi
 * of an animal with itself pushes its F, and phi of two different animals pushes two phi frames
 * and averages them. Which animal is replaced by its parents is settled by the ancestor test,
 * which leans on the cached generation numbers. Results enter the memos only once complete, so a
 * DepthError leaves the memos usable for the next call.
 */
#include "kinship/recursive_kinship.h"

#include "kinship/kinship_sweep.h"

#include <algorithm>

namespace quellin {

const std::vector<int> &RecursiveKinship::generations()
{
    // The numbers are computed once and never refreshed, so they describe the pedigree as it stood
    // at the first call.
    if (generations_.empty() && parents_.size() > 0)
        generations_ = generation_numbers(parents_);
    return generations_;
}

bool RecursiveKinship::_is_ancestor(int ancestor, int animal)
{
    const std::vector<int> &gen = generations();
    const int g_animal = gen[static_cast<std::size_t>(animal)];
    if (g_animal != LOOPED_GENERATION) {
        // Ancestors have smaller generation numbers, so the search upwards from `animal`
        // passes only animals younger than `ancestor`; deep pedigrees need no ancestor sets.
        const int g_ancestor = gen[static_cast<std::size_t>(ancestor)];
        // An animal below a loop is itself marked looped, so a looped candidate cannot be above
        // this loop-free one.
        if (g_ancestor == LOOPED_GENERATION || g_ancestor >= g_animal)
            return false;
        if (seen_.empty())
            seen_.assign(gen.size(), 0);
        // A new epoch makes all old marks stale without clearing the vector. Zero means never
        // visited, so when the counter wraps the marks are wiped and counting restarts at 1.
        if (++epoch_ == 0) {
            std::fill(seen_.begin(), seen_.end(), 0);
            epoch_ = 1;
        }
        // Every animal on the path that reaches `ancestor` is remembered as its descendant:
        // the recursion asks again for the parents of the animal it just asked about.
        std::unordered_set<int> &below = descendants_[ancestor];
        if (below.count(animal))
            return true;
        std::vector<std::pair<int, int>> path{{animal, 0}}; // animal, next parent slot
        seen_[static_cast<std::size_t>(animal)] = epoch_;
        // Depth-first search upwards: slot 0 is the sire, 1 the dam, and 2 means both are done.
        // The slot is advanced before a parent is pushed, because the push may move the path's
        // storage.
        while (!path.empty()) {
            const int x = path.back().first;
            const int slot = path.back().second++;
            if (slot == 2) {
                path.pop_back();
                continue;
            }
            const int p = slot == 0 ? parents_.sire(x) : parents_.dam(x);
            if (p == ParentMap::UNKNOWN)
                continue;
            if (p == ancestor || below.count(p)) {
                for (const auto &step : path)
                    below.insert(step.first);
                return true;
            }
            // A parent numbered no higher than the ancestor cannot descend from it, so that branch
            // is cut. A failed search records nothing and is repeated if asked again.
            if (gen[static_cast<std::size_t>(p)] > g_ancestor && seen_[static_cast<std::size_t>(p)] != epoch_) {
                seen_[static_cast<std::size_t>(p)] = epoch_;
                path.emplace_back(p, 0);
            }
        }
        return false;
    }
    // Generation numbers cannot guide the search here, so the full ancestor set is collected once
    // and kept. Inserting before queueing ends the walk on a loop; the animal enters its own set
    // only if a loop leads back to it.
    auto it = ancestors_.find(animal);
    if (it == ancestors_.end()) {
        std::unordered_set<int> set;
        std::vector<int> todo{animal};
        while (!todo.empty()) {
            const int x = todo.back();
            todo.pop_back();
            for (const int p : {parents_.sire(x), parents_.dam(x)})
                if (p != ParentMap::UNKNOWN && set.insert(p).second)
                    todo.push_back(p);
        }
        it = ancestors_.emplace(animal, std::move(set)).first;
    }
    return it->second.count(ancestor) != 0;
}

double RecursiveKinship::F(int animal)
{
    return _run(Frame{animal, animal, true, 0, 0, 0, 0.0});
}

double RecursiveKinship::phi(int a, int b)
{
    return _run(Frame{a, b, false, 0, 0, 0, 0.0});
}

double RecursiveKinship::_run(Frame first)
{
    std::vector<Frame> stack{first};
    double ret = 0.0;
    // With a limit of N at most N frames are alive. Pushing may reallocate the stack and leave
    // `top` dangling, so stage, x2 and y2 are written before each push and the loop then restarts.
    auto push = [&](Frame f) {
        if (static_cast<int>(stack.size()) >= depth_limit_)
            throw DepthError();
        stack.push_back(f);
    };
    while (!stack.empty()) {
        Frame &top = stack.back();
        if (top.is_f) {
            if (top.stage == 0) {
                if (top.i == ParentMap::UNKNOWN) {
                    ret = 0.0;
                    stack.pop_back();
                    continue;
                }
                if (const auto it = f_memo_.find(top.i); it != f_memo_.end()) {
                    ret = it->second;
                    stack.pop_back();
                    continue;
                }
                const int s = parents_.sire(top.i);
                const int d = parents_.dam(top.i);
                if (s == ParentMap::UNKNOWN || d == ParentMap::UNKNOWN) {
                    ret = f_memo_[top.i] = 0.0;
                    stack.pop_back();
                    continue;
                }
                top.stage = 1;
                push(Frame{s, d, false, 0, 0, 0, 0.0});
            } else {
                f_memo_[top.i] = ret;
                stack.pop_back();
            }
            continue;
        }
        switch (top.stage) {
        case 0: {
            const int i = top.i;
            const int j = top.j;
            if (i == ParentMap::UNKNOWN || j == ParentMap::UNKNOWN) {
                ret = 0.0;
                stack.pop_back();
                continue;
            }
            if (const auto it = phi_memo_.find(_key(i, j)); it != phi_memo_.end()) {
                ret = it->second;
                stack.pop_back();
                continue;
            }
            if (i == j) {
                top.stage = 1;
                push(Frame{i, i, true, 0, 0, 0, 0.0});
                continue;
            }
            int x1, y1;
            // Only an animal that is not an ancestor of the other may be opened. For a founder i
            // and its child j by an unrelated mate, opening j gives 0.5 * (0.5 + 0) = 0.25, while
            // opening i would give 0.
            if (_is_ancestor(i, j)) {
                x1 = i, y1 = parents_.sire(j);
                top.x2 = i, top.y2 = parents_.dam(j);
            } else {
                x1 = parents_.sire(i), y1 = j;
                top.x2 = parents_.dam(i), top.y2 = j;
            }
            top.stage = 2;
            push(Frame{x1, y1, false, 0, 0, 0, 0.0});
            continue;
        }
        case 1:
            // Here ret is F of the animal: 0 gives 0.5, and 0.25 gives 0.625.
            ret = phi_memo_[_key(top.i, top.j)] = 0.5 * (1.0 + ret);
            stack.pop_back();
            continue;
        case 2: {
            // The first half must be saved now, since the second evaluation overwrites ret.
            top.acc = ret;
            top.stage = 3;
            const Frame next{top.x2, top.y2, false, 0, 0, 0, 0.0};
            push(next);
            continue;
        }
        default:
            ret = phi_memo_[_key(top.i, top.j)] = 0.5 * (top.acc + ret);
            stack.pop_back();
            continue;
        }
    }
    return ret;
}

} // namespace quellin
