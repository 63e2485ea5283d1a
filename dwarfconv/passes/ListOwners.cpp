/*
 * Decides for each location list whether the maker's units name it, by sorting the references and
 * judging each run of equal offsets; the result is in ascending offset order with one entry per
 * list.
 */
#include "passes/ListOwners.h"

#include <algorithm>

namespace dwc {

ListOwners judgeListOwners(std::vector<ListReference> references)
{
    std::stable_sort(references.begin(), references.end(),
                     [](const ListReference& a, const ListReference& b) { return a.list < b.list; });
    ListOwners owners;
    for (size_t i = 0; i < references.size();) {
        const ListReference& first = references[i];
        const ListReference* maker = nullptr;
        const ListReference* other = nullptr;
        for (; i < references.size() && references[i].list == first.list; ++i) {
            const ListReference& reference = references[i];
            if (reference.maker && !maker) maker = &reference;
            if (!reference.maker && !other) other = &reference;
        }
        // Only the conflict at the lowest list offset is reported; the stable sort makes it name
        // the first unit of each kind.
        if (maker && other && !owners.conflict)
            owners.conflict = ListOwnerConflict{first.list, maker->unit, other->unit};
        owners.lists.push_back({first.list, maker != nullptr});
    }
    return owners;
}

}  // namespace dwc
