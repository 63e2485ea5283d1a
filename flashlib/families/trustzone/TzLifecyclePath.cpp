/*
 * Looks up, for a pair of lifecycle states, the ready-made chain of steps that leads from one to
 * the other. Two constant tables hold one row per supported pair; Find picks the table by group
 * and copies the matching row's steps to the caller. Nothing is joined up from several rows, so a
 * longer route exists only where a row spells it out, and a new pair needs a row of its own.
 */
#include "families/trustzone/TzLifecyclePath.h"

#include "families/trustzone/LifecycleCodes.h"

namespace TzLifecyclePath {

namespace {

struct Row {
    u8 current;
    u8 requested;
    std::vector<Step> steps;
};

constexpr Step T(u8 state) { return {StepKind::TRANSITION, state}; }
constexpr Step A(u8 state) { return {StepKind::AUTHENTICATED_TRANSITION, state}; }
constexpr Step L(u8 level) { return {StepKind::RAISE_LEVEL, level}; }
constexpr Step P(u8 level) { return {StepKind::PROTECTION_LEVEL, level}; }
constexpr Step PChecked(u8 level) { return {StepKind::PROTECTION_LEVEL_CHECKED, level}; }

const std::vector<Row>& Lyx3()
{
    // Built on the first call and shared by later ones, so the reference returned stays valid for
    // the rest of the program.
    static const std::vector<Row> rows = {
        {DLM_CM, DLM_BLANK, {A(DLM_BLANK)}},
        {DLM_CM, DLM_SSD, {T(DLM_SSD)}},
        {DLM_CM, DLM_NSECSD, {T(DLM_SSD), T(DLM_NSECSD)}},
        {DLM_CM, DLM_DPL, {T(DLM_SSD), T(DLM_NSECSD), T(DLM_DPL)}},
        {DLM_CM, DLM_LCK_DBG, {T(DLM_SSD), T(DLM_LCK_DBG)}},
        {DLM_CM, DLM_LCK_BOOT, {T(DLM_SSD), T(DLM_LCK_DBG), T(DLM_LCK_BOOT)}},
        {DLM_SSD, DLM_NSECSD, {T(DLM_NSECSD)}},
        {DLM_SSD, DLM_DPL, {T(DLM_NSECSD), T(DLM_DPL)}},
        {DLM_SSD, DLM_LCK_DBG, {T(DLM_LCK_DBG)}},
        {DLM_SSD, DLM_LCK_BOOT, {T(DLM_LCK_DBG), T(DLM_LCK_BOOT)}},
        {DLM_SSD, DLM_RMA_REQ, {A(DLM_RMA_REQ)}},
        {DLM_NSECSD, DLM_SSD, {A(DLM_SSD)}},
        {DLM_NSECSD, DLM_DPL, {T(DLM_DPL)}},
        {DLM_NSECSD, DLM_LCK_DBG, {T(DLM_LCK_DBG)}},
        {DLM_NSECSD, DLM_LCK_BOOT, {T(DLM_LCK_DBG), T(DLM_LCK_BOOT)}},
        {DLM_DPL, DLM_NSECSD, {A(DLM_NSECSD)}},
        {DLM_DPL, DLM_LCK_DBG, {T(DLM_LCK_DBG)}},
        {DLM_DPL, DLM_LCK_BOOT, {T(DLM_LCK_DBG), T(DLM_LCK_BOOT)}},
        {DLM_DPL, DLM_RMA_REQ, {A(DLM_RMA_REQ)}},
        {DLM_LCK_DBG, DLM_LCK_BOOT, {T(DLM_LCK_BOOT)}},
        {DLM_RMA_REQ, DLM_RMA_ACK, {A(DLM_RMA_ACK)}},
        {DLM_RMA_ACK, DLM_RMA_RET, {T(DLM_RMA_RET)}},
    };
    return rows;
}

// An OEM_PL state is never the target of a transition: the chain goes to DLM_DPL and then sets a
// level. CM to OEM_PL1 is T(DLM_DPL), P(LEVEL_1), while CM to OEM_PL2 stops after T(DLM_DPL).
// Going up, as from OEM_PL0 to OEM_PL1, needs the L step before the P step; going down takes a
// single PChecked.
const std::vector<Row>& Lyx5()
{
    static const std::vector<Row> rows = {
        {DLM_BLANK, DLM_CM, {T(DLM_CM)}},
        {DLM_CM, DLM_BLANK, {A(DLM_BLANK)}},
        {DLM_CM, DLM_OEM_PL2, {T(DLM_DPL)}},
        {DLM_CM, DLM_OEM_PL1, {T(DLM_DPL), P(LEVEL_1)}},
        {DLM_CM, DLM_OEM_PL0, {T(DLM_DPL), P(LEVEL_0)}},
        {DLM_RMA_REQ, DLM_RMA_ACK, {A(DLM_RMA_ACK)}},
        {DLM_RMA_ACK, DLM_RMA_RET, {T(DLM_RMA_RET)}},
        {DLM_OEM_PL2, DLM_LCK_BOOT, {T(DLM_LCK_BOOT)}},
        {DLM_OEM_PL2, DLM_RMA_REQ, {A(DLM_RMA_REQ)}},
        {DLM_OEM_PL2, DLM_OEM_PL1, {PChecked(LEVEL_1)}},
        {DLM_OEM_PL2, DLM_OEM_PL0, {PChecked(LEVEL_0)}},
        {DLM_OEM_PL1, DLM_LCK_BOOT, {T(DLM_LCK_BOOT)}},
        {DLM_OEM_PL1, DLM_RMA_REQ, {A(DLM_RMA_REQ)}},
        {DLM_OEM_PL1, DLM_OEM_PL2, {L(LEVEL_2), P(LEVEL_2)}},
        {DLM_OEM_PL1, DLM_OEM_PL0, {PChecked(LEVEL_0)}},
        {DLM_OEM_PL0, DLM_LCK_BOOT, {T(DLM_LCK_BOOT)}},
        {DLM_OEM_PL0, DLM_RMA_REQ, {A(DLM_RMA_REQ)}},
        {DLM_OEM_PL0, DLM_OEM_PL2, {L(LEVEL_2), P(LEVEL_2)}},
        {DLM_OEM_PL0, DLM_OEM_PL1, {L(LEVEL_1), P(LEVEL_1)}},
    };
    return rows;
}

}  // namespace

bool Find(Group group, u8 current, u8 requested, std::vector<Step>& steps)
{
    for (const Row& row : group == Group::LYX3 ? Lyx3() : Lyx5()) {
        // No row leads from a state to itself, so equal states also end in false.
        if (row.current != current || row.requested != requested) continue;
        // Written on a match only; after false the caller's vector keeps its old content.
        steps = row.steps;
        return true;
    }
    return false;
}

}  // namespace TzLifecyclePath
