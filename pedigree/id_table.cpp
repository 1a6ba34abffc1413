/*
 * Keeps distinct texts once in an arena and finds their ids through a hash table with linear
 * probing. find() and intern() share slot_of(), which yields either the slot of the text or the
 * empty slot where it belongs. The slot count stays a power of two and at least twice the number
 * of texts, so the mask works as a modulo and a probe meets an empty slot.
 */
#include "pedigree/id_table.h"

#include <stdexcept>

namespace quellin {

IdTable::IdTable() : start_{0}, slots_(64, Slot{0, 0, 0}) {}

void IdTable::reserve(std::size_t count)
{
    start_.reserve(count + 1);
    arena_.reserve(count * 10);
    std::size_t want = 64;
    // For 1000 texts this gives 2048 slots.
    while (want < count * 2)
        want <<= 1;
    if (want > slots_.size())
        rehash(want);
}

std::uint64_t IdTable::hash(std::string_view text)
{
    // FNV-1a with a final mix; identifiers are short.
    std::uint64_t h = 1469598103934665603ULL;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 32;
    return h;
}

std::size_t IdTable::slot_of(std::string_view text, std::uint64_t h) const
{
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = static_cast<std::size_t>(h) & mask;
    const auto low = static_cast<std::uint32_t>(h);
    while (slots_[s].id_plus_one != 0) {
        if (slots_[s].hash == low && (slots_[s].where & 0xffffffu) == text.size() &&
            std::string_view(arena_.data() + (slots_[s].where >> 24), text.size()) == text)
            return s;
        s = (s + 1) & mask;
    }
    return s;
}

int IdTable::find(std::string_view text) const
{
    // An empty slot holds 0, so an absent text gives -1, which is NONE.
    return slots_[slot_of(text, hash(text))].id_plus_one - 1;
}

int IdTable::intern(std::string_view text, std::uint64_t h)
{
    if (text.size() > MAX_LENGTH)
        throw std::length_error("identifier longer than 16 MiB");
    std::size_t s = slot_of(text, h);
    if (slots_[s].id_plus_one != 0)
        return slots_[s].id_plus_one - 1;
    const int id = size();
    arena_.append(text);
    start_.push_back(arena_.size());
    slots_[s] = Slot{id + 1, static_cast<std::uint32_t>(h), pack(arena_.size() - text.size(), text.size())};
    // The 33rd text passes half of 64 slots and doubles the table; s is stale afterwards, id still
    // holds.
    if (static_cast<std::size_t>(size()) * 2 > slots_.size())
        rehash(slots_.size() * 2);
    return id;
}

void IdTable::rehash(std::size_t want)
{
    slots_ = BigVector<Slot>(want, Slot{0, 0, 0});
    for (int id = 0; id < size(); ++id) {
        // Ids stay as they are; the hash is computed anew because a slot keeps only its low 32
        // bits.
        const auto t = text(id);
        const auto h = hash(t);
        const auto s = slot_of(t, h);
        slots_[s] = Slot{id + 1, static_cast<std::uint32_t>(h), pack(start_[static_cast<std::size_t>(id)], t.size())};
    }
}

} // namespace quellin
