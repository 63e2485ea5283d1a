#pragma once

#include <cstdint>

// Secure and non-secure partitions of MCUs that have them: the lists built
// from the target's boundary registers and the checks made from them.
struct SecureAreaList {
    uint32_t valid = 0;
    uint32_t count = 0;
    uint32_t start[16] = {};
    uint32_t end[16] = {};
};

// The six boundary register values that the lists are computed from.
struct SecureBoundaries {
    uint32_t programFlash = 0;
    uint32_t dataFlash = 0;
    uint32_t ram0Low = 0;
    uint32_t ram0High = 0;
    uint32_t ram1Low = 0;
    uint32_t ram1High = 0;
};

// The lists for these boundaries and the kept MCU records (pure).
void BuildSecureLists(const SecureBoundaries& b, bool dualBankMode, SecureAreaList* secure,
                      SecureAreaList* nonSecure);
uint32_t ReadSecureNonSecureAreaInfo();
const SecureAreaList& GetMcuSecInfo();
const SecureAreaList& GetMcuNonSecInfo();

// 1 when the list covers start .. end, walking on from entry to entry.
uint32_t ChkIncludeArea(uint32_t start, uint32_t end, const uint32_t* starts, const uint32_t* ends, uint32_t count);
uint32_t ChkInvalidAreaForNonSecure(uint32_t start, uint32_t end, uint32_t* invalid);
uint32_t ChkSecureArea(uint32_t start, uint32_t end, uint32_t* refused);
// 0, or the secure-area code when the access level may not read or write
// the part.
uint32_t RefuseSecurePart(uint32_t first, uint32_t last);
