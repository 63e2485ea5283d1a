#include "passes/CompileUnit.h"

#include <algorithm>

#include "core/Endian.h"
#include "core/Format.h"
#include "core/Leb128.h"
#include "dwarf/AttributePlan.h"
#include "dwarf/DwarfCodes.h"
#include "dwarf/Forms.h"
#include "dwarf/LocationExpr.h"
#include "passes/DebugAbbrevSection.h"
#include "passes/DebugRangesSection.h"
#include "passes/DwarfNeighbours.h"

namespace dwc {

namespace {

constexpr uint32_t HEADER_SIZE = 11;
// Deeper nesting than any compiler writes: such a tree is refused rather
// than walked by recursion.
constexpr int MAX_DEPTH = 512;

bool isLocationListAttribute(uint32_t name)
{
    return name == dw::AT_location || name == dw::AT_return_addr || name == dw::AT_frame_base;
}

[[gnu::always_inline]] inline uint32_t readValue(const uint8_t* p, int32_t size, bool swap)
{
    switch (size) {
    case 1: return p[0];
    case 2: return load16(p, swap);
    case 4: return load32(p, swap);
    default: return 0;
    }
}

void writeValue(uint8_t* p, int32_t size, uint32_t value, bool swap)
{
    switch (size) {
    case 1: p[0] = uint8_t(value); break;
    case 2: store16(p, uint16_t(value), swap); break;
    case 4: store32(p, value, swap); break;
    default: break;
    }
}

// Whether readAttributes looks at a value: most values are passed over by
// their form and name alone, before the rules below are tried one by one.
bool mayBeRead(uint32_t form, uint32_t name, uint32_t tag, bool sizeOfDouble)
{
    switch (form) {
    case dw::FORM_block1: return name == dw::AT_location;
    case dw::FORM_data4:
    case dw::FORM_sec_offset: return isLocationListAttribute(name) || name == dw::AT_stmt_list;
    case dw::FORM_string: return tag == dw::TAG_base_type;
    case dw::FORM_data1: return sizeOfDouble;
    case dw::FORM_addr: return name == dw::AT_low_pc || name == dw::AT_high_pc;
    default: return false;
    }
}

bool isFixedUnitReference(uint32_t form)
{
    return form == dw::FORM_ref1 || form == dw::FORM_ref2 || form == dw::FORM_ref4;
}

// The values that readAttributes acts on; DIEs of abbreviations with none
// are only passed over. Base types are read whole for their names.
bool readLooksAt(uint32_t tag, const AttrSpec& spec)
{
    const uint32_t name = spec.name, form = spec.form;
    const bool listOffset = form == dw::FORM_data4 || form == dw::FORM_sec_offset;
    return (name == dw::AT_location && form == dw::FORM_block1) || tag == dw::TAG_base_type ||
           isFixedUnitReference(form) ||
           (listOffset && (isLocationListAttribute(name) || (tag == dw::TAG_compile_unit && name == dw::AT_stmt_list))) ||
           ((tag == dw::TAG_lexical_block || tag == dw::TAG_subprogram) &&
            (name == dw::AT_low_pc || name == dw::AT_high_pc) && form == dw::FORM_addr);
}

template <typename LookAt>
[[gnu::noinline]] const AttributePlan& makePlanOf(const AbbrevEntry& entry, std::vector<AttributePlan>& plans,
                                                  LookAt&& lookAt)
{
    if (entry.index >= plans.size()) plans.resize(size_t(entry.index) + 1);
    return plans[entry.index] = makeAttributePlan(entry, lookAt);
}

// The entry's plan for a pass, made the first time the unit asks.
template <typename LookAt>
const AttributePlan& planOf(const AbbrevEntry& entry, std::vector<AttributePlan>& plans, LookAt&& lookAt)
{
    if (entry.index < plans.size() && plans[entry.index].built) return plans[entry.index];
    return makePlanOf(entry, plans, lookAt);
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

uint8_t CompileUnit::readingMark(uint32_t tag, const AttrSpec& spec)
{
    const std::optional<PatchKind> kind = patchKind(spec.form, spec.name, tag);
    return uint8_t((kind ? uint8_t(*kind) + 1 : 0) | (isFixedUnitReference(spec.form) ? MARK_FIXED_REFERENCE : 0) |
                   (readLooksAt(tag, spec) ? MARK_READ : 0));
}

const ReadPlan& CompileUnit::readingPlan(const AbbrevEntry& entry, std::vector<ReadPlan>& plans)
{
    if (entry.index >= plans.size()) plans.resize(size_t(entry.index) + 1);
    // A plan of an earlier unit's table gives its room to this one.
    ReadPlan& plan = plans[entry.index];
    plan.entry = &entry;
    plan.steps.clear();
    plan.built = true;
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
    plan.note = uint8_t((tag == dw::TAG_pointer_type && !entry.has(dw::AT_byte_size) ? NOTE_UNSIZED_POINTER : 0) |
                        (tag == dw::TAG_subprogram && entry.has(dw::AT_frame_base) ? NOTE_FRAME_BASE : 0) |
                        (tag == dw::TAG_compile_unit ? NOTE_UNIT_DIE : 0) |
                        (tag == dw::TAG_label && entry.has(dw::AT_low_pc) ? NOTE_LABEL : 0) |
                        (tag == dw::TAG_variable && !entry.has(dw::AT_name) ? NOTE_NAMELESS_VARIABLE : 0) |
                        (tag == dw::TAG_lexical_block ? NOTE_LEXICAL_BLOCK : 0));
    return plan;
}

CompileUnit::CompileUnit(std::span<const uint8_t> bytes, uint32_t inputOffset) : bytes_(bytes), inputOffset_(inputOffset)
{
}

// A chain of DIEs being read: the root's, or a DIE's children.
struct CompileUnit::OpenChain {
    enum Kind : uint8_t {
        ROOT,     // the root's: its end is not written, what follows the root is a chain of its own
        WRITTEN,  // its null entry is written
        DROPPED,  // the children of a left-out block: their chain's end is not written
    };
    int32_t owner;  // in subtrees_, of the DIE whose subtree ends with the chain, or -1
    int32_t last;   // in subtrees_, of the chain's last DIE, whose subtree ends where the next entry starts, or -1
    uint32_t low;   // the addresses of the block or function the chain lies in
    uint32_t high;
    uint16_t depth;
    Kind kind;
};

[[gnu::always_inline]] inline void CompileUnit::readDie(ByteCursor& cursor, uint32_t start, const AbbrevEntry& entry,
                                 const ReadPlan& plan, UnitContext& context, ReadFindings& found,
                                 int32_t& subtree, uint16_t depth)
{
    // Every value to the DIE's end, runs of fixed-size values in one move,
    // each value that reading or patching looks at noted on the spot: every
    // DIE of the image comes here.
    const AttrSpec* specs = entry.specs.data();
    int expectedDouble = 0;
    const auto look = [&](int32_t at, int32_t size, uint32_t form, uint32_t name, uint8_t mark)
                          __attribute__((always_inline)) {
        if (const uint8_t kind = mark & MARK_KIND) {
            if (PatchKind(kind - 1) == PatchKind::SIBLING && subtree < 0) subtree = addSubtree(start, depth);
            context.sites.push_back({uint32_t(at), uint8_t(form), PatchKind(kind - 1)});
        }
        if (mark & MARK_FIXED_REFERENCE) {
            const uint8_t* value = bytes_.data() + at;
            if ((size == 4 ? load32(value, swap_) : readValue(value, size, swap_)) >= inputLength())
                outsideReferences_ = true;
        } else if (mark & MARK_READ) {
            noteValue(AttributeValue{at, size, form, name, 0}, entry.tag, found, expectedDouble, context);
        }
    };
    for (const ReadStep& step : plan.steps) {
        const int32_t at = cursor.position();
        if (step.runSize >= 0) {
            if (!cursor.skip(step.runSize)) {
                // Value by value up to the one that runs past.
                for (uint32_t i = step.first; i < step.first + step.count; ++i) {
                    const int32_t valueAt = cursor.position();
                    if (!cursor.skip(fixedFormSize(specs[i].form))) return;
                    if (i == step.lookIndex && step.lookAt >= 0)
                        look(valueAt, step.lookSize, step.form, specs[i].name, step.mark);
                }
                return;
            }
            if (step.lookAt >= 0)
                look(at + step.lookAt, step.lookSize, step.form, specs[step.lookIndex].name, step.mark);
            continue;
        }
        if (!step.look && step.form == dw::FORM_string) {
            if (!skipString(cursor)) return;
            continue;
        }
        AttributeValue value;
        uint32_t form = step.form;
        if (form == dw::FORM_indirect) form = readUleb128(cursor);
        value.offset = cursor.position();
        const int32_t fixed = fixedFormSize(form);
        const bool whole = fixed >= 0 ? cursor.skip(fixed) : form == dw::FORM_string ? skipString(cursor) : skipFormValue(cursor, form);
        if (!whole) return;
        if (!step.look) continue;
        value = {value.offset, cursor.position() - value.offset, form, specs[step.first].name, step.first};
        // An indirect form is marked once it is known.
        const uint8_t mark = step.form == dw::FORM_indirect ? readingMark(entry.tag, {value.name, value.form}) : step.mark;
        look(value.offset, value.size, value.form, value.name, mark);
    }
}

bool CompileUnit::parse(UnitContext& context)
{
    swap_ = context.swap;
    locations_ = context.locations;
    ByteCursor cursor(const_cast<uint8_t*>(bytes_.data()), int32_t(bytes_.size()), swap_);
    cursor.read32();
    version_ = cursor.read16();
    // Fewer bytes than a header hold no unit of any version: nothing to read.
    if (bytes_.size() < HEADER_SIZE) return true;
    if (!dw::isRewrittenVersion(version_)) return parseKept(context);
    abbrevOffset_ = cursor.read32();
    addressSize_ = cursor.read8();
    table_ = context.abbrev->tableAt(abbrevOffset_);

    for (ReadPlan& plan : context.readPlans) plan.built = false;
    if (table_ && context.readPlans.size() < table_->size()) context.readPlans.resize(table_->size());
    ReadPlan* plans = context.readPlans.data();
    size_t planCount = context.readPlans.size();
    // A DIE's plan is found by its code: a load less before its values.
    context.planByCode.assign(planCount + 1, nullptr);
    const ReadPlan** const byCode = context.planByCode.data();
    const size_t codeCount = context.planByCode.size();
    std::vector<uint64_t>& starts = context.starts;
    if (const size_t words = (size_t(inputOffset_) + bytes_.size() + 63) / 64; starts.size() < words)
        starts.resize(words);
    starts_ = &starts;
    std::vector<PatchSite>& sites = context.sites;
    sitesBegin_ = sites.size();
    // A chain a level: DIEs deeper than MAX_DEPTH are refused before they
    // open one.
    OpenChain chains[MAX_DEPTH + 2];
    size_t open = 0;
    chains[open++] = {-1, -1, 0, 0, 0, OpenChain::ROOT};
    // Once a code cannot be read, every chain still open ends there.
    bool cut = false;
    // Kept at hand while the DIEs are read; the unit's own once they are.
    uint32_t readEnd = HEADER_SIZE;
    bool hasRoot = false;
    while (open > 0) {
        OpenChain& chain = chains[open - 1];
        const uint32_t start = cut ? readEnd : uint32_t(cursor.position());
        if (chain.last >= 0) subtrees_[size_t(chain.last)].end = start;
        chain.last = -1;
        const bool closed = chain.kind == OpenChain::WRITTEN;
        const uint32_t code = cut || cursor.remaining() <= 0 ? 0 : readUleb128(cursor);
        cut = cut || cursor.overrun();
        if (cut || cursor.position() == int32_t(start)) {
            // The unit's bytes ended, or the code could not be read: the
            // chain ends here, with a null entry where its end is written.
            if (closed) readEdits_.push_back({start, start, 1, chain.depth, UnitEdit::NULL_ENTRY, -1});
            if (chain.owner >= 0) subtrees_[size_t(chain.owner)].end = start;
            --open;
            continue;
        }
        const uint32_t end = uint32_t(cursor.position());
        readEnd = end;
        if (code == 0) {
            // A null entry ends the chain: written as one byte, or not at all
            // where the chain's end is not.
            if (!closed)
                readEdits_.push_back({start, end, 0, chain.depth, UnitEdit::DROP, -1});
            else if (end - start != 1)
                readEdits_.push_back({start, end, 1, chain.depth, UnitEdit::NULL_ENTRY, -1});
            if (chain.owner >= 0) subtrees_[size_t(chain.owner)].end = end;
            --open;
            continue;
        }
        const ReadPlan* known = code < codeCount ? byCode[code] : nullptr;
        if (!known) [[unlikely]] {
            const AbbrevEntry* entry = table_ ? table_->find(code) : nullptr;
            if (!entry) {
                context.error = formatText(
                    "Error, the DIE at 0x%x uses abbreviation %u, which its table does not declare\n",
                    unsigned(inputOffset_ + start), unsigned(code));
                return false;
            }
            if (entry->index >= planCount || !plans[entry->index].built) {
                readingPlan(*entry, context.readPlans);
                if (context.readPlans.data() != plans) std::fill(byCode, byCode + codeCount, nullptr);
                plans = context.readPlans.data();
                planCount = context.readPlans.size();
            }
            known = &plans[entry->index];
            if (code < codeCount) byCode[code] = known;
        }
        const ReadPlan& plan = *known;
        const AbbrevEntry* const entry = plan.entry;
        if (chain.depth > MAX_DEPTH) {
            context.error = formatText("Error, the DIEs of the unit at 0x%x nest too deeply\n", unsigned(inputOffset_));
            return false;
        }
        const uint64_t bit = uint64_t(inputOffset_) + start;
        starts[bit >> 6] |= uint64_t(1) << (bit & 63);
        const bool isRoot = !hasRoot;
        hasRoot = true;
        ReadFindings found;
        int32_t subtree = -1;
        // A block may be left out, with what reading noted of it.
        const bool block = plan.note & NOTE_LEXICAL_BLOCK;
        size_t sitesBefore = 0, subtreesBefore = 0;
        if (block) [[unlikely]] {
            sitesBefore = sites.size();
            subtreesBefore = subtrees_.size();
        }
        readDie(cursor, start, *entry, plan, context, found, subtree, chain.depth);
        const uint32_t size = uint32_t(cursor.position()) - start;
        if (size > DieNode::MAX_SIZE) {
            context.error = formatText("Error, the DIE at 0x%x is too large\n", unsigned(inputOffset_ + start));
            return false;
        }
        readEnd = start + size;

        // A block of its parent's addresses is left out, its children kept.
        const bool dropped =
            block && found.low != 0 && found.high != 0 && found.low == chain.low && found.high == chain.high;
        if (dropped) {
            sites.resize(sitesBefore);
            subtrees_.resize(subtreesBefore);
            subtree = -1;
            readEdits_.push_back({start, start + size, 0, chain.depth, UnitEdit::DROP, -1});
        } else {
            const uint8_t note = plan.note;
            if ((note & NOTE_PICKED) || found.piece || found.staticAddress) {
                DieNode& node = addNode(start, *entry, size);
                if (found.piece) pieceLocations_.push_back(&node);
                if (found.staticAddress) staticVariables_.push_back({&node, *found.staticAddress});
                if (note & NOTE_UNSIZED_POINTER) unsizedPointers_.push_back(&node);
                if (note & NOTE_FRAME_BASE) frameBases_.push_back(&node);
                if (note & NOTE_UNIT_DIE) unitDies_.push_back(&node);
                if (note & NOTE_LABEL) labels_.push_back(&node);
                if (note & NOTE_NAMELESS_VARIABLE) {
                    if (subtree < 0) subtree = addSubtree(start, chain.depth);
                    namelessVariables_.push_back({&node, size_t(subtree)});
                }
            }
        }
        // What follows the root is a chain of its own, whose end is written.
        if (chain.kind == OpenChain::ROOT && !isRoot) chain.kind = OpenChain::WRITTEN;
        if (entry->hasChildren())
            chains[open++] = {subtree, -1, found.low, found.high, uint16_t(chain.depth + 1),
                              dropped ? OpenChain::DROPPED : OpenChain::WRITTEN};
        else
            chain.last = subtree;
    }
    readEnd_ = readEnd;
    hasRoot_ = hasRoot;
    readCount_ = nodes_.size();
    sitesEnd_ = sites.size();
    return true;
}

int32_t CompileUnit::addSubtree(uint32_t die, uint16_t depth)
{
    subtrees_.push_back({die, uint32_t(bytes_.size()), depth});
    return int32_t(subtrees_.size() - 1);
}

std::optional<PatchKind> CompileUnit::patchKind(uint32_t form, uint32_t name, uint32_t tag)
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

void CompileUnit::noteValue(const AttributeValue& attribute, uint32_t tag, ReadFindings& found, int& expectedDouble,
                            UnitContext& context)
{
    const uint32_t form = attribute.form;
    const int32_t size = attribute.size;
    const uint8_t* value = bytes_.data() + attribute.offset;
    const uint32_t name = attribute.name;
    if (!mayBeRead(form, name, tag, expectedDouble != 0)) return;
    if (name == dw::AT_location && form == dw::FORM_block1) {
        const Block block(value, size_t(size));
        if (holdsPiece(block)) found.piece = true;
        if (tag == dw::TAG_variable && size == 6 && value[0] == 5 && value[1] == dw::OP_addr)
            found.staticAddress = load32(value + 2, swap_);
    } else if (isLocationListAttribute(name) && (form == dw::FORM_data4 || form == dw::FORM_sec_offset) &&
               context.locations && size == 4) {
        context.locations->setListSerial(load32(value, swap_), context.serial++);
    } else if (tag == dw::TAG_base_type && name == dw::AT_name && form == dw::FORM_string) {
        const std::string_view text(reinterpret_cast<const char*>(value), size_t(std::max(size - 1, 0)));
        if (text == "double" || text == "double _Imaginary") expectedDouble = 8;
        if (text == "double _Complex") expectedDouble = 16;
    } else if (expectedDouble && name == dw::AT_byte_size && form == dw::FORM_data1 && size == 1) {
        if (value[0] == expectedDouble) context.double64 = true;
        expectedDouble = 0;
    } else if ((tag == dw::TAG_lexical_block || tag == dw::TAG_subprogram) &&
               (name == dw::AT_low_pc || name == dw::AT_high_pc) && form == dw::FORM_addr && size == 4) {
        (name == dw::AT_low_pc ? found.low : found.high) = load32(value, swap_);
    } else if (tag == dw::TAG_compile_unit && name == dw::AT_stmt_list &&
               (form == dw::FORM_data4 || form == dw::FORM_sec_offset) && size == 4 && context.lines) {
        lineProgram_ = context.lines->findProgram(load32(value, swap_));
    }
}

DieNode& CompileUnit::addNode(uint32_t at, const AbbrevEntry& entry, uint32_t size)
{
    DieNode& node = nodes_.add();
    node.abbrev = &entry;
    node.inputOffset = int32_t(inputOffset_ + at);
    node.viewInput(bytes_.subspan(at, size));
    nodeSizes_.push_back(size);
    return node;
}

std::pair<const AbbrevEntry*, uint32_t> CompileUnit::decodeDie(uint32_t at) const
{
    ByteCursor cursor(const_cast<uint8_t*>(bytes_.data()), int32_t(bytes_.size()), swap_);
    cursor.skip(at);
    const AbbrevEntry* entry = table_ ? table_->find(readUleb128(cursor)) : nullptr;
    if (!entry) return {nullptr, 0};
    walkAttributes(cursor, *entry, [](const AttributeValue&) { return true; });
    return {entry, uint32_t(cursor.position()) - at};
}

int32_t CompileUnit::nodeIndexAt(uint32_t at)
{
    if (!isDieStart(at)) return DieNode::NONE;
    // The nodes reading made are in input order.
    const int32_t wanted = int32_t(inputOffset_ + at);
    size_t low = 0, high = readCount_;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (nodes_[middle].inputOffset < wanted)
            low = middle + 1;
        else
            high = middle;
    }
    if (low < readCount_ && nodes_[low].inputOffset == wanted) return int32_t(low);
    if (const auto asked = asked_.find(at); asked != asked_.end()) return asked->second;
    const auto [entry, size] = decodeDie(at);
    if (!entry) return DieNode::NONE;
    addNode(at, *entry, size);
    const int32_t index = int32_t(nodes_.size() - 1);
    asked_.emplace(at, index);
    return index;
}

DieNode* CompileUnit::findNode(uint32_t inputOffset)
{
    return at(nodeIndexAt(inputOffset - inputOffset_));
}

void CompileUnit::releaseTree()
{
    nodes_.clear();
    readCount_ = 0;
    std::vector<uint32_t>().swap(nodeSizes_);
    asked_ = {};
    std::vector<Subtree>().swap(subtrees_);
    std::vector<UnitEdit>().swap(readEdits_);
    std::vector<UnitEdit>().swap(copyEdits_);
    for (auto* list : {&pieceLocations_, &unsizedPointers_, &frameBases_, &unitDies_, &labels_}) *list = {};
    staticVariables_ = {};
    namelessVariables_ = {};
}

std::optional<uint32_t> CompileUnit::newDieOffset(uint32_t inputOffset) const
{
    const uint32_t relative = inputOffset - inputOffset_;
    // A kept unit's DIEs moved with it.
    if (kept_)
        return newOffset_ >= 0 && relative < inputLength() ? std::optional<uint32_t>(uint32_t(newOffset_) + relative)
                                                           : std::nullopt;
    if (newOffset_ < 0 || !layout_ || !isDieStart(relative)) return std::nullopt;
    return uint32_t(newOffset_ + layout_->start(relative));
}

bool CompileUnit::parseKept(UnitContext& context)
{
    std::optional<KeptUnit> kept = readKeptUnit(bytes_, inputOffset_, swap_, *context.abbrev, context.error);
    if (!kept) return false;
    if (kept->stmtList && context.lines) lineProgram_ = context.lines->findProgram(*kept->stmtList);
    kept_ = std::make_unique<KeptUnit>(std::move(*kept));
    return true;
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
    const AbbrevTable& table = *kept.table;
    if (table.newOffset() >= 0)
        store32(base + kept.abbrevAt, uint32_t(table.newOffset()) + (kept.abbrevOffset - table.inputOffset()), swap_);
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
    if (kept.stmtListAt && context.lines && lineProgram_ >= 0) {
        if (const auto moved = context.lines->newProgramOffset(lineProgram_))
            store32(base + *kept.stmtListAt, *moved, swap_);
    }
    return true;
}

void CompileUnit::rebuildAttribute(DieNode& node, uint32_t name, uint32_t form, std::span<const uint8_t> value,
                                   bool remove)
{
    AbbrevEntry clone = table_->cloneEntry(node.effective());
    if (remove) {
        const auto found = std::find_if(clone.specs.begin(), clone.specs.end(),
                                        [name](const AttrSpec& s) { return s.name == name; });
        if (found == clone.specs.end() || !node.removeAttribute(name, swap_)) return;
        clone.specs.erase(found);
    } else {
        clone.specs.push_back({name, form});
        node.appendBytes(value);
    }
    node.setAbbrev(table_->intern(std::move(clone)));
}

void CompileUnit::cutLocationPieces()
{
    for (DieNode* node : pieceLocations_) {
        const std::optional<AttributeValue> at = node->findAttribute(dw::AT_location, swap_);
        if (!at || at->form != dw::FORM_block1) continue;
        if (auto cut = cutAtPiece(node->bytes().subspan(size_t(at->offset), size_t(at->size))))
            node->replaceBytes(at->offset, at->size, *cut);
    }
}

void CompileUnit::rewriteFrameBases()
{
    for (DieNode* node : frameBases_) {
        const std::optional<AttributeValue> at = node->findAttribute(dw::AT_frame_base, swap_);
        if (!at || at->form != dw::FORM_block1) continue;
        if (auto rebuilt = rewriteFrameBase(node->bytes().subspan(size_t(at->offset), size_t(at->size))))
            node->replaceBytes(at->offset, at->size, *rebuilt);
    }
}

void CompileUnit::addLinkageNames(const SymbolLookup& symbolName)
{
    if (!table_) return;
    for (const auto& [variable, address] : staticVariables_) {
        const std::optional<std::string_view> symbol = symbolName(address);
        if (!symbol) continue;
        DieNode* naming = variable;
        // Types that lead back to a DIE already passed name nothing.
        std::vector<const DieNode*> passed;
        while (naming && !naming->effective().has(dw::AT_name)) {
            if (std::find(passed.begin(), passed.end(), naming) != passed.end()) {
                naming = nullptr;
                break;
            }
            passed.push_back(naming);
            const std::optional<uint32_t> next = naming->typeReference(inputOffset_, swap_);
            naming = next && *next != 0 ? findNode(*next) : nullptr;
        }
        if (!naming) continue;
        DieNode* target = naming->effective().tag == dw::TAG_member ? variable : naming;
        if (target->effective().tag == dw::TAG_base_type) continue;
        const std::optional<AttributeValue> name = naming->findAttribute(dw::AT_name, swap_);
        if (!name || name->form != dw::FORM_string || name->size < 2 || symbol->size() <= 1) continue;
        const std::string_view text(reinterpret_cast<const char*>(naming->bytes().data() + name->offset),
                                    size_t(name->size - 1));
        if (symbol->size() == text.size() + 1 && (*symbol)[0] == '_' && symbol->substr(1) == text) continue;
        std::vector<uint8_t> value(symbol->begin(), symbol->end());
        value.push_back(0);
        rebuildAttribute(*target, dw::AT_MIPS_linkage_name, dw::FORM_string, value, false);
    }
}

void CompileUnit::readChain(uint32_t first, uint16_t depth, std::vector<ChainDie>& dies, uint32_t& chainEnd)
{
    uint32_t next = first;
    // The chain goes on while a read DIE starts where the last subtree ended.
    for (int32_t from = nodeIndexAt(next); from != DieNode::NONE; from = nodeIndexAt(next)) {
        dies.push_back({from, depth});
        next += nodeSizes_[size_t(from)];
        if (!at(from)->effective().hasChildren()) continue;
        // The first child is read right after its parent; the chain of
        // children ends with a null entry, unless the unit did.
        if (isDieStart(next)) readChain(next, uint16_t(depth + 1), dies, next);
        if (next < readEnd_) {
            ByteCursor cursor(const_cast<uint8_t*>(bytes_.data()), int32_t(readEnd_), swap_);
            cursor.skip(next);
            if (readUleb128(cursor) == 0 && !cursor.overrun()) next = uint32_t(cursor.position());
        }
    }
    chainEnd = next;
}

int32_t CompileUnit::copyChain(uint32_t first)
{
    // Every DIE of the chain has its node before the first copy is made, so
    // that each copy's first child is the node right after it.
    std::vector<ChainDie> dies;
    uint32_t chainEnd = 0;
    readChain(first, 0, dies, chainEnd);
    const int32_t head = dies.empty() ? DieNode::NONE : int32_t(nodes_.size());
    // The last copy made at each depth, whose next sibling a later copy of
    // that depth is.
    std::vector<int32_t> last;
    for (const ChainDie& die : dies) {
        nodes_.emplace_back(at(die.from)->copy());
        nodeSizes_.push_back(0);
        const int32_t index = int32_t(nodes_.size() - 1);
        last.resize(size_t(die.depth) + 1, DieNode::NONE);
        if (last[die.depth] != DieNode::NONE)
            at(last[die.depth])->nextSibling = index;
        else if (die.depth > 0)
            at(last[die.depth - 1u])->markChild();
        last[die.depth] = index;
    }
    return head;
}

void CompileUnit::liftAnonymousUnions()
{
    if (!table_) return;
    for (const NamelessVariable& nameless : namelessVariables_) {
        DieNode* variable = nameless.node;
        const std::optional<AttributeValue> location = variable->findAttribute(dw::AT_location, swap_);
        // Members without a location value would be unreadable.
        if (!location) continue;
        const std::optional<uint32_t> type = variable->typeReference(inputOffset_, swap_);
        const int32_t unionIndex = type ? nodeIndexAt(*type - inputOffset_) : DieNode::NONE;
        const DieNode* unionType = at(unionIndex);
        if (!unionType || unionType->effective().tag != dw::TAG_union_type) continue;
        const uint32_t firstMember = uint32_t(unionType->inputOffset) - inputOffset_ + nodeSizes_[size_t(unionIndex)];
        if (!unionType->effective().hasChildren() || !isDieStart(firstMember)) continue;
        const std::vector<uint8_t> value(variable->bytes().begin() + location->offset,
                                         variable->bytes().begin() + location->offset + location->size);
        const int32_t copies = copyChain(firstMember);
        for (DieNode* member = at(copies); member; member = at(member->nextSibling)) {
            AbbrevEntry clone = table_->cloneEntry(member->effective(), dw::TAG_variable);
            const auto memberLocation = std::find_if(clone.specs.begin(), clone.specs.end(), [](const AttrSpec& s) {
                return s.name == dw::AT_data_member_location;
            });
            if (memberLocation != clone.specs.end() && member->removeAttribute(dw::AT_data_member_location, swap_))
                clone.specs.erase(memberLocation);
            clone.specs.push_back({dw::AT_location, location->form});
            member->appendBytes(value);
            member->setAbbrev(table_->intern(std::move(clone)));
        }
        // The members follow the variable in its chain.
        const Subtree& after = subtrees_[nameless.subtree];
        copyEdits_.push_back({after.end, after.end, 0, after.depth, UnitEdit::COPIES, copies});
    }
}

void CompileUnit::addUnitRanges(DebugRangesSection& ranges)
{
    if (!table_) return;
    for (DieNode* unit : unitDies_) {
        const AbbrevEntry& entry = unit->effective();
        if (entry.has(dw::AT_low_pc) || entry.has(dw::AT_high_pc) || entry.has(dw::AT_ranges)) continue;
        if (const auto language = unit->findAttribute(dw::AT_language, swap_)) {
            const uint8_t* p = unit->bytes().data() + language->offset;
            const uint32_t code = readValue(p, std::min(language->size, 2), swap_);
            if (code != dw::LANG_maker) return;
        }
        const std::optional<size_t> index = ranges.findUnitList(inputOffset_);
        if (!index) return;
        const uint32_t offset = ranges.appendUnitList(*index);
        uint8_t value[4];
        store32(value, offset, swap_);
        // DWARF 4 reads a range-list offset only in the form made for
        // section offsets.
        rebuildAttribute(*unit, dw::AT_ranges, version_ >= 4 ? dw::FORM_sec_offset : dw::FORM_data4, value, false);
        if (version_ <= 2) version_ = 3;
    }
}

void CompileUnit::fixPointerTypes()
{
    if (!table_) return;
    for (DieNode* pointer : unsizedPointers_) {
        uint32_t addressClass = 0;
        if (const auto found = pointer->findAttribute(dw::AT_address_class, swap_)) {
            ByteCursor value(const_cast<uint8_t*>(pointer->bytes().data() + found->offset), found->size, swap_);
            addressClass = found->form == dw::FORM_udata ? readUleb128(value)
                                                         : readValue(value.data(), found->size, swap_);
            rebuildAttribute(*pointer, dw::AT_address_class, found->form, {}, true);
        }
        const bool far = addressClass == 3;
        if (far) {
            const uint8_t one = 1;
            rebuildAttribute(*pointer, dw::AT_address_class, dw::FORM_data1, {&one, 1}, false);
        }
        const uint8_t size = far ? addressSize_ : 2;
        rebuildAttribute(*pointer, dw::AT_byte_size, dw::FORM_data1, {&size, 1}, false);
    }
}

uint8_t* CompileUnit::valueInPlace(const DieNode& node, const AttributeValue& at) const
{
    return const_cast<uint8_t*>(bytes_.data()) + (node.inputOffset - inputOffset_) + at.offset;
}

void CompileUnit::relocateLabels(DspRelocation& run)
{
    for (DieNode* label : labels_) {
        bool external = false;
        if (!run.isDspFile) {
            const auto flag = label->findAttribute(dw::AT_external, swap_);
            const auto name = label->findAttribute(dw::AT_name, swap_);
            // A present flag has no byte of its own and means true.
            external = flag && name &&
                       (flag->form == dw::FORM_flag_present || (flag->size >= 1 && *valueInPlace(*label, *flag) == 1));
            if (external) {
                const uint8_t* text = valueInPlace(*label, *name);
                if (name->form == dw::FORM_string)
                    run.keepNames.emplace_back(reinterpret_cast<const char*>(text), size_t(std::max(name->size - 1, 0)));
                else if (name->form == dw::FORM_strp && name->size == 4 && run.strings)
                    run.keepNames.emplace_back(run.strings(load32(text, swap_)));
            }
        }
        const auto low = label->findAttribute(dw::AT_low_pc, swap_);
        if (!low || low->form != dw::FORM_addr || low->size != 4) continue;
        uint8_t* value = valueInPlace(*label, *low);
        store32(value, mapDspAddress(run.dsp, load32(value, swap_), run.isDspFile || external, !external), swap_);
    }
}

void CompileUnit::relocatePcs(DieNode& node, const DspRelocation& run)
{
    ByteCursor cursor(valueInPlace(node, AttributeValue{}), int32_t(node.bytes().size()), swap_);
    readUleb128(cursor);
    walkAttributes(cursor, node.effective(), [&](const AttributeValue& at) {
        if ((at.name != dw::AT_low_pc && at.name != dw::AT_high_pc) || at.form != dw::FORM_addr || at.size != 4)
            return true;
        uint8_t* value = cursor.data() + at.offset;
        const uint32_t address = load32(value, swap_);
        store32(value,
                at.name == dw::AT_low_pc ? mapDspAddress(run.dsp, address, run.isDspFile, true)
                                         : mapDspHighPc(run.dsp, address, run.isDspFile),
                swap_);
        return true;
    });
}

void CompileUnit::relocateSubprograms(const DspRelocation& run)
{
    for (DieNode* subprogram : frameBases_) relocatePcs(*subprogram, run);
}

void CompileUnit::relocateUnitDies(const DspRelocation& run)
{
    for (DieNode* unit : unitDies_) {
        relocatePcs(*unit, run);
        const auto ranges = unit->findAttribute(dw::AT_ranges, swap_);
        if (!ranges || (ranges->form != dw::FORM_data4 && ranges->form != dw::FORM_sec_offset) || ranges->size != 4)
            continue;
        uint8_t* value = valueInPlace(*unit, *ranges);
        store32(value, mapDspRangesOffset(load32(value, swap_), run.isDspFile, run.dspListOffsets), swap_);
    }
}

void CompileUnit::relocateStaticVariables(const DspRelocation& run)
{
    if (!run.isDspFile) return;
    for (const StaticVariable& variable : staticVariables_) {
        const auto location = variable.node->findAttribute(dw::AT_location, swap_);
        if (!location || location->form != dw::FORM_block1 || location->size != 6) continue;
        uint8_t* address = valueInPlace(*variable.node, *location) + 2;
        store32(address, mapDspStaticAddress(run.dsp, load32(address, swap_)), swap_);
    }
}

bool CompileUnit::leftOut(uint32_t at) const
{
    // Reading noted its edits in input order.
    const auto edit = std::lower_bound(readEdits_.begin(), readEdits_.end(), at,
                                       [](const UnitEdit& e, uint32_t offset) { return e.at < offset; });
    return edit != readEdits_.end() && edit->at == at && edit->kind == UnitEdit::DROP && edit->end > at;
}

const UnitLayout& CompileUnit::layout()
{
    if (layout_) return *layout_;
    std::vector<UnitEdit> edits = readEdits_;
    for (size_t index = 0; index < nodes_.size(); ++index) {
        const DieNode& node = nodes_[index];
        if (node.inputOffset < 0 || !node.changed()) continue;
        const uint32_t at = uint32_t(node.inputOffset) - inputOffset_;
        // A rewrite may change a DIE that is not written, such as a
        // left-out block that names a variable: the change goes with it.
        if (leftOut(at)) continue;
        edits.push_back({at, at + nodeSizes_[index], uint32_t(node.bytes().size()), 0, UnitEdit::REPLACE,
                         int32_t(index)});
    }
    for (UnitEdit edit : copyEdits_) {
        edit.length = chainSize(edit.node);
        edits.push_back(edit);
    }
    return layout_.emplace(std::move(edits));
}

uint32_t CompileUnit::chainSize(int32_t head) const
{
    uint32_t size = 0;
    for (int32_t index = head; index != DieNode::NONE; index = at(index)->nextSibling) {
        const DieNode* node = at(index);
        size += uint32_t(node->bytes().size());
        if (node->effective().hasChildren()) size += (node->hasChild() ? chainSize(index + 1) : 0) + 1;
    }
    return size;
}

bool CompileUnit::layOut(UnitContext& context)
{
    if (kept_ || !hasRoot_ || writable()) return true;
    context.error = formatText("Input File Error \nThe changes to the compile unit at 0x%x of .debug_info overlap\n",
                               unsigned(inputOffset_));
    return false;
}

bool CompileUnit::writable()
{
    const UnitLayout& plan = layout();
    return plan.sound() && (plan.edits().empty() || plan.edits().back().end <= readEnd_);
}

uint32_t CompileUnit::outputSize()
{
    if (kept_) return inputLength();
    if (!hasRoot_ || !writable()) return 0;
    return uint32_t(int64_t(readEnd_) + layout().growth());
}

void CompileUnit::emitChain(int32_t head, std::vector<uint8_t>& out)
{
    for (int32_t index = head; index != DieNode::NONE; index = at(index)->nextSibling) {
        DieNode* node = at(index);
        node->newOffset = int32_t(out.size());
        out.insert(out.end(), node->bytes().begin(), node->bytes().end());
        if (!node->effective().hasChildren()) continue;
        if (node->hasChild()) emitChain(index + 1, out);
        out.push_back(0);
    }
}

void CompileUnit::serialize(std::vector<uint8_t>& out)
{
    if (kept_) {
        newOffset_ = int64_t(out.size());
        out.insert(out.end(), bytes_.begin(), bytes_.end());
        newLength_ = int64_t(bytes_.size());
        return;
    }
    if (!hasRoot_ || !writable()) return;
    const UnitLayout& plan = *layout_;
    newOffset_ = int64_t(out.size());
    // The length is written once the unit is.
    uint8_t header[HEADER_SIZE];
    store32(header, 0, swap_);
    store16(header + 4, version_, swap_);
    store32(header + 6, abbrevOffset_, swap_);
    header[10] = addressSize_;
    out.insert(out.end(), header, header + HEADER_SIZE);
    // The input's bytes between the changes, copied a run at a time.
    uint32_t from = HEADER_SIZE;
    for (const UnitEdit& edit : plan.edits()) {
        out.insert(out.end(), bytes_.begin() + from, bytes_.begin() + edit.at);
        switch (edit.kind) {
        case UnitEdit::REPLACE: {
            const std::span<const uint8_t> changed = nodes_[size_t(edit.node)].bytes();
            out.insert(out.end(), changed.begin(), changed.end());
            break;
        }
        case UnitEdit::NULL_ENTRY: out.push_back(0); break;
        case UnitEdit::COPIES: emitChain(edit.node, out); break;
        case UnitEdit::DROP: break;
        }
        from = edit.end;
    }
    out.insert(out.end(), bytes_.begin() + from, bytes_.begin() + readEnd_);
    newLength_ = int64_t(out.size()) - newOffset_;
    store32(out.data() + newOffset_, uint32_t(newLength_ - 4), swap_);
}

void CompileUnit::chainEnds(int32_t head, int64_t chainEnd, std::vector<int64_t>& ends) const
{
    for (int32_t index = head; index != DieNode::NONE; index = at(index)->nextSibling) {
        const DieNode& node = *at(index);
        // A subtree ends where the next one of its chain starts; the last
        // one where the chain does, before its null entry.
        const int64_t end = node.nextSibling != DieNode::NONE ? at(node.nextSibling)->newOffset : chainEnd;
        ends[size_t(index)] = end;
        if (node.effective().hasChildren() && node.hasChild()) chainEnds(index + 1, end - 1, ends);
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
    context.plans.clear();
    const auto patchLooksAt = [](uint32_t tag, const AttrSpec& spec) {
        return patchKind(spec.form, spec.name, tag).has_value();
    };
    // A changed DIE is walked whole under its new abbreviation, in its place
    // among the values of the DIEs that kept their bytes.
    const auto patchChanged = [&](const UnitEdit& edit) {
        const DieNode& node = nodes_[size_t(edit.node)];
        const AttributePlan& values = planOf(node.effective(), context.plans, patchLooksAt);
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
    if (copyEdits_.empty()) return true;
    std::vector<int64_t> ends(nodes_.size(), -1);
    for (const UnitEdit& copies : edits)
        if (copies.kind == UnitEdit::COPIES) chainEnds(copies.node, at(copies.node)->newOffset + copies.length, ends);
    for (size_t index = readCount_; index < nodes_.size(); ++index) {
        const DieNode& node = nodes_[index];
        if (node.inputOffset >= 0) continue;
        const AttributePlan& values = planOf(node.effective(), context.plans, patchLooksAt);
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
                                                                 : readValue(value, size, swap_);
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
            writeValue(value, size, uint32_t(relative), swap_);
        }
        return true;
    }
    case PatchKind::LOCATION_VIEWS:
        // Views that the lists did not keep (between the maker's lists,
        // which the maker's compilers never write) keep their value.
        if (locations_ && size == 4)
            if (const auto moved = locations_->newViewOffset(load32(value, swap_))) store32(value, *moved, swap_);
        return true;
    case PatchKind::LOCATION_LIST: {
        if (!locations_ || size != 4) return true;
        const std::optional<uint32_t> moved = locations_->newListOffset(load32(value, swap_));
        if (!moved) {
            context.error = formatText("Error, the DIE at 0x%x names a location list at 0x%x that .debug_loc does "
                                       "not hold\n",
                                       unsigned(dieOffset()), unsigned(load32(value, swap_)));
            return false;
        }
        store32(value, *moved, swap_);
        return true;
    }
    case PatchKind::LINE_PROGRAM:
        if (context.lines && lineProgram_ >= 0)
            if (const auto moved = context.lines->newProgramOffset(lineProgram_)) store32(value, *moved, swap_);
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


std::optional<std::string> CompileUnit::producer(const std::function<std::string_view(uint32_t)>& strings) const
{
    if (kept_) {
        if (!kept_->producerAt) return std::nullopt;
        const uint8_t* value = bytes_.data() + *kept_->producerAt;
        if (kept_->producerForm == dw::FORM_strp) return std::string(strings(load32(value, swap_)));
        return std::string(reinterpret_cast<const char*>(value));
    }
    if (unitDies_.empty()) return std::nullopt;
    const DieNode* unit = unitDies_.front();
    const std::optional<AttributeValue> at = unit->findAttribute(dw::AT_producer, swap_);
    if (!at) return std::nullopt;
    const uint8_t* value = unit->bytes().data() + at->offset;
    if (at->form == dw::FORM_string)
        return std::string(reinterpret_cast<const char*>(value), size_t(std::max(at->size - 1, 0)));
    if (at->form == dw::FORM_strp && at->size == 4) return std::string(strings(load32(value, swap_)));
    return std::nullopt;
}

}  // namespace dwc
