#include "passes/ReadPlan.h"

#include "dwarf/Forms.h"

namespace dwc {

namespace {

// The values that reading looks at for the rewrites; DIEs of abbreviations
// with none are only passed over. Base types are read whole for their names.
bool readLooksAt(uint32_t tag, const AttrSpec& spec)
{
    const uint32_t name = spec.name, form = spec.form;
    // A value without bytes holds nothing to read, and passes in a run.
    if (fixedFormSize(form) == 0) return false;
    const bool listOffset = form == dw::FORM_data4 || form == dw::FORM_sec_offset;
    return (name == dw::AT_location && form == dw::FORM_block1) || tag == dw::TAG_base_type ||
           isFixedUnitReference(form) ||
           (listOffset && (isLocationListAttribute(name) || (tag == dw::TAG_compile_unit && name == dw::AT_stmt_list))) ||
           ((tag == dw::TAG_lexical_block || tag == dw::TAG_subprogram) &&
            (name == dw::AT_low_pc || name == dw::AT_high_pc) && form == dw::FORM_addr);
}

}  // namespace

std::optional<PatchKind> patchKind(uint32_t form, uint32_t name, uint32_t tag)
{
    const bool offset4 = form == dw::FORM_data4 || form == dw::FORM_sec_offset;
    if (isUnitReferenceForm(form)) return name == dw::AT_sibling ? PatchKind::SIBLING : PatchKind::REFERENCE;
    if (form == dw::FORM_ref_addr) return PatchKind::REF_ADDR;
    if (name == dw::AT_language && form == dw::FORM_data2) return PatchKind::LANGUAGE;
    if (name == dw::AT_GNU_locviews && offset4) return PatchKind::LOCATION_VIEWS;
    if (isLocationListAttribute(name) && offset4) return PatchKind::LOCATION_LIST;
    if (name == dw::AT_stmt_list && offset4 && tag == dw::TAG_compile_unit)
        return PatchKind::LINE_PROGRAM;
    return std::nullopt;
}

uint8_t readingMark(uint32_t tag, const AttrSpec& spec)
{
    const std::optional<PatchKind> kind = patchKind(spec.form, spec.name, tag);
    return uint8_t((kind ? uint8_t(*kind) + 1 : 0) |
                   (isFixedUnitReference(spec.form) ? ReadStep::MARK_FIXED_REFERENCE : 0) |
                   (readLooksAt(tag, spec) ? ReadStep::MARK_READ : 0));
}

void makeReadingPlan(const AbbrevEntry& entry, ReadPlan& plan)
{
    plan.entry = &entry;
    plan.steps.clear();
    plan.steps.reserve(entry.specs.size());
    for (size_t i = 0; i < entry.specs.size(); ++i) {
        const AttrSpec& spec = entry.specs[i];
        const uint8_t mark = readingMark(entry.tag, spec);
        const int32_t fixed = fixedFormSize(spec.form);
        if (fixed < 0) {
            // An indirect form is looked at, so that its mark is made once
            // the form is known.
            const bool look = mark != 0 || spec.form == dw::FORM_indirect;
            plan.steps.push_back({-1, uint32_t(i), 1, -1, uint32_t(i), -1, spec.form, mark, look});
            continue;
        }
        // Fixed-size values join the run before them while it looks at no
        // more than one.
        ReadStep* run = plan.steps.empty() || plan.steps.back().runSize < 0 ? nullptr : &plan.steps.back();
        if (!run || (mark != 0 && run->lookAt >= 0)) {
            plan.steps.push_back({0, uint32_t(i), 0, -1, 0, 0, 0, 0, false});
            run = &plan.steps.back();
        }
        if (mark != 0) {
            run->lookAt = run->runSize;
            run->lookIndex = uint32_t(i);
            run->lookSize = fixed;
            run->form = spec.form;
            run->mark = mark;
        }
        run->runSize += fixed;
        ++run->count;
    }
    const uint32_t tag = entry.tag;
    using P = ReadPlan;
    plan.note = uint8_t((tag == dw::TAG_pointer_type && !entry.has(dw::AT_byte_size) ? P::NOTE_UNSIZED_POINTER : 0) |
                        (tag == dw::TAG_subprogram && entry.has(dw::AT_frame_base) ? P::NOTE_FRAME_BASE : 0) |
                        (tag == dw::TAG_compile_unit ? P::NOTE_UNIT_DIE : 0) |
                        (tag == dw::TAG_label && entry.has(dw::AT_low_pc) ? P::NOTE_LABEL : 0) |
                        (tag == dw::TAG_variable && !entry.has(dw::AT_name) ? P::NOTE_NAMELESS_VARIABLE : 0) |
                        (tag == dw::TAG_lexical_block ? P::NOTE_LEXICAL_BLOCK : 0));
    // Values without bytes join the runs: a declaration of many of them
    // keeps no room for a step each.
    if (plan.steps.capacity() > 2 * plan.steps.size() + 16) plan.steps.shrink_to_fit();
}

}  // namespace dwc
