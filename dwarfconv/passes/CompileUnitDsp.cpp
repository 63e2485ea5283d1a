/*
 * Maps the addresses held in a unit's DIEs to their relocated values, writing over the unit's
 * input bytes. The label, subprogram, unit and static variable passes share one run, which holds
 * the mapping data, and each change goes through storeInPlace. Four bytes replace four, so no DIE
 * moves. Values are found by input offset and read under the DIE's current abbreviation, so these
 * passes need DIEs whose attributes still match their input bytes.
 */
#include "passes/CompileUnit.h"

#include <algorithm>

#include "core/Endian.h"
#include "core/Leb128.h"
#include "dwarf/DwarfCodes.h"
#include "dwarf/Forms.h"

namespace dwc {

namespace {

// Writes a relocated value over the one at at, telling the run when it
// changes: the names kept are copied first where they lie in it.
void storeInPlace(uint8_t* at, uint32_t value, bool swap, const DspRelocation& run)
{
    // An unchanged value returns here, so neither callback hears of it.
    if (load32(at, swap) == value) return;
    run.keepNames.rewriting(at, 4);
    store32(at, value, swap);
    if (run.rewritten) run.rewritten(at, 4);
}

}  // namespace

// Turns a section offset into a place in the unit's bytes: for a unit at 0x100, a DIE at 0x120 and
// a value 5 bytes into it, byte 0x25. The DIE must come from the input, as an added one has no
// offset there.
uint8_t* CompileUnit::valueInPlace(const DieNode& node, const AttributeValue& at) const
{
    return const_cast<uint8_t*>(bytes_.data()) + (node.inputOffset - inputOffset_) + at.offset;
}

void CompileUnit::relocateLabels(DspRelocation& run)
{
    for (DieNode* label : listsHeld().labels) {
        bool external = false;
        if (!run.isDspFile) {
            const auto flag = label->findAttribute(dw::AT_external, swap_);
            const auto name = label->findAttribute(dw::AT_name, swap_);
            // A present flag has no byte of its own and means true.
            external = flag && name &&
                       (flag->form == dw::FORM_flag_present || (flag->size >= 1 && *valueInPlace(*label, *flag) == 1));
            // An inline name is kept without its terminating null, so a size of 5 gives 4
            // characters; a FORM_strp name is kept by its string offset.
            if (external) {
                const uint8_t* text = valueInPlace(*label, *name);
                if (name->form == dw::FORM_string)
                    run.keepNames.add({reinterpret_cast<const char*>(text), size_t(std::max(name->size - 1, 0))});
                else if (name->form == dw::FORM_strp && name->size == 4)
                    run.keepNames.addAt(load32(text, swap_));
            }
        }
        const auto low = label->findAttribute(dw::AT_low_pc, swap_);
        if (!low || low->form != dw::FORM_addr || low->size != 4) continue;
        uint8_t* value = valueInPlace(*label, *low);
        storeInPlace(value, mapDspAddress(run.dsp, load32(value, swap_), run.isDspFile || external, !external), swap_,
                     run);
    }
}

void CompileUnit::relocatePcs(DieNode& node, const DspRelocation& run)
{
    ByteCursor cursor(valueInPlace(node, AttributeValue{}), int32_t(node.bytes().size()), swap_);
    // The abbreviation code comes before the values and must be passed first.
    readUleb128(cursor);
    walkValuesWithBytes(cursor, node.effective(), [&](const AttributeValue& at) {
        // A high pc in a constant form is a length, not an address, and stays as it is.
        if ((at.name != dw::AT_low_pc && at.name != dw::AT_high_pc) || at.form != dw::FORM_addr || at.size != 4)
            return true;
        uint8_t* value = cursor.data() + at.offset;
        const uint32_t address = load32(value, swap_);
        storeInPlace(value,
                     at.name == dw::AT_low_pc ? mapDspAddress(run.dsp, address, run.isDspFile, true)
                                              : mapDspHighPc(run.dsp, address, run.isDspFile),
                     swap_, run);
        return true;
    });
}

void CompileUnit::relocateSubprograms(const DspRelocation& run)
{
    for (DieNode* subprogram : listsHeld().frameBases) relocatePcs(*subprogram, run);
}

void CompileUnit::relocateUnitDies(const DspRelocation& run)
{
    for (DieNode* unit : unitDies_) {
        relocatePcs(*unit, run);
        const auto ranges = unit->findAttribute(dw::AT_ranges, swap_);
        if (!ranges || (ranges->form != dw::FORM_data4 && ranges->form != dw::FORM_sec_offset) || ranges->size != 4)
            continue;
        uint8_t* value = valueInPlace(*unit, *ranges);
        storeInPlace(value, mapDspRangesOffset(load32(value, swap_), run.isDspFile, run.dspListOffsets), swap_, run);
    }
}

void CompileUnit::relocateStaticVariables(const DspRelocation& run)
{
    if (!run.isDspFile) return;
    for (const StaticVariable& variable : listsHeld().staticVariables) {
        const auto location = variable.node->findAttribute(dw::AT_location, swap_);
        // Six bytes are the block's length byte, an opcode and a four-byte address, which
        // therefore starts at byte 2.
        if (!location || location->form != dw::FORM_block1 || location->size != 6) continue;
        uint8_t* address = valueInPlace(*variable.node, *location) + 2;
        storeInPlace(address, mapDspStaticAddress(run.dsp, load32(address, swap_)), swap_, run);
    }
}

}  // namespace dwc
