#pragma once
#include "core/big_allocator.h"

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
    static constexpr std::size_t MAX_LENGTH = 0xffffff; // bytes of one identifier

    IdTable();
    void reserve(std::size_t count);

    // Id of `text`, adding it when new.
    int intern(std::string_view text) { return intern(text, hash(text)); }
    // The same with the text's hash(), computed ahead (on any thread) for bulk loads.
    int intern(std::string_view text, std::uint64_t h);
    // Starts loading the slot a text with hash `h` probes first: a bulk load calls it some
    // texts ahead, so the cache misses of a table far larger than the cache overlap.
    void prefetch(std::uint64_t h) const
    {
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(&slots_[static_cast<std::size_t>(h) & (slots_.size() - 1)]);
#else
        (void)h; // only a hint; compilers without the builtin go without
#endif
    }
    // Id of `text`, or NONE.
    int find(std::string_view text) const;

    std::string_view text(int id) const
    {
        return std::string_view(arena_.data() + start_[static_cast<std::size_t>(id)],
                                start_[static_cast<std::size_t>(id) + 1] - start_[static_cast<std::size_t>(id)]);
    }
    int size() const { return static_cast<int>(start_.size()) - 1; }

    static std::uint64_t hash(std::string_view text);

private:
    std::size_t slot_of(std::string_view text, std::uint64_t h) const;
    void rehash(std::size_t slot_count);

    // Huge-page backed: a million identifiers would otherwise cost tens of thousands of
    // first-touch page faults.
    template <typename T> using BigVector = std::vector<T, BigAllocator<T>>;
    std::basic_string<char, std::char_traits<char>, BigAllocator<char>> arena_;
    BigVector<std::size_t> start_; // size() + 1 offsets into arena_
    // Where the text lives is kept in the slot, so a probe touches the slot and the text only.
    struct Slot {
        int id_plus_one;    // 0 = empty, so a fresh table is zero-filled
        std::uint32_t hash; // low bits of the text's hash, checked before the text
        std::uint64_t where; // arena offset << 24 | length
    };
    static std::uint64_t pack(std::size_t offset, std::size_t length) { return (static_cast<std::uint64_t>(offset) << 24) | length; }
    BigVector<Slot> slots_; // open addressing
};

} // namespace quellin
