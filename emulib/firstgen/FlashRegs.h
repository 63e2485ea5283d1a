#pragma once

#include <cstdint>
#include <vector>

// The flash control registers of the first version's flash kinds: which
// registers a flash write saves, in the order they are read, and the
// entries of the one multi-area write that puts them back, keys included.
namespace firstgen::flashregs {

enum class Group { ORVA1, ORVB2, ORVC4 };

struct Register {
    uint32_t address;
    uint8_t size;  // access size: 0 byte, 1 word, 2 long word
};
struct Entry {
    uint32_t address;
    uint8_t size;
    uint32_t value;
};

// The group of a flash kind (1 ORVA1, 2 and 5 ORVB2, 3 ORVC4); false for
// the generic kind 0 and unknown kinds.
bool GroupOfKind(uint32_t flashKind, Group* group);
std::vector<Register> SavedRegisters(Group group, uint32_t flashKind);
// `saved` holds one value per register of SavedRegisters, in that order.
std::vector<Entry> RestoreEntries(Group group, uint32_t flashKind, const std::vector<uint32_t>& saved);

}  // namespace firstgen::flashregs
