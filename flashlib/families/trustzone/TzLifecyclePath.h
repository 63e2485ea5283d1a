#pragma once

#include <vector>

#include "api/core/Types.h"

// The chains of single steps that take a device from one lifecycle state to
// another. Any pair of states without a chain is refused.
namespace TzLifecyclePath {

enum class Group : u8 {
    LYX3,  // plain states, DPL reached through SSD and NSECSD
    LYX5   // DPL told apart by the protection level
};

enum class StepKind : u8 {
    TRANSITION,                // plain transition to a state
    AUTHENTICATED_TRANSITION,  // transition after challenge and response
    RAISE_LEVEL,               // raise of the authentication level, when needed
    PROTECTION_LEVEL,          // change of the protection level
    PROTECTION_LEVEL_CHECKED   // the same, where a family first checks for an OEM root key
};

struct Step {
    StepKind kind;
    u8 value;  // state or level
    bool operator==(const Step&) const = default;
};

// The steps from `current` to `requested`; false when the pair has no chain.
bool Find(Group group, u8 current, u8 requested, std::vector<Step>& steps);

}  // namespace TzLifecyclePath
