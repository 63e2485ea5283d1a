#pragma once

#include <array>
#include <vector>

#include "api/core/AddressRange.h"
#include "api/core/Types.h"

class HexBuffer;
class MemoryInfo;

// The planning decisions of the trust-zone and protect-zone engines, free of
// any device exchange: which memory the boundaries let the tool reach, and
// which steps one combined procedure runs in which order.
namespace TzPlan {

enum class Engine : u8 { LYXTZ, LYXTZ_B, ORVPZ };

// What the plan needs to know of the connected device.
struct Device {
    Engine engine;
    const MemoryInfo* memory;
    u32 protocolCode;
    bool trustZone;                 // boundaries, lifecycle state and keys apply
    std::array<u16, 5> boundary;    // kilobytes
};

struct Step {
    enum Kind : u8 {
        WRITE_OPTION,
        VERIFY_OPTION,
        INITIALIZE,
        ERASE,
        WRITE,
        READ_VERIFY,
        WRITE_USER_KEY,
        VERIFY_USER_KEY,
        ENCRYPTED_WRITE,
        DEVICE_CHECKSUM,
        IMAGE_CHECKSUM,
        WRITE_STATE,
        VERIFY_STATE
    };
    Kind kind;
    AddressRange range;           // memory steps
    std::vector<u32> optionTypes;  // option steps
    u32 mode = 0;                 // option steps
};

struct Request {
    u32 mask;
    const HexBuffer* image;
    AddressRange working;  // from WorkingRange
    u32 checksumKind;
    u32 option;
};

// The protocol codes whose devices have boundaries, lifecycle state and keys.
bool IsTrustZoneCode(u32 protocolCode);

// The part of each piece the device's boundaries let the tool reach; pieces
// outside the filtered areas pass unchanged.
AddressRange RemoveInaccessible(const Device& device, const AddressRange& ranges);

// The range a procedure works on, or the refusal (recorded) of a range that
// leaves its area.
u32 WorkingRange(const MemoryInfo& memory, const AddressRange& ranges, u32 option, AddressRange* working);

// The option steps that run, on their own, before the rest is planned.
std::vector<Step> FirstPhase(const Device& device, const Request& request);

// The remaining steps in order, and whether the checksum report closes the run.
struct MainPhase {
    std::vector<Step> steps;
    bool outputChecksum = false;
};
MainPhase Main(const Device& device, const Request& request);

}  // namespace TzPlan
