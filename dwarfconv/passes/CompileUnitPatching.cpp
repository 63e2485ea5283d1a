#include "passes/CompileUnit.h"

#include <algorithm>

#include "core/Endian.h"
#include "core/Format.h"
#include "core/Leb128.h"
#include "dwarf/AttributePlan.h"
#include "dwarf/DwarfCodes.h"
#include "dwarf/Forms.h"
#include "passes/DwarfNeighbours.h"

namespace dwc {

namespace {

template <typename LookAt>
[[gnu::noinline]] const AttributePlan& makePlanOf(const AbbrevEntry& entry, PlansByIndex<AttributePlan>& plans,
                                                  LookAt&& lookAt)
{
    return plans.place(entry.index) = makeAttributePlan(entry, lookAt);
}

// The entry's plan for patching, made the first time a unit asks; a plan of
// another table's entry in its place gives way, but one of a declaration of
// many values is kept for the run.
template <typename LookAt>
const AttributePlan& planOf(const AbbrevEntry& entry, UnitContext& context, LookAt&& lookAt)
{
    if (const AttributePlan* placed = context.plans.at(entry.index); placed && placed->entry == &entry) return *placed;
    if (entry.lookup.get()) {
        const auto [kept, fresh] = context.indexedPlans.try_emplace(&entry);
        if (fresh) kept->second = makeAttributePlan(entry, lookAt);
        return kept->second;
    }
    return makePlanOf(entry, context.plans, lookAt);
}

// A ULEB128 rewritten in place in exactly size bytes; false when it needs
// more.
bool writeUlebInPlace(uint8_t* p, int32_t size, uint32_t value)
{
    for (int32_t i = 0; i < size; ++i) {
        p[i] = uint8_t(value & 0x7f) | (i + 1 < size ? 0x80 : 0);
        value >>= 7;
    }
    return value == 0;
}

}  // namespace

void CompileUnit::chainEnds(int32_t head, int64_t chainEnd, std::vector<int64_t>& ends) const
{
    // Each chain with where it ends, one after the other, however deep.
    std::vector<std::pair<int32_t, int64_t>> chains = {{head, chainEnd}};
    while (!chains.empty()) {
        const auto [first, firstEnd] = chains.back();
        chains.pop_back();
        for (int32_t index = first; index != DieNode::NONE; index = at(index)->nextSibling) {
            const DieNode& node = *at(index);
            // A subtree ends where the next one of its chain starts; the last
            // one where the chain does, before its null entry.
            const int64_t end = node.nextSibling != DieNode::NONE ? at(node.nextSibling)->newOffset : firstEnd;
            ends[size_t(index)] = end;
            if (node.effective().hasChildren() && node.hasChild()) chains.push_back({index + 1, end - 1});
        }
    }
}

bool CompileUnit::finishOffsets(std::vector<uint8_t>& out, const DieLookup& findDie, UnitContext& context) const
{
    if (newOffset_ < 0) return true;
    if (kept_) return finishKept(out, findDie, context);
    if (table_) {
        const int64_t tableOffset = table_->newOffset() >= 0 ? table_->newOffset() : int64_t(table_->inputOffset());
        if (uint32_t(tableOffset) != abbrevOffset_) store32(out.data() + newOffset_ + 6, uint32_t(tableOffset), swap_);
    }
    const UnitLayout& plan = *layout_;
    const auto patchLooksAt = [](uint32_t tag, const AttrSpec& spec) {
        return patchKind(spec.form, spec.name, tag).has_value();
    };
    // A changed DIE is walked whole under its new abbreviation, in its place
    // among the values of the DIEs that kept their bytes.
    const auto patchChanged = [&](const UnitEdit& edit) {
        const DieNode& node = nodes_[size_t(edit.node)];
        const AttributePlan& values = planOf(node.effective(), context, patchLooksAt);
        if (!values.looks()) return true;
        int64_t siblingEnd = -1;
        const auto subtree = std::lower_bound(subtrees_.begin(), subtrees_.end(), edit.at,
                                              [](const Subtree& s, uint32_t die) { return s.die < die; });
        if (subtree != subtrees_.end() && subtree->die == edit.at)
            siblingEnd = newOffset_ + plan.end(subtree->end, subtree->depth);
        return patchNode(node, newOffset_ + plan.start(edit.at), siblingEnd, values, out, findDie, context);
    };
    // When no DIE moved within the unit and no reference of a fixed size
    // leads out of it, such references keep their values.
    const bool moved = plan.moves() || outsideReferences_;
    const std::vector<UnitEdit>& edits = plan.edits();
    size_t edit = 0, subtree = 0;
    uint32_t changedEnd = 0;
    // Where the next edit starts: values before it are passed without a look.
    uint32_t nextEdit = edits.empty() ? UINT32_MAX : edits.front().at;
    UnitLayout::Forward places(plan);
    uint8_t* const unitOut = out.data() + newOffset_;
    const uint32_t length = inputLength();
    const PatchSite* const sites = context.sites.data();
    for (size_t index = sitesBegin_; index < sitesEnd_; ++index) {
        const PatchSite& site = sites[index];
        if (site.at >= nextEdit) {
            for (; edit < edits.size() && edits[edit].at <= site.at; ++edit) {
                if (edits[edit].kind != UnitEdit::REPLACE) continue;
                if (!patchChanged(edits[edit])) return false;
                changedEnd = edits[edit].end;
            }
            nextEdit = edit < edits.size() ? edits[edit].at : UINT32_MAX;
        }
        if (site.at < changedEnd) continue;
        const bool reference = site.kind == PatchKind::REFERENCE;
        if (!moved && reference && isFixedUnitReference(site.form)) continue;
        uint8_t* value = unitOut + places.start(site.at);
        // Most values are references of 4 bytes to DIEs of the unit, or to
        // where a DIE's subtree ends.
        if (site.form == dw::FORM_ref4 && reference) {
            if (const uint32_t target = load32(value, swap_); target < length) {
                if (isDieStart(target)) store32(value, plan.start(target), swap_);
                continue;
            }
        } else if (site.form == dw::FORM_ref4 && site.kind == PatchKind::SIBLING) {
            const Subtree& ended = subtreeOf(site.at, subtree);
            store32(value, plan.end(ended.end, ended.depth), swap_);
            continue;
        }
        if (!patchSite(site, value, out.data() + out.size(), subtree, findDie, context)) return false;
    }
    for (; edit < edits.size(); ++edit)
        if (edits[edit].kind == UnitEdit::REPLACE && !patchChanged(edits[edit])) return false;

    // The added DIEs, in the order they were made.
    if (listsHeld().copyEdits.empty()) return true;
    std::vector<int64_t> ends(nodes_.size(), -1);
    for (const UnitEdit& copies : edits)
        if (copies.kind == UnitEdit::COPIES) chainEnds(copies.node, at(copies.node)->newOffset + copies.length, ends);
    for (size_t index = readCount_; index < nodes_.size(); ++index) {
        const DieNode& node = nodes_[index];
        if (node.inputOffset >= 0) continue;
        const AttributePlan& values = planOf(node.effective(), context, patchLooksAt);
        if (values.looks() && !patchNode(node, node.newOffset, ends[index], values, out, findDie, context))
            return false;
    }
    return true;
}

template <typename DieOffset>
bool CompileUnit::patchValue(PatchKind kind, uint32_t form, uint8_t* value, int32_t size, int64_t siblingEnd,
                             const DieOffset& dieOffset, const DieLookup& findDie, UnitContext& context) const
{
    const auto fail = [&](const char* what) {
        context.error = formatText("Error, the %s of the DIE at 0x%x cannot follow its target\n", what,
                                   unsigned(dieOffset()));
        return false;
    };
    switch (kind) {
    case PatchKind::LANGUAGE:
        if (load16(value, swap_) == dw::LANG_maker) store16(value, dw::LANG_maker_converted, swap_);
        return true;
    case PatchKind::REF_ADDR:
        if (const auto moved = referencedDie(load32(value, swap_), findDie, context)) store32(value, *moved, swap_);
        return true;
    case PatchKind::REFERENCE:
    case PatchKind::SIBLING: {
        // Unit-relative references follow the DIEs that the rewrites grew,
        // shrank, added or left out.
        int64_t targetOffset = siblingEnd;
        if (kind == PatchKind::REFERENCE) {
            ByteCursor old(value, size, swap_);
            // An 8-byte reference is read by its low half; a unit is never
            // larger.
            const uint32_t relative = form == dw::FORM_ref_udata ? readUleb128(old)
                                      : form == dw::FORM_ref8    ? load32(value + (swap_ ? 4 : 0), swap_)
                                                                 : loadValue(value, size, swap_);
            const std::optional<uint32_t> target = findTarget(inputOffset_ + relative, findDie);
            targetOffset = target ? int64_t(*target) : -1;
        }
        if (targetOffset < 0) return true;
        const uint64_t relative = uint64_t(targetOffset - newOffset_);
        if (form == dw::FORM_ref_udata) {
            if (!writeUlebInPlace(value, size, uint32_t(relative))) return fail("reference");
        } else if (form == dw::FORM_ref8) {
            store32(value + (swap_ ? 4 : 0), uint32_t(relative), swap_);
            store32(value + (swap_ ? 0 : 4), 0, swap_);
        } else {
            if (size < 4 && relative >> (8 * size) != 0) return fail("reference");
            storeValue(value, size, uint32_t(relative), swap_);
        }
        return true;
    }
    case PatchKind::LOCATION_VIEWS:
        // Views that the lists did not keep (between the maker's lists,
        // which the maker's compilers never write) keep their value.
        if (locations_ && size == 4)
            if (const auto moved = locations_->newViewOffset(load32(value, swap_))) store32(value, *moved, swap_);
        return true;
    case PatchKind::LOCATION_LIST:
        // A list that .debug_loc does not hold is re-pointed to offset 0.
        if (locations_ && size == 4) store32(value, locations_->newListOffset(load32(value, swap_)), swap_);
        return true;
    case PatchKind::LINE_PROGRAM:
        followLineProgram(context.lines, lineProgram_, value, swap_);
        return true;
    }
    return true;
}

const CompileUnit::Subtree& CompileUnit::subtreeOf(uint32_t at, size_t& subtree) const
{
    // The value's DIE is the last one asked about that starts before it.
    const Subtree* const subtrees = subtrees_.data();
    const size_t count = subtrees_.size();
    while (subtree + 1 < count && subtrees[subtree + 1].die <= at) ++subtree;
    return subtrees[subtree];
}

bool CompileUnit::patchSite(const PatchSite& site, uint8_t* value, const uint8_t* end, size_t& subtree,
                            const DieLookup& findDie, UnitContext& context) const
{
    const UnitLayout& plan = *layout_;
    int32_t size = fixedFormSize(site.form);
    if (size < 0) {
        // A ULEB128 reference: as long as it was read.
        ByteCursor cursor(value, int32_t(end - value), swap_);
        readUleb128(cursor);
        size = cursor.position();
    }
    int64_t siblingEnd = -1;
    if (site.kind == PatchKind::SIBLING) {
        const Subtree& ended = subtreeOf(site.at, subtree);
        siblingEnd = newOffset_ + plan.end(ended.end, ended.depth);
    }
    return patchValue(site.kind, site.form, value, size, siblingEnd, [&] { return dieHolding(site.at); }, findDie,
                      context);
}

uint32_t CompileUnit::dieHolding(uint32_t at) const
{
    while (at > 0 && !isDieStart(at)) --at;
    return inputOffset_ + at;
}

bool CompileUnit::patchNode(const DieNode& node, int64_t place, int64_t siblingEnd, const AttributePlan& plan,
                            std::vector<uint8_t>& out, const DieLookup& findDie, UnitContext& context) const
{
    const AbbrevEntry& entry = node.effective();
    uint8_t* base = out.data() + place;
    ByteCursor cursor(base, int32_t(node.bytes().size()), swap_);
    readUleb128(cursor);
    const auto dieOffset = [&] { return node.inputOffset < 0 ? 0u : uint32_t(node.inputOffset); };
    bool sound = true;
    walkPlan(cursor, entry, plan, [&](const AttributeValue& attribute) {
        const std::optional<PatchKind> kind = patchKind(attribute.form, attribute.name, entry.tag);
        if (!kind) return true;
        return sound = patchValue(*kind, attribute.form, base + attribute.offset, attribute.size, siblingEnd,
                                  dieOffset, findDie, context);
    });
    return sound;
}

std::optional<uint32_t> CompileUnit::findTarget(uint32_t inputOffset, const DieLookup& findDie) const
{
    const uint32_t relative = inputOffset - inputOffset_;
    if (relative >= inputLength()) return findDie(inputOffset);
    if (!isDieStart(relative)) return std::nullopt;
    return uint32_t(newOffset_ + layout_->start(relative));
}

std::optional<uint32_t> CompileUnit::referencedDie(uint32_t inputOffset, const DieLookup& findDie,
                                                   const UnitContext& context)
{
    if (const std::optional<uint32_t> moved = findDie(inputOffset)) return moved;
    return context.keptDieOffset ? context.keptDieOffset(inputOffset) : std::nullopt;
}

bool CompileUnit::finishKept(std::vector<uint8_t>& out, const DieLookup& findDie, UnitContext& context) const
{
    uint8_t* base = out.data() + newOffset_;
    const KeptUnit& kept = *kept_;
    store32(base + kept.abbrev.at, kept.abbrev.followed(), swap_);
    for (const uint32_t at : kept.referencesAt) {
        const uint32_t target = load32(base + at, swap_);
        const std::optional<uint32_t> moved = referencedDie(target, findDie, context);
        if (!moved) {
            context.error = keptUnitRefusal(inputOffset_, version_,
                                            formatText("its DIE value at 0x%x refers to 0x%x, where no DIE begins",
                                                       unsigned(inputOffset_ + at), unsigned(target)));
            return false;
        }
        store32(base + at, *moved, swap_);
    }
    if (kept.stmtListAt) followLineProgram(context.lines, lineProgram_, base + *kept.stmtListAt, swap_);
    return true;
}

}  // namespace dwc
