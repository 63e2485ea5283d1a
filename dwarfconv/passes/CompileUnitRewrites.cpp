#include "passes/CompileUnit.h"

#include <algorithm>

#include "core/Endian.h"
#include "core/Leb128.h"
#include "core/ZeroPageTable.h"
#include "dwarf/DwarfCodes.h"
#include "dwarf/Forms.h"
#include "dwarf/LocationExpr.h"
#include "passes/DebugRangesSection.h"
#include "passes/UnderscoreNames.h"

namespace dwc {

namespace {

// Gives the DIEs' values of the attribute in DW_FORM_block1 the block that
// rewrite makes of each, where it makes one.
void rewriteBlocks(const std::vector<DieNode*>& nodes, uint32_t name, bool swap,
                   std::optional<std::vector<uint8_t>> (*rewrite)(Block))
{
    for (DieNode* node : nodes) {
        const std::optional<AttributeValue> at = node->findAttribute(name, swap);
        if (!at || at->form != dw::FORM_block1) continue;
        if (auto rewritten = rewrite(node->bytes().subspan(size_t(at->offset), size_t(at->size))))
            node->replaceBytes(at->offset, at->size, *rewritten);
    }
}

}  // namespace

std::pair<const AbbrevEntry*, uint32_t> CompileUnit::decodeDie(uint32_t at) const
{
    ByteCursor cursor(const_cast<uint8_t*>(bytes_.data()), int32_t(bytes_.size()), swap_);
    cursor.skip(at);
    const AbbrevEntry* entry = table_ ? table_->find(readUleb128(cursor)) : nullptr;
    if (!entry) return {nullptr, 0};
    walkValuesWithBytes(cursor, *entry, [](const AttributeValue&) { return true; });
    return {entry, uint32_t(cursor.position()) - at};
}

const DiePlaces& CompileUnit::places()
{
    Lists& held = lists();
    if (!held.places) {
        const DiePlaces& places = held.places.emplace(*starts_, inputOffset_, uint32_t(bytes_.size()));
        held.nodeAt = ZeroPageTable(places.count(), DieNode::NONE);
        nodes_.forEach([&](size_t index, const DieNode& node) {
            if (index < readCount_) held.nodeAt.set(places.of(uint32_t(node.inputOffset) - inputOffset_), int32_t(index));
        });
    }
    return *held.places;
}

int32_t CompileUnit::nodeIndexAt(uint32_t at)
{
    if (!isDieStart(at)) return DieNode::NONE;
    const uint32_t place = places().of(at);
    if (const int32_t known = lists_->nodeAt[place]; known != DieNode::NONE) return known;
    const auto [entry, size] = decodeDie(at);
    if (!entry) return DieNode::NONE;
    addNode(at, *entry, size);
    lists_->nodeAt.set(place, int32_t(nodes_.size() - 1));
    return int32_t(nodes_.size() - 1);
}

const DieNode* CompileUnit::dieAt(uint32_t offset, uint32_t place, DieNode& view)
{
    if (const int32_t known = lists().nodeAt[place]; known != DieNode::NONE) return at(known);
    const auto [entry, size] = decodeDie(offset);
    if (!entry) return nullptr;
    view.abbrev = entry;
    view.viewInput(bytes_.subspan(offset, size));
    return &view;
}

void CompileUnit::rebuildAttribute(DieNode& node, uint32_t name, uint32_t form, std::span<const uint8_t> value,
                                   bool remove)
{
    AbbrevTable::Change change;
    if (remove) {
        if (!node.effective().has(name) || !node.removeAttribute(name, swap_)) return;
        change.removed = name;
    } else {
        change.added = AttrSpec{name, form};
        node.appendBytes(value);
    }
    node.setAbbrev(table_->changed(node.effective(), change));
}

void CompileUnit::cutLocationPieces()
{
    rewriteBlocks(listsHeld().pieceLocations, dw::AT_location, swap_, cutAtPiece);
}

void CompileUnit::rewriteFrameBases()
{
    rewriteBlocks(listsHeld().frameBases, dw::AT_frame_base, swap_, rewriteFrameBase);
}

void CompileUnit::addLinkageNames(const SymbolLookup& symbolName)
{
    if (!table_) return;
    // What a nameless variable's types lead to, and what the naming DIE
    // holds, are learnt once for each DIE: many variables of one type cost
    // no more than one. By the DIE's place: the naming DIE's node, or NONE
    // for types that name nothing (a chain that ends, or leads back to a DIE
    // already passed). The DIEs passed on the way need no node of their own.
    constexpr int32_t UNKNOWN = -2, PASSED = -3;  // PASSED: on the walk under way
    ZeroPageTable namingOf;
    std::vector<uint32_t> path;
    DieNode view;
    // The naming DIE that the types of the nameless DIE at an offset in the
    // unit lead to.
    const auto leadsTo = [&](uint32_t at) {
        const DiePlaces& numbered = places();
        if (namingOf.empty()) {
            namingOf = ZeroPageTable(numbered.count(), UNKNOWN);
            // A walk passes each DIE once at most: room for the longest at
            // once, whose pages are taken only as it goes.
            path.reserve(numbered.count());
        }
        path.clear();
        int32_t found = DieNode::NONE;
        while (isDieStart(at)) {
            const uint32_t place = numbered.of(at);
            if (namingOf[place] != UNKNOWN) {
                if (namingOf[place] != PASSED) found = namingOf[place];
                break;
            }
            const DieNode* node = dieAt(at, place, view);
            if (!node) break;
            if (node->effective().has(dw::AT_name)) {
                found = nodeIndexAt(at);
                if (!path.empty()) namingOf.set(place, found);
                break;
            }
            namingOf.set(place, PASSED);
            path.push_back(place);
            const std::optional<uint32_t> next = node->typeReference(inputOffset_, swap_);
            if (!next || *next == 0) break;
            at = *next - inputOffset_;
        }
        for (const uint32_t passed : path) namingOf.set(passed, found);
        return found;
    };
    // What the variables that reach a naming DIE through their types take
    // of it.
    struct Naming {
        bool member;  // the variable is the target
        bool target;  // the target is no base type
        bool linked;  // the DIE, as a target, has a linkage name
        std::optional<UnderscoreNames::Name> name;  // none unless a string of a byte or more
    };
    std::vector<Naming> namings;
    ZeroPageTable namingSlot;  // by the naming DIE's place: its facts in namings, or NONE
    const auto placeOf = [&](const DieNode& naming) {
        if (namingSlot.empty()) namingSlot = ZeroPageTable(places().count(), DieNode::NONE);
        return places().of(uint32_t(naming.inputOffset) - inputOffset_);
    };
    UnderscoreNames underscores;
    const auto nameOf = [&](const DieNode& naming) -> std::optional<UnderscoreNames::Name> {
        const std::optional<AttributeValue> name = naming.findAttribute(dw::AT_name, swap_);
        if (!name || name->form != dw::FORM_string || name->size < 2) return std::nullopt;
        return underscores.name({reinterpret_cast<const char*>(naming.bytes().data() + name->offset),
                                 size_t(name->size - 1)});
    };
    // A target keeps the one linkage name it has, or the first it gets.
    const auto link = [&](DieNode& target, std::string_view symbol) {
        std::vector<uint8_t> value(symbol.begin(), symbol.end());
        value.push_back(0);
        rebuildAttribute(target, dw::AT_MIPS_linkage_name, dw::FORM_string, value, false);
    };
    for (const auto& [variable, address] : listsHeld().staticVariables) {
        const std::optional<std::string_view> symbol = symbolName(address);
        if (!symbol) continue;
        // A variable that has a name is its own naming DIE and target.
        if (variable->effective().has(dw::AT_name)) {
            const std::optional<UnderscoreNames::Name> name = nameOf(*variable);
            if (!name || symbol->size() <= 1 || variable->effective().has(dw::AT_MIPS_linkage_name) ||
                underscores.underscored(*symbol, *name))
                continue;
            link(*variable, *symbol);
            // Nameless variables whose types lead to it may follow.
            if (!namingSlot.empty())
                if (const int32_t known = namingSlot[placeOf(*variable)]; known != DieNode::NONE)
                    namings[size_t(known)].linked = true;
            continue;
        }
        const int32_t index = leadsTo(uint32_t(variable->inputOffset) - inputOffset_);
        if (index == DieNode::NONE) continue;
        DieNode* naming = at(index);
        const uint32_t place = placeOf(*naming);
        const bool first = namingSlot[place] == DieNode::NONE;
        if (first) {
            namingSlot.set(place, int32_t(namings.size()));
            namings.emplace_back();
        }
        Naming& facts = namings[size_t(namingSlot[place])];
        if (first) {
            facts.member = naming->effective().tag == dw::TAG_member;
            facts.target = facts.member || naming->effective().tag != dw::TAG_base_type;
            facts.linked = !facts.member && naming->effective().has(dw::AT_MIPS_linkage_name);
            facts.name = nameOf(*naming);
        }
        if (!facts.target || !facts.name || symbol->size() <= 1) continue;
        DieNode& target = facts.member ? *variable : *naming;
        const bool linked = facts.member ? target.effective().has(dw::AT_MIPS_linkage_name) : facts.linked;
        if (linked || underscores.underscored(*symbol, *facts.name)) continue;
        link(target, *symbol);
        if (!facts.member) facts.linked = true;
    }
}

void CompileUnit::readChain(uint32_t first, std::vector<ChainDie>& dies)
{
    // A chain of children ends with a null entry, unless the unit did.
    const auto passNullEntry = [&](uint32_t& offset) {
        if (offset >= readEnd_) return;
        ByteCursor cursor(const_cast<uint8_t*>(bytes_.data()), int32_t(readEnd_), swap_);
        cursor.skip(offset);
        if (readUleb128(cursor) == 0 && !cursor.overrun()) offset = uint32_t(cursor.position());
    };
    uint32_t next = first;
    // The depth of the chain being read: a level deeper at a first child,
    // one back up where a chain of children ended.
    uint32_t depth = 0;
    for (;;) {
        // A chain goes on while a read DIE starts where the last subtree
        // ended.
        const int32_t from = nodeIndexAt(next);
        if (from == DieNode::NONE) {
            if (depth == 0) break;
            --depth;
            passNullEntry(next);
            continue;
        }
        dies.push_back({from, depth});
        next += nodeSizes_[size_t(from)];
        if (!at(from)->effective().hasChildren()) continue;
        // The first child is read right after its parent.
        if (isDieStart(next))
            ++depth;
        else
            passNullEntry(next);
    }
}

int32_t CompileUnit::copyChain(uint32_t first)
{
    // Every DIE of the chain has its node before the first copy is made, so
    // that each copy's first child is the node right after it.
    std::vector<ChainDie> dies;
    readChain(first, dies);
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
    for (const NamelessVariable& nameless : listsHeld().namelessVariables) {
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
            AbbrevTable::Change change;
            change.tag = dw::TAG_variable;
            if (member->effective().has(dw::AT_data_member_location) &&
                member->removeAttribute(dw::AT_data_member_location, swap_))
                change.removed = dw::AT_data_member_location;
            change.added = AttrSpec{dw::AT_location, location->form};
            member->appendBytes(value);
            member->setAbbrev(table_->changed(member->effective(), change));
        }
        // The members follow the variable in its chain.
        const Subtree& after = subtrees_[nameless.subtree];
        lists().copyEdits.push_back({after.end, after.end, 0, after.depth, UnitEdit::COPIES, copies});
    }
}

