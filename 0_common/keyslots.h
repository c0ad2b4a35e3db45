// Open-addressed tables keyed by 64-bit integers: a vector of slots of power-of-two size, each
// with a `key` member (the table's free key when unused), probed linearly, at most half used.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The key's slot, or the free slot where it would go; slots is not empty.
template <class Slot>
size_t FindKeySlot(const std::vector<Slot>& slots, uint64_t key, uint64_t freeKey) {
    const size_t mask = slots.size() - 1;
    size_t k = (size_t)((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (slots[k].key != key && slots[k].key != freeKey) k = (k + 1) & mask;
    return k;
}

// FindKeySlot after making room for one more key: past half used, the table doubles (to at
// least minSize slots of `blank`) and its used slots move.
template <class Slot>
Slot& SlotForKey(std::vector<Slot>& slots, size_t usedSlots, uint64_t key, const Slot& blank,
                 size_t minSize) {
    if ((usedSlots + 1) * 2 > slots.size()) {
        std::vector<Slot> old(std::max(minSize, slots.size() * 2), blank);
        old.swap(slots);
        for (const Slot& s : old) {
            if (s.key != blank.key) slots[FindKeySlot(slots, s.key, blank.key)] = s;
        }
    }
    return slots[FindKeySlot(slots, key, blank.key)];
}
