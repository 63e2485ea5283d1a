#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/core/Types.h"

// Thrown by the option text conversions for a value they cannot convert;
// the image-file code turns it into a result code.
class invalid_format : public std::runtime_error {
public:
    invalid_format() : std::runtime_error("") {}
};

struct ProtectionName {
    u32 bit;
    const char* name;
};

struct FlagName {
    u32 type;
    u32 bit;
    const char* name;
};

struct DLMStateName {
    u32 value;
    const char* name;
};

// Bits of the protection word (type 32); this order is the order of the
// names in image files.
inline constexpr std::array<ProtectionName, 12> kProtectionName = {{
    {0x1, "E"},
    {0x2, "W"},
    {0x4, "R"},
    {0x8, "ID"},
    {0x10000000, "SPD"},
    {0x10, "B"},
    {0x100, "T"},
    {0x20, "CE"},
    {0x10000, "ISE"},
    {0x100000, "LB"},
    {0x200000, "AL2"},
    {0x400000, "AL1"},
}};

// Bits of the flag words, by option type.
inline constexpr std::array<FlagName, 14> kFlagName = {{
    {17, 0x2, "INV"},
    {17, 0x1, "PR"},
    {513, 0x1, "PR"},
    {529, 0x1, "PR"},
    {577, 0x1, "PR"},
    {769, 0x1, "PR"},
    {1280, 0x1, "CPU1"},
    {1280, 0x2, "NOSECEX"},
    {1104, 0x1, "OTP"},
    {1072, 0x1, "OTP"},
    {1040, 0x1, "OTP"},
    {816, 0x4, "MODE2"},
    {593, 0x1, "WPON"},
    {593, 0x2, "WPOFF"},
}};

// Device lifecycle states (type 112). RMA_ACK precedes RMA_REQ, and the OEM
// protection levels count down.
inline constexpr std::array<DLMStateName, 13> kDLMStateName = {{
    {0, "BLANK"},
    {1, "CM"},
    {2, "SSD"},
    {3, "NSECSD"},
    {4, "DPL"},
    {5, "LCK_DBG"},
    {6, "LCK_BOOT"},
    {8, "RMA_ACK"},
    {7, "RMA_REQ"},
    {9, "RMA_RET"},
    {20, "OEM_PL0"},
    {19, "OEM_PL1"},
    {18, "OEM_PL2"},
}};

// The names of the set bits of a one-word flag option, joined with ",".
// An empty list gives an empty text.
std::string FlagsToString(u32 type, const std::vector<u32>& words);
// The word of comma-separated flag names (exact, case included).
void StringToFlags(u32 type, const std::string& text, std::vector<u32>& words);

// A key of the lifecycle key types as "<byte count>,<Base64>"; empty for no
// bytes.
std::string MakeDLMKeyString(const std::vector<u8>& bytes);
// The bytes of such a text; the count must match the decoded bytes.
void MakeDLMKeyOptionData(const std::string& text, std::vector<u8>& bytes);