void CompileUnit::addUnitRanges(DebugRangesSection& ranges)
{
    if (!table_) return;
    // The unit's list is appended once: a unit DIE after the first names
    // the same ranges, which no copy of them need hold again.
    std::optional<uint32_t> appended;
    for (DieNode* unit : unitDies_) {
        const AbbrevEntry& entry = unit->effective();
        if (entry.has(dw::AT_low_pc) || entry.has(dw::AT_high_pc) || entry.has(dw::AT_ranges)) continue;
        if (const auto language = unit->findAttribute(dw::AT_language, swap_)) {
            const uint8_t* p = unit->bytes().data() + language->offset;
            const uint32_t code = loadValue(p, std::min(language->size, 2), swap_);
            if (code != dw::LANG_maker) return;
        }
        const std::optional<size_t> index = ranges.findUnitList(inputOffset_);
        if (!index) return;
        if (!appended) appended = ranges.appendUnitList(*index);
        const uint32_t offset = *appended;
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
    for (DieNode* pointer : listsHeld().unsizedPointers) {
        uint32_t addressClass = 0;
        if (const auto found = pointer->findAttribute(dw::AT_address_class, swap_)) {
            ByteCursor value(const_cast<uint8_t*>(pointer->bytes().data() + found->offset), found->size, swap_);
            addressClass = found->form == dw::FORM_udata ? readUleb128(value)
                                                         : loadValue(value.data(), found->size, swap_);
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

}  // namespace dwc
