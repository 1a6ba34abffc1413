/*
 * Stores a pedigree as parallel arrays indexed by a dense number that an ID receives when it is
 * first met. All additions go through _intern, which keeps the arrays equally long, while a
 * separate flag marks the IDs that are keys rather than mere parents. The sorted lists are built
 * afresh on each call.
 */
#include "kinship/parent_map.h"

#include <algorithm>
#include <cstdint>

namespace quellin {

int ParentMap::_intern(std::string_view id)
{
    if (const auto it = index_.find(id); it != index_.end())
        return it->second;
    const int index = static_cast<int>(names_.size());
    names_.emplace_back(id);
    // The key must view the stored copy, not the caller's text, which may be gone after the call.
    index_.emplace(std::string_view(names_.back()), index);
    sire_.push_back(UNKNOWN);
    dam_.push_back(UNKNOWN);
    keyed_.push_back(0);
    return index;
}

void ParentMap::set_parents(std::string_view animal, std::optional<std::string_view> sire,
                            std::optional<std::string_view> dam)
{
    // Parents are numbered before the animal: in an empty map, a call with two different parents
    // gives the sire 0, the dam 1 and the animal 2.
    const int s = sire ? _intern(*sire) : UNKNOWN;
    const int d = dam ? _intern(*dam) : UNKNOWN;
    const auto a = static_cast<std::size_t>(_intern(animal));
    // Counts the animal once, however often its parents are replaced.
    if (!keyed_[a]) {
        keyed_[a] = 1;
        ++key_count_;
    }
    sire_[a] = s;
    dam_[a] = d;
}

void ParentMap::reserve(std::size_t animals)
{
    index_.reserve(animals);
    sire_.reserve(animals);
    dam_.reserve(animals);
    keyed_.reserve(animals);
}

void ParentMap::add_founder(std::string_view id)
{
    const auto a = static_cast<std::size_t>(_intern(id));
    // A key that already has parents keeps them; an ID known only as a parent becomes a key here.
    if (!keyed_[a]) {
        keyed_[a] = 1;
        ++key_count_;
    }
}

std::optional<int> ParentMap::find(std::string_view id) const
{
    if (const auto it = index_.find(id); it != index_.end())
        return it->second;
    return std::nullopt;
}

// An ID met only as a parent has an index but is not contained.
bool ParentMap::contains(std::string_view id) const
{
    const auto index = find(id);
    return index && is_key(*index);
}

std::vector<int> ParentMap::sorted_keys() const
{
    // Sorted on the first sixteen bytes of the ID, read as two big-endian numbers (zeros
    // past its end), and on the whole ID only where those agree: the byte order of the
    // IDs, without chasing two strings for every comparison of a million keys.
    struct Key {
        std::uint64_t high, low;
        int index;
    };
    std::vector<Key> sorted;
    sorted.reserve(key_count_);
    for (int i = 0; i < size(); ++i) {
        if (!is_key(i))
            continue;
        const std::string &id = name(i);
        std::uint64_t word[2] = {0, 0};
        // "AB" becomes 0x4142 followed by six zero bytes in the first word. The cast to unsigned
        // char keeps bytes from 0x80 up from turning negative and spoiling the order.
        for (std::size_t b = 0; b < 16; ++b)
            word[b / 8] = (word[b / 8] << 8) | (b < id.size() ? static_cast<unsigned char>(id[b]) : 0u);
        sorted.push_back({word[0], word[1], i});
    }
    std::sort(sorted.begin(), sorted.end(), [this](const Key &a, const Key &b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        return name(a.index) < name(b.index);
    });
    std::vector<int> keys;
    keys.reserve(sorted.size());
    for (const Key &k : sorted)
        keys.push_back(k.index);
    return keys;
}

namespace {
std::vector<std::string> sorted_parents(const ParentMap &map, const std::vector<int> &parent)
{
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(map.size()), 0);
    std::vector<std::string> out;
    for (int i = 0; i < map.size(); ++i) {
        const int p = parent[static_cast<std::size_t>(i)];
        // Marking parents by index removes duplicates before any name is copied, so a sire with a
        // thousand offspring is copied and sorted once.
        if (map.is_key(i) && p != ParentMap::UNKNOWN && !seen[static_cast<std::size_t>(p)]) {
            seen[static_cast<std::size_t>(p)] = 1;
            out.push_back(map.name(p));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}
} // namespace

std::vector<std::string> ParentMap::sorted_sires() const
{
    return sorted_parents(*this, sire_);
}

std::vector<std::string> ParentMap::sorted_dams() const
{
    return sorted_parents(*this, dam_);
}

} // namespace quellin
