#pragma once
// Whose each location list of .debug_loc is: the maker's compilers write
// their lists with 1-byte expression lengths (outside ORV and PYK) and
// registers of their own, other producers as DWARF says. A list is read in
// the form of the units that name it, so units of both kinds naming one
// list leave it without a form.
#include <cstdint>
#include <optional>
#include <vector>

namespace dwc {

struct ListReference {
    uint32_t list = 0;  // offset in .debug_loc
    uint32_t unit = 0;  // input offset in .debug_info of the naming unit
    bool maker = false;
};

struct ListOwner {
    uint32_t list = 0;
    bool maker = false;
};

struct ListOwnerConflict {
    uint32_t list = 0;
    uint32_t makerUnit = 0;
    uint32_t otherUnit = 0;
};

struct ListOwners {
    std::vector<ListOwner> lists;  // by offset, each once
    std::optional<ListOwnerConflict> conflict;  // the first list named by both kinds
};

ListOwners judgeListOwners(std::vector<ListReference> references);

}  // namespace dwc
