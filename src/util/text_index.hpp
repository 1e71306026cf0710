#pragma once

// Positions in a list of items by a text key, for lists of tens of thousands
// (a service's pages, a project's hash cache): one array of slots, no
// allocation per item, and a look-up that reads one slot and, when the hash
// kept there matches, the one item it names. The keys stay in the items: the
// caller hands over `keyOf(position)`, which gives the key of the item at a
// position, so the index holds no copies and no reference to the list (it
// can move with its list).
//
// Holds up to 2^31 items (positions and hashes are kept in 32 bits each).
//
// The standard node-based map allocates a node per item and follows a
// pointer per probe, which at this size is most of the time spent; no flat
// table is among the libraries the program builds with, hence this one.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace velto::util {

class TextIndex {
public:
    // Make room for `count` items without growing while they are added.
    void reserve(std::size_t count) {
        if (count * 2 > m_slots.size()) rehash(capacityFor(count));
    }

    // Add the item at `position` under `key` (its key), unless an item with
    // that key is already in; return the position the key now names.
    template <class KeyOf>
    std::size_t insert(std::size_t position, std::string_view key, KeyOf keyOf) {
        if ((m_count + 1) * 2 > m_slots.size()) rehash(capacityFor(m_count + 1));
        const auto hash = static_cast<std::uint32_t>(hashOf(key));
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            Slot& slot = m_slots[at];
            if (slot.position == kEmpty) {
                slot = {hash, static_cast<std::uint32_t>(position)};
                ++m_count;
                return position;
            }
            if (slot.hash == hash && keyOf(slot.position) == key) return slot.position;
        }
    }

    // The position of the item with this key.
    template <class KeyOf>
    std::optional<std::size_t> find(std::string_view key, KeyOf keyOf) const {
        if (m_count == 0) return std::nullopt;
        const auto hash = static_cast<std::uint32_t>(hashOf(key));
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            const Slot& slot = m_slots[at];
            if (slot.position == kEmpty) return std::nullopt;
            if (slot.hash == hash && keyOf(slot.position) == key) return slot.position;
        }
    }

    std::size_t size() const { return m_count; }

private:
    static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
    struct Slot {
        std::uint32_t hash = 0;  // the key's hash, low bits (which pick the slot)
        std::uint32_t position = kEmpty;
    };

    static std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }
    std::size_t mask() const { return m_slots.size() - 1; }

    // A power of two at least twice the count, so probes stay short.
    static std::size_t capacityFor(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < count * 2) capacity *= 2;
        return capacity;
    }

    // The slot is picked by the hash's low bits, which the slots keep, so
    // growing reads no key.
    void rehash(std::size_t capacity) {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(capacity, Slot{});
        for (const Slot& slot : old) {
            if (slot.position == kEmpty) continue;
            std::size_t at = slot.hash & mask();
            while (m_slots[at].position != kEmpty) at = (at + 1) & mask();
            m_slots[at] = slot;
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
};

}  // namespace velto::util
