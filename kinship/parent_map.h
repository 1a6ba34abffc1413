#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quellin {

// The pedigree mapping: animal ID -> (sire or unknown, dam or unknown). IDs are UTF-8 text
// compared exactly. Every ID met (animals and parents) gets a dense index; only animals
// given a pair are keys of the mapping, every other ID is a founder.
class ParentMap {
public:
    static constexpr int UNKNOWN = -1;

    // Sets the pair of `animal` (a later call replaces an earlier one).
    void set_parents(std::string_view animal, std::optional<std::string_view> sire,
                     std::optional<std::string_view> dam);
    // Makes `id` a key with unknown parents unless it is a key already.
    void add_founder(std::string_view id);
    // Room for about `animals` IDs, so that a large pedigree is not rehashed as it grows.
    void reserve(std::size_t animals);

    int size() const { return static_cast<int>(names_.size()); }
    std::size_t key_count() const { return key_count_; }
    std::optional<int> find(std::string_view id) const;
    bool contains(std::string_view id) const; // is a key
    bool is_key(int index) const { return keyed_[static_cast<std::size_t>(index)] != 0; }
    const std::string &name(int index) const { return names_[static_cast<std::size_t>(index)]; }
    int sire(int index) const { return sire_[static_cast<std::size_t>(index)]; }
    int dam(int index) const { return dam_[static_cast<std::size_t>(index)]; }
    const std::vector<int> &sires() const { return sire_; }
    const std::vector<int> &dams() const { return dam_; }
    // Indices of the keys, sorted by ID text (code-point order).
    std::vector<int> sorted_keys() const;
    // Distinct known sires (dams) of the keys, sorted by text.
    std::vector<std::string> sorted_sires() const;
    std::vector<std::string> sorted_dams() const;

private:
    int _intern(std::string_view id);

    std::deque<std::string> names_;                   // a deque never moves its elements,
    std::unordered_map<std::string_view, int> index_; // so these views stay valid
    std::vector<int> sire_, dam_;
    std::vector<std::uint8_t> keyed_;
    std::size_t key_count_ = 0;
};

} // namespace quellin
