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
#include "passes/RunWriter.h"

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

uint32_t readValue(const uint8_t* p, int32_t size, bool swap)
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

// The values that patchDie may change.
bool patchLooksAt(uint32_t tag, const AttrSpec& spec)
{
    const uint32_t name = spec.name, form = spec.form;
    return (name == dw::AT_language && form == dw::FORM_data2) || form == dw::FORM_ref_addr ||
           isUnitReferenceForm(form) ||
           ((isLocationListAttribute(name) || name == dw::AT_GNU_locviews) &&
            (form == dw::FORM_data4 || form == dw::FORM_sec_offset)) ||
           (name == dw::AT_stmt_list && form == dw::FORM_data4 && tag == dw::TAG_compile_unit);
}

// The values that patchDie may change in a unit whose DIEs all kept their
// places: references of a fixed size to DIEs of the unit keep their values.
bool inPlaceLooksAt(uint32_t tag, const AttrSpec& spec)
{
    return patchLooksAt(tag, spec) && !(isFixedUnitReference(spec.form) && spec.name != dw::AT_sibling);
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

// Whether patchDie may change a value of the form.
bool mayBePatched(uint32_t form)
{
    return form == dw::FORM_data2 || form == dw::FORM_data4 || form == dw::FORM_sec_offset ||
           form == dw::FORM_ref_addr || isUnitReferenceForm(form);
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

CompileUnit::CompileUnit(std::span<const uint8_t> bytes, uint32_t inputOffset) : bytes_(bytes), inputOffset_(inputOffset)
{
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

    context.plans.clear();
    // One entry a level at most, and one for a first child: DIEs deeper than
    // MAX_DEPTH are refused before they push.
    Pending stack[MAX_DEPTH + 2];
    size_t pendingCount = 0;
    stack[pendingCount++] = {nullptr, false, 0, 0, 0};
    while (pendingCount > 0) {
        const Pending pending = stack[--pendingCount];
        if (cursor.remaining() <= 0) continue;
        const int32_t start = cursor.position();
        const uint32_t code = readUleb128(cursor);
        if (cursor.overrun()) break;
        if (code == 0) continue;
        const AbbrevEntry* entry = table_ ? table_->find(code) : nullptr;
        if (!entry) {
            context.error = formatText("Error, the DIE at 0x%x uses abbreviation %u, which its table does not declare\n",
                                       unsigned(inputOffset_ + uint32_t(start)), unsigned(code));
            return false;
        }
        if (pending.depth > MAX_DEPTH) {
            context.error = formatText("Error, the DIEs of the unit at 0x%x nest too deeply\n", unsigned(inputOffset_));
            return false;
        }
        DieNode& node = nodes_.add();
        node.abbrev = entry;
        node.inputOffset = int32_t(inputOffset_ + uint32_t(start));
        uint32_t low = 0, high = 0;
        readAttributes(node, cursor, *entry, planOf(*entry, context.plans, readLooksAt), context, low, high);
        if (uint32_t(cursor.position() - start) > DieNode::MAX_SIZE) {
            context.error = formatText("Error, the DIE at 0x%x is too large\n", unsigned(inputOffset_ + uint32_t(start)));
            return false;
        }
        node.viewInput(bytes_.subspan(size_t(start), size_t(cursor.position() - start)));

        const uint32_t tag = entry->tag;
        if (tag == dw::TAG_pointer_type && !entry->has(dw::AT_byte_size)) unsizedPointers_.push_back(&node);
        if (tag == dw::TAG_subprogram && entry->has(dw::AT_frame_base)) frameBases_.push_back(&node);
        if (tag == dw::TAG_compile_unit) unitDies_.push_back(&node);
        if (tag == dw::TAG_label && entry->has(dw::AT_low_pc)) labels_.push_back(&node);
        if (tag == dw::TAG_variable && !entry->has(dw::AT_name)) namelessVariables_.push_back(&node);
        if (tag == dw::TAG_lexical_block && low != 0 && high != 0 && low == pending.low && high == pending.high)
            redundant_.insert(&node);

        if (pending.node) {
            if (pending.asChild)
                pending.node->markChild();
            else
                pending.node->nextSibling = int32_t(nodes_.size() - 1);
        } else if (!root_) {
            root_ = &node;
        }
        stack[pendingCount++] = {&node, false, pending.low, pending.high, pending.depth};
        if (entry->hasChildren()) stack[pendingCount++] = {&node, true, low, high, pending.depth + 1};
    }
    readCount_ = nodes_.size();
    return true;
}

void CompileUnit::readAttributes(DieNode& node, ByteCursor& cursor, const AbbrevEntry& entry, const AttributePlan& plan,
                                 UnitContext& context, uint32_t& low, uint32_t& high)
{
    const uint32_t tag = entry.tag;
    const uint8_t* base = bytes_.data();
    int expectedDouble = 0;
    passPlan(cursor, entry, plan, [&](const AttributeValue& attribute) {
        const uint32_t form = attribute.form;
        const int32_t size = attribute.size;
        const uint8_t* value = base + attribute.offset;
        const uint32_t name = attribute.name;
        if (isFixedUnitReference(form)) {
            if (readValue(value, size, swap_) >= inputLength()) outsideReferences_ = true;
            return true;
        }
        if (!mayBeRead(form, name, tag, expectedDouble != 0)) return true;

        if (name == dw::AT_location && form == dw::FORM_block1) {
            const Block block(value, size_t(size));
            if (holdsPiece(block)) pieceLocations_.push_back(&node);
            if (tag == dw::TAG_variable && size == 6 && value[0] == 5 && value[1] == dw::OP_addr) {
                staticVariables_.push_back({&node, load32(value + 2, swap_)});
            }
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
            (name == dw::AT_low_pc ? low : high) = load32(value, swap_);
        } else if (tag == dw::TAG_compile_unit && name == dw::AT_stmt_list &&
                   (form == dw::FORM_data4 || form == dw::FORM_sec_offset) && size == 4 && context.lines) {
            lineProgram_ = context.lines->findProgram(load32(value, swap_));
        }
        return true;
    });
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
    if (const DieNode* target = findDie(inputOffset))
        return target->newOffset >= 0 ? std::optional<uint32_t>(uint32_t(target->newOffset)) : std::nullopt;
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

DieNode* CompileUnit::findNode(uint32_t inputOffset)
{
    return at(findIndex(inputOffset));
}

int32_t CompileUnit::findIndex(uint32_t inputOffset) const
{
    // The read DIEs are in input order.
    size_t low = 0, high = readCount_;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (int64_t(nodes_[middle].inputOffset) < int64_t(inputOffset))
            low = middle + 1;
        else
            high = middle;
    }
    return low < readCount_ && int64_t(nodes_[low].inputOffset) == int64_t(inputOffset) ? int32_t(low) : DieNode::NONE;
}

void CompileUnit::releaseTree()
{
    placed_.reserve(readCount_);
    for (size_t i = 0; i < readCount_; ++i)
        if (const DieNode& node = nodes_[i]; node.newOffset >= 0)
            placed_.emplace_back(uint32_t(node.inputOffset), uint32_t(node.newOffset));
    nodes_.clear();
    readCount_ = 0;
    root_ = nullptr;
    for (auto* list : {&pieceLocations_, &namelessVariables_, &unsizedPointers_, &frameBases_, &unitDies_, &labels_})
        *list = {};
    staticVariables_ = {};
    redundant_ = {};
}

std::optional<uint32_t> CompileUnit::newDieOffset(uint32_t inputOffset) const
{
    // A kept unit's DIEs moved with it.
    if (kept_)
        return newOffset_ >= 0 && inputOffset - inputOffset_ < inputLength()
                   ? std::optional<uint32_t>(uint32_t(newOffset_) + (inputOffset - inputOffset_))
                   : std::nullopt;
    if (const DieNode* node = findDie(inputOffset))
        return node->newOffset >= 0 ? std::optional<uint32_t>(uint32_t(node->newOffset)) : std::nullopt;
    const auto found = std::lower_bound(placed_.begin(), placed_.end(), std::make_pair(inputOffset, 0u));
    if (found == placed_.end() || found->first != inputOffset) return std::nullopt;
    return found->second;
}

const DieNode* CompileUnit::findDie(uint32_t inputOffset) const
{
    return const_cast<CompileUnit*>(this)->findNode(inputOffset);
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
        while (naming && !naming->effective().has(dw::AT_name)) {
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

int32_t CompileUnit::copyChain(int32_t head)
{
    int32_t first = DieNode::NONE;
    int32_t* link = &first;
    for (int32_t from = head; from != DieNode::NONE; from = at(from)->nextSibling) {
        DieNode& copy = nodes_.emplace_back(at(from)->copy());
        const int32_t index = int32_t(nodes_.size() - 1);
        // The store keeps copy in place while the children are appended.
        if (at(from)->hasChild()) {
            copyChain(from + 1);
            copy.markChild();
        }
        *link = index;
        link = &copy.nextSibling;
    }
    return first;
}

void CompileUnit::liftAnonymousUnions()
{
    if (!table_) return;
    for (DieNode* variable : namelessVariables_) {
        const std::optional<AttributeValue> location = variable->findAttribute(dw::AT_location, swap_);
        // Members without a location value would be unreadable.
        if (!location) continue;
        const std::optional<uint32_t> type = variable->typeReference(inputOffset_, swap_);
        const int32_t unionIndex = type ? findIndex(*type) : DieNode::NONE;
        const DieNode* unionType = at(unionIndex);
        if (!unionType || unionType->effective().tag != dw::TAG_union_type || !unionType->hasChild()) continue;
        const std::vector<uint8_t> value(variable->bytes().begin() + location->offset,
                                         variable->bytes().begin() + location->offset + location->size);
        const int32_t copies = copyChain(unionIndex + 1);
        DieNode* last = at(copies);
        for (DieNode* member = last; member; member = at(member->nextSibling)) {
            AbbrevEntry clone = table_->cloneEntry(member->effective(), dw::TAG_variable);
            const auto memberLocation = std::find_if(clone.specs.begin(), clone.specs.end(), [](const AttrSpec& s) {
                return s.name == dw::AT_data_member_location;
            });
            if (memberLocation != clone.specs.end() && member->removeAttribute(dw::AT_data_member_location, swap_))
                clone.specs.erase(memberLocation);
            clone.specs.push_back({dw::AT_location, location->form});
            member->appendBytes(value);
            member->setAbbrev(table_->intern(std::move(clone)));
            last = member;
        }
        last->nextSibling = variable->nextSibling;
        variable->nextSibling = copies;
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
        rebuildAttribute(*unit, dw::AT_ranges, dw::FORM_data4, value, false);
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
        if (!ranges || ranges->form != dw::FORM_data4 || ranges->size != 4) continue;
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

uint32_t CompileUnit::chainSize(int32_t head, bool terminate) const
{
    uint32_t size = 0;
    for (int32_t index = head; index != DieNode::NONE; index = at(index)->nextSibling) {
        const DieNode* node = at(index);
        const bool kept = written(*node);
        if (kept) size += uint32_t(node->bytes().size());
        if (node->effective().hasChildren()) {
            if (node->hasChild())
                size += chainSize(index + 1, kept);
            else if (kept)
                size += 1;
        }
    }
    return size + (terminate ? 1 : 0);
}

uint32_t CompileUnit::outputSize() const
{
    if (kept_) return inputLength();
    if (!root_) return 0;
    uint32_t size = HEADER_SIZE + uint32_t(root_->bytes().size());
    if (root_->effective().hasChildren())
        size += root_->hasChild() ? chainSize(1, true) : 1;
    if (root_->nextSibling != DieNode::NONE) size += chainSize(root_->nextSibling, true);
    return size;
}

void CompileUnit::emitChain(int32_t head, bool terminate, RunWriter& out)
{
    for (int32_t index = head; index != DieNode::NONE; index = at(index)->nextSibling) {
        DieNode* node = at(index);
        const bool kept = written(*node);
        // A left-out block stands for the place its children take.
        node->newOffset = int32_t(out.size());
        if (kept) out.append(node->bytes());
        if (node->effective().hasChildren()) {
            if (node->hasChild())
                emitChain(index + 1, kept, out);
            else if (kept)
                out.appendNull();
        }
    }
    if (terminate) out.appendNull();
}

void CompileUnit::serialize(std::vector<uint8_t>& out)
{
    if (kept_) {
        newOffset_ = int64_t(out.size());
        out.insert(out.end(), bytes_.begin(), bytes_.end());
        newLength_ = int64_t(bytes_.size());
        return;
    }
    if (!root_) return;
    newOffset_ = int64_t(out.size());
    // The length is written once the unit is: one walk of the tree fewer.
    uint8_t header[HEADER_SIZE];
    store32(header, 0, swap_);
    store16(header + 4, version_, swap_);
    store32(header + 6, abbrevOffset_, swap_);
    header[10] = addressSize_;
    out.insert(out.end(), header, header + HEADER_SIZE);
    {
        RunWriter writer(out, bytes_);
        // The root is written as the head of a chain that is not ended; what
        // follows it as siblings is ended on its own.
        const int32_t siblings = root_->nextSibling;
        root_->nextSibling = DieNode::NONE;
        emitChain(0, false, writer);
        root_->nextSibling = siblings;
        if (siblings != DieNode::NONE) emitChain(siblings, true, writer);
    }
    newLength_ = int64_t(out.size()) - newOffset_;
    store32(out.data() + newOffset_, uint32_t(newLength_ - 4), swap_);
}

bool CompileUnit::finishOffsets(std::vector<uint8_t>& out, const DieLookup& findDie, UnitContext& context) const
{
    if (newOffset_ < 0) return true;
    if (kept_) return finishKept(out, findDie, context);
    if (table_) {
        const int64_t tableOffset = table_->newOffset() >= 0 ? table_->newOffset() : int64_t(table_->inputOffset());
        if (uint32_t(tableOffset) != abbrevOffset_) store32(out.data() + newOffset_ + 6, uint32_t(tableOffset), swap_);
    }
    // The unit's own DIEs are found by their offset in the unit without a
    // search: each read DIE's index at the byte it starts, in a table that
    // the units share and that is left all NONE again. When every DIE read
    // lies where it did, counted from the unit's start, with none added or
    // left out and no reference of a fixed size leading out of the unit,
    // those references keep their values and are not looked at.
    std::vector<int32_t>& readAt = context.readAt;
    if (readAt.size() < inputLength()) readAt.resize(inputLength(), DieNode::NONE);
    const int64_t shift = newOffset_ - int64_t(inputOffset_);
    bool placesKept = !outsideReferences_ && nodes_.size() == readCount_ && redundant_.empty();
    for (size_t i = 0; i < readCount_; ++i) {
        const DieNode& node = nodes_[i];
        readAt[size_t(uint32_t(node.inputOffset) - inputOffset_)] = int32_t(i);
        placesKept &= int64_t(node.newOffset) - node.inputOffset == shift;
    }
    context.endAt.clear();
    context.plans.clear();
    const auto lookAt = placesKept ? inPlaceLooksAt : patchLooksAt;
    bool sound = true;
    for (size_t index = 0; index < nodes_.size(); ++index) {
        const DieNode& node = nodes_[index];
        if (node.newOffset < 0 || !written(node)) continue;
        const AttributePlan& plan = planOf(node.effective(), context.plans, lookAt);
        if (plan.looks() && !(sound = patchDie(int32_t(index), plan, out, findDie, readAt, context))) break;
    }
    for (size_t i = 0; i < readCount_; ++i) readAt[size_t(uint32_t(nodes_[i].inputOffset) - inputOffset_)] = DieNode::NONE;
    return sound;
}

int32_t CompileUnit::subtreeEnd(int32_t index, std::vector<int32_t>& ends) const
{
    const DieNode& node = *at(index);
    if (node.nextSibling != DieNode::NONE) return at(node.nextSibling)->newOffset;
    if (ends.empty()) {
        ends.assign(nodes_.size(), -1);
        const int32_t unitEnd = int32_t(newOffset_ + newLength_);
        chainEnds(0, root_->nextSibling != DieNode::NONE ? unitEnd - 1 : unitEnd, ends);
    }
    return ends[size_t(index)];
}

void CompileUnit::chainEnds(int32_t head, int32_t chainEnd, std::vector<int32_t>& ends) const
{
    for (int32_t index = head; index != DieNode::NONE; index = at(index)->nextSibling) {
        const DieNode& node = *at(index);
        // A subtree ends where the next one of its chain starts; the last
        // one where the chain does.
        const int32_t end = node.nextSibling != DieNode::NONE ? at(node.nextSibling)->newOffset : chainEnd;
        ends[size_t(index)] = end;
        if (node.effective().hasChildren() && node.hasChild()) chainEnds(index + 1, end - (written(node) ? 1 : 0), ends);
    }
}

const DieNode* CompileUnit::findTarget(uint32_t inputOffset, const std::vector<int32_t>& readAt,
                                       const DieLookup& findDie) const
{
    const uint32_t relative = inputOffset - inputOffset_;
    if (relative >= inputLength()) return findDie(inputOffset);
    return at(readAt[relative]);
}

bool CompileUnit::patchDie(int32_t index, const AttributePlan& plan, std::vector<uint8_t>& out,
                           const DieLookup& findDie, const std::vector<int32_t>& readAt, UnitContext& context) const
{
    const DieNode& node = *at(index);
    const AbbrevEntry& entry = node.effective();
    const int32_t length = int32_t(node.bytes().size());
    uint8_t* base = out.data() + node.newOffset;
    ByteCursor cursor(base, length, swap_);
    readUleb128(cursor);
    const auto fail = [&](const char* what) {
        context.error = formatText("Error, the %s of the DIE at 0x%x cannot follow its target\n", what,
                                   unsigned(node.inputOffset < 0 ? 0 : node.inputOffset));
        return false;
    };
    bool sound = true;
    walkPlan(cursor, entry, plan, [&](const AttributeValue& attribute) {
        const uint32_t form = attribute.form;
        const int32_t size = attribute.size;
        uint8_t* value = base + attribute.offset;
        const uint32_t name = attribute.name;
        if (!mayBePatched(form)) return true;

        // The usual reference, as the general case below does it.
        if (form == dw::FORM_ref4 && name != dw::AT_sibling) {
            const DieNode* target = findTarget(inputOffset_ + load32(value, swap_), readAt, findDie);
            if (target && target->newOffset >= 0) store32(value, uint32_t(target->newOffset - newOffset_), swap_);
            return true;
        }
        if (name == dw::AT_language && form == dw::FORM_data2 && load16(value, swap_) == dw::LANG_maker) {
            store16(value, dw::LANG_maker_converted, swap_);
        } else if (form == dw::FORM_ref_addr) {
            if (const auto moved = referencedDie(load32(value, swap_), findDie, context)) store32(value, *moved, swap_);
        } else if (isUnitReferenceForm(form)) {
            // Unit-relative references follow the DIEs that the rewrites
            // grew, shrank, added or left out.
            int64_t targetOffset = -1;
            if (name == dw::AT_sibling) {
                targetOffset = subtreeEnd(index, context.endAt);
            } else {
                ByteCursor old(value, size, swap_);
                // An 8-byte reference is read by its low half; a unit is
                // never larger.
                const uint32_t relative = form == dw::FORM_ref_udata ? readUleb128(old)
                                          : form == dw::FORM_ref8    ? load32(value + (swap_ ? 4 : 0), swap_)
                                                                     : readValue(value, size, swap_);
                const DieNode* target = findTarget(inputOffset_ + relative, readAt, findDie);
                if (target) targetOffset = target->newOffset;
            }
            if (targetOffset < 0) return true;
            const uint64_t relative = uint64_t(targetOffset - newOffset_);
            if (form == dw::FORM_ref_udata) {
                if (!writeUlebInPlace(value, size, uint32_t(relative))) return sound = fail("reference");
            } else if (form == dw::FORM_ref8) {
                store32(value + (swap_ ? 4 : 0), uint32_t(relative), swap_);
                store32(value + (swap_ ? 0 : 4), 0, swap_);
            } else {
                if (size < 4 && relative >> (8 * size) != 0) return sound = fail("reference");
                writeValue(value, size, uint32_t(relative), swap_);
            }
        } else if (name == dw::AT_GNU_locviews && (form == dw::FORM_data4 || form == dw::FORM_sec_offset) &&
                   locations_ && size == 4) {
            // Views that the lists did not keep (between the maker's lists,
            // which the maker's compilers never write) keep their value.
            if (const auto moved = locations_->newViewOffset(load32(value, swap_))) store32(value, *moved, swap_);
        } else if (isLocationListAttribute(name) && (form == dw::FORM_data4 || form == dw::FORM_sec_offset) &&
                   locations_ && size == 4) {
            const std::optional<uint32_t> moved = locations_->newListOffset(load32(value, swap_));
            if (!moved) {
                context.error = formatText("Error, the DIE at 0x%x names a location list at 0x%x that .debug_loc does "
                                           "not hold\n",
                                           unsigned(node.inputOffset < 0 ? 0 : node.inputOffset),
                                           unsigned(load32(value, swap_)));
                return sound = false;
            }
            store32(value, *moved, swap_);
        } else if (name == dw::AT_stmt_list && form == dw::FORM_data4 && entry.tag == dw::TAG_compile_unit &&
                   context.lines && lineProgram_ >= 0) {
            if (const auto moved = context.lines->newProgramOffset(lineProgram_)) store32(value, *moved, swap_);
        }
        return true;
    });
    return sound;
}

std::optional<std::string> CompileUnit::producer(const std::function<std::string_view(uint32_t)>& strings) const
{
    if (kept_) {
        if (!kept_->producerAt) return std::nullopt;
        const uint8_t* value = bytes_.data() + *kept_->producerAt;
        if (kept_->producerForm == dw::FORM_strp) return std::string(strings(load32(value, swap_)));
        return std::string(reinterpret_cast<const char*>(value));
    }
    const DieNode* unit = nullptr;
    for (size_t index = 0; index < nodes_.size(); ++index) {
        if (const DieNode& node = nodes_[index]; node.effective().tag == dw::TAG_compile_unit) {
            unit = &node;
            break;
        }
    }
    if (!unit) return std::nullopt;
    const std::optional<AttributeValue> at = unit->findAttribute(dw::AT_producer, swap_);
    if (!at) return std::nullopt;
    const uint8_t* value = unit->bytes().data() + at->offset;
    if (at->form == dw::FORM_string)
        return std::string(reinterpret_cast<const char*>(value), size_t(std::max(at->size - 1, 0)));
    if (at->form == dw::FORM_strp && at->size == 4) return std::string(strings(load32(value, swap_)));
    return std::nullopt;
}

}  // namespace dwc
