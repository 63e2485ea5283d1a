#pragma once
// An abbreviation's values as steps for a pass that looks at only some of
// them: runs of fixed-size values it passes over are one move of the cursor,
// the values it looks at are visited as walkAttributes would.
#include <cstdint>
#include <vector>

#include "dwarf/Forms.h"

namespace dwc {

struct AttributePlan {
    struct Step {
        uint32_t first = 0;  // index of the step's first value in the specifications
        uint32_t count = 0;  // values of a run passed over; 0 for one value walked
        int32_t runSize = 0;  // bytes of the run, or of the one value when its form has a fixed size, else -1
        bool look = false;    // the value is visited
        uint32_t form = 0;    // of the one value
    };
    std::vector<Step> steps;
    size_t lookEnd = 0;  // steps after this one look at nothing
    const AbbrevEntry* entry = nullptr;  // the declaration it was made for
    bool looks() const { return lookEnd > 0; }
};

// The plan of entry for a pass that looks at the values lookAt(tag, spec)
// holds for. An indirect form is looked at, so that the pass decides.
template <typename LookAt>
AttributePlan makeAttributePlan(const AbbrevEntry& entry, LookAt&& lookAt)
{
    AttributePlan plan;
    plan.entry = &entry;
    for (size_t i = 0; i < entry.specs.size(); ++i) {
        const AttrSpec& spec = entry.specs[i];
        const bool look = spec.form == dw::FORM_indirect || lookAt(entry.tag, spec);
        const int32_t fixed = fixedFormSize(spec.form);
        if (!look && fixed >= 0 && !plan.steps.empty() && plan.steps.back().count > 0) {
            ++plan.steps.back().count;
            plan.steps.back().runSize += fixed;
        } else if (!look && fixed >= 0) {
            plan.steps.push_back({uint32_t(i), 1, fixed, false});
        } else {
            const int32_t size = spec.form == dw::FORM_indirect ? -1 : fixed;
            plan.steps.push_back({uint32_t(i), 0, size, look, spec.form});
        }
        if (look) plan.lookEnd = plan.steps.size();
    }
    return plan;
}

// Moves the cursor over the one value of a step and says where it lay;
// false when it runs past.
inline bool passValue(ByteCursor& cursor, const AttributePlan::Step& step, const AttrSpec* specs, AttributeValue& value)
{
    const uint32_t name = specs[step.first].name;
    if (step.runSize >= 0) {
        value = {cursor.position(), step.runSize, step.form, name, step.first};
        return cursor.skip(step.runSize);
    }
    uint32_t form = step.form;
    if (form == dw::FORM_indirect) form = readUleb128(cursor);
    const int32_t at = cursor.position();
    const int32_t fixed = fixedFormSize(form);
    const bool whole = fixed >= 0                   ? cursor.skip(fixed)
                       : form == dw::FORM_string ? skipString(cursor)
                                                 : skipFormValue(cursor, form);
    value = {at, cursor.position() - at, form, name, step.first};
    return whole;
}

// Moves the cursor over the values of entry that the plan passes over and
// visits those it looks at, stopping where walkAttributes would: at a value
// that runs past, or when visit returns false. The cursor's position after
// a stop is not walkAttributes'.
template <typename Visit>
void walkPlan(ByteCursor& cursor, const AbbrevEntry& entry, const AttributePlan& plan, Visit&& visit)
{
    const AttrSpec* specs = entry.specs.data();
    for (size_t k = 0; k < plan.lookEnd; ++k) {
        const AttributePlan::Step& step = plan.steps[k];
        if (step.count > 0) {
            if (!cursor.skip(step.runSize)) return;
            continue;
        }
        AttributeValue value;
        if (!passValue(cursor, step, specs, value) || (step.look && !visit(value))) return;
    }
}

}  // namespace dwc
