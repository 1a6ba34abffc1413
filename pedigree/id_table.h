#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quellin {

// Interns identifier texts: each distinct text gets a dense id 0, 1, 2, ... in order of
// first sight. Texts live in one arena, so a million identifiers cost two allocations
// instead of a million.
class IdTable {
public:
    static constexpr int NONE = -1;

    IdTable();
    void reserve(std::size_t count);

    // Id of `text`, adding it when new.
    int intern(std::string_view text);
    // Id of `text`, or NONE.
    int find(std::string_view text) const;

    std::string_view text(int id) const
    {
        return std::string_view(arena_.data() + start_[static_cast<std::size_t>(id)],
                                start_[static_cast<std::size_t>(id) + 1] - start_[static_cast<std::size_t>(id)]);
    }
    int size() const { return static_cast<int>(start_.size()) - 1; }

private:
    static std::uint64_t hash(std::string_view text);
    std::size_t slot_of(std::string_view text, std::uint64_t h) const;
    void rehash(std::size_t slot_count);

    std::string arena_;
    std::vector<std::size_t> start_; // size() + 1 offsets into arena_
    // Where the text lives is kept in the slot, so a probe touches the slot and the text only.
    struct Slot {
        int id;             // NONE = empty
        std::uint32_t hash; // low bits of the text's hash, checked before the text
        std::uint64_t where; // arena offset << 24 | length
    };
    static std::uint64_t pack(std::size_t offset, std::size_t length) { return (static_cast<std::uint64_t>(offset) << 24) | length; }
    std::vector<Slot> slots_; // open addressing
};

} // namespace quellin
