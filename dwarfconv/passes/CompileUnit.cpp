#include "passes/CompileUnit.h"

#include <algorithm>

#include "core/Endian.h"
#include "core/Format.h"
#include "core/Leb128.h"
#include "dwarf/DwarfCodes.h"
#include "dwarf/Forms.h"
#include "dwarf/LocationExpr.h"
#include "passes/DebugAbbrevSection.h"
#include "passes/DwarfNeighbours.h"

namespace dwc {

namespace {

// Whether noteValue looks at a value: most values are passed over by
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

}  // namespace

CompileUnit::CompileUnit(std::span<const uint8_t> bytes, uint32_t inputOffset) : bytes_(bytes), inputOffset_(inputOffset)
{
}

CompileUnit::CompileUnit(std::span<const uint8_t> bytes, uint32_t inputOffset, const Held& held, UnitContext& context)
    : bytes_(bytes), inputOffset_(inputOffset)
{
    readHeader(context);
    starts_ = &context.starts;
    lineProgram_ = held.lineProgram;
    if (held.newOffset >= 0) {
        newOffset_ = held.newOffset;
        newLength_ = held.length;
    }
    if (held.flags & Held::KEPT) {
        // The same bytes, read as they were the first time.
        std::string error;
        if (std::optional<KeptUnit> kept = readKeptUnit(bytes_, inputOffset_, swap_, *context.abbrev, error))
            kept_ = std::make_unique<KeptUnit>(std::move(*kept));
        return;
    }
    version_ = held.version;
    sitesBegin_ = held.sitesBegin;
    sitesEnd_ = held.sitesEnd;
    readEnd_ = held.readEnd;
    hasRoot_ = held.flags & Held::HAS_ROOT;
    outsideReferences_ = held.flags & Held::OUTSIDE_REFERENCES;
    if (held.flags & Held::UNIT_ROOT) {
        const auto [entry, size] = decodeDie(HEADER_SIZE);
        DieNode& root = addNode(HEADER_SIZE, *entry, size);
        unitDies_.push_back(&root);
        readCount_ = 1;
        if (held.rootEntry) {
            // The root as the rewrite left it.
            std::vector<uint8_t> changed = rootUnder(*held.rootEntry, size);
            changed.insert(changed.end(), held.added, held.added + held.addedSize);
            root.replaceBytes(0, int32_t(size), changed);
            root.abbrev = held.rootEntry;
        }
    }
    // Once written, the layout that patching reads: none but the root's
    // change.
    if (held.newOffset >= 0) {
        if (held.rootEntry)
            layout();
        else
            layout_.emplace();
    }
}

std::vector<uint8_t> CompileUnit::rootUnder(const AbbrevEntry& entry, uint32_t size) const
{
    ByteCursor cursor(const_cast<uint8_t*>(bytes_.data()), int32_t(bytes_.size()), swap_);
    cursor.skip(HEADER_SIZE);
    readUleb128(cursor);
    std::vector<uint8_t> bytes;
    // Room for the value a change adds too.
    bytes.reserve(size_t(ulebSize(entry.code)) + HEADER_SIZE + size - size_t(cursor.position()) + Held::ADDED_BYTES);
    appendUleb128(bytes, entry.code);
    bytes.insert(bytes.end(), bytes_.begin() + cursor.position(), bytes_.begin() + HEADER_SIZE + size);
    return bytes;
}

std::optional<CompileUnit::Held> CompileUnit::held() const
{
    if (kept_) {
        if (bytes_.size() > Held::KEPT_BYTES) return std::nullopt;
        Held held;
        held.newOffset = int32_t(newOffset_);
        held.length = uint32_t(bytes_.size());
        held.readEnd = uint32_t(bytes_.size());
        held.lineProgram = lineProgram_;
        held.flags = Held::KEPT;
        return held;
    }
    if (lists_ || !readEdits_.empty() || !subtrees_.empty() || (layout_ && !layout_->edits().empty()) ||
        nodes_.size() != unitDies_.size() || nodes_.size() > 1 || readCount_ != nodes_.size())
        return std::nullopt;
    Held held;
    int64_t growth = 0;
    if (nodes_.size() == 1) {
        // The root as the bytes give it again, or as they give it behind
        // another code with a short value added at its end.
        const DieNode& root = nodes_[0];
        if (root.inputOffset != int32_t(inputOffset_ + HEADER_SIZE)) return std::nullopt;
        const auto [entry, size] = decodeDie(HEADER_SIZE);
        if (!entry || size != nodeSizes_[0]) return std::nullopt;
        if (root.changed()) {
            const std::vector<uint8_t> values = rootUnder(*root.abbrev, size);
            const std::span<const uint8_t> now = root.bytes();
            if (now.size() < values.size() || now.size() - values.size() > Held::ADDED_BYTES ||
                !std::equal(values.begin(), values.end(), now.begin()))
                return std::nullopt;
            held.rootEntry = root.abbrev;
            held.addedSize = uint8_t(now.size() - values.size());
            std::copy(now.begin() + ptrdiff_t(values.size()), now.end(), held.added);
            growth = int64_t(now.size()) - int64_t(size);
        } else if (root.abbrev != entry) {
            return std::nullopt;
        }
        held.flags |= Held::UNIT_ROOT;
    }
    held.newOffset = int32_t(newOffset_);
    // Nothing overlaps the root's change: the unit is written whole, unless
    // it has no root.
    held.length = hasRoot_ ? uint32_t(int64_t(readEnd_) + growth) : 0;
    held.version = version_;
    held.readEnd = readEnd_;
    held.sitesBegin = uint32_t(sitesBegin_);
    held.sitesEnd = uint32_t(sitesEnd_);
    held.lineProgram = lineProgram_;
    if (hasRoot_) held.flags |= Held::HAS_ROOT;
    if (outsideReferences_) held.flags |= Held::OUTSIDE_REFERENCES;
    return held;
}

std::optional<uint32_t> CompileUnit::heldDieOffset(const Held& held, uint32_t unitOffset, uint32_t relative,
                                                   const UnitContext& context)
{
    if (held.newOffset < 0) return std::nullopt;
    const bool place = held.flags & Held::KEPT ? relative < held.readEnd : startsDie(&context.starts, unitOffset, relative);
    if (!place) return std::nullopt;
    // What follows a changed root moved by what the root grew.
    const uint32_t growth = held.rootEntry && relative > HEADER_SIZE ? held.length - held.readEnd : 0;
    return uint32_t(held.newOffset) + relative + growth;
}

void CompileUnit::readHeader(UnitContext& context)
{
    swap_ = context.swap;
    locations_ = context.locations;
    ByteCursor cursor(const_cast<uint8_t*>(bytes_.data()), int32_t(bytes_.size()), swap_);
    cursor.read32();
    version_ = cursor.read16();
    if (bytes_.size() < HEADER_SIZE || !dw::isRewrittenVersion(version_)) return;
    abbrevOffset_ = cursor.read32();
    addressSize_ = cursor.read8();
    table_ = context.abbrev->tableAt(abbrevOffset_);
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
    uint32_t depth;
    Kind kind;
};

[[gnu::always_inline]] inline void CompileUnit::readDie(ByteCursor& cursor, uint32_t start, const AbbrevEntry& entry,
                                 const ReadPlan& plan, UnitContext& context, ReadFindings& found,
                                 int32_t& subtree, uint32_t depth)
{
    // Every value to the DIE's end, runs of fixed-size values in one move,
    // each value that reading or patching looks at noted on the spot: every
    // DIE of the image comes here.
    const AttrSpec* specs = entry.specs.data();
    int expectedDouble = 0;
    const auto look = [&](int32_t at, int32_t size, uint32_t form, uint32_t name, uint8_t mark)
                          __attribute__((always_inline)) {
        if (const uint8_t kind = mark & ReadStep::MARK_KIND) {
            if (PatchKind(kind - 1) == PatchKind::SIBLING && subtree < 0) subtree = addSubtree(start, depth);
            context.sites.push_back({uint32_t(at), uint8_t(form), PatchKind(kind - 1)});
        }
        if (mark & ReadStep::MARK_FIXED_REFERENCE) {
            const uint8_t* value = bytes_.data() + at;
            if ((size == 4 ? load32(value, swap_) : loadValue(value, size, swap_)) >= inputLength())
                outsideReferences_ = true;
        } else if (mark & ReadStep::MARK_READ) {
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
    readHeader(context);
    // Fewer bytes than a header hold no unit of any version: nothing to read.
    if (bytes_.size() < HEADER_SIZE) return true;
    if (!dw::isRewrittenVersion(version_)) return parseKept(context);
    ByteCursor cursor(const_cast<uint8_t*>(bytes_.data()), int32_t(bytes_.size()), swap_);
    cursor.skip(HEADER_SIZE);

    // A DIE's plan is found by its code: a load less before its values. The
    // codes named stay those of the table until a unit of another comes.
    if (table_ != context.planTable) {
        for (const uint32_t code : context.codesNamed) context.planByCode[code] = nullptr;
        context.codesNamed.clear();
        context.planTable = table_;
    }
    const ReadPlan** byCode = context.planByCode.data();
    size_t codeCount = context.planByCode.size();
    std::vector<uint64_t>& starts = context.starts;
    if (const size_t words = (size_t(inputOffset_) + bytes_.size() + 63) / 64; starts.size() < words)
        starts.resize(words);
    starts_ = &starts;
    std::vector<PatchSite>& sites = context.sites;
    sitesBegin_ = sites.size();
    // A chain a level, as deep as the DIEs nest: room at once for the
    // depths compilers write.
    std::vector<OpenChain> chains;
    chains.reserve(64);
    chains.push_back({-1, -1, 0, 0, 0, OpenChain::ROOT});
    size_t open = 1;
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
            if (!table_) {
                context.error = formatText("Error, the compile unit at 0x%x of .debug_info names abbreviations at "
                                           "0x%x, where .debug_abbrev holds no table\n",
                                           unsigned(inputOffset_), unsigned(abbrevOffset_));
                return false;
            }
            const AbbrevEntry* entry = table_->find(code);
            if (!entry) {
                context.error = formatText(
                    "Error, the DIE at 0x%x uses abbreviation %u, which its table does not declare\n",
                    unsigned(inputOffset_ + start), unsigned(code));
                return false;
            }
            if (entry->lookup.get()) {
                const auto [kept, fresh] = context.indexedReadPlans.try_emplace(entry);
                if (fresh) makeReadingPlan(*entry, kept->second);
                known = &kept->second;
            } else {
                // A plan in the entry's place may be another table's.
                ReadPlan* placed = context.readPlans.at(entry->index);
                if (!placed || placed->entry != entry) {
                    placed = &context.readPlans.place(entry->index);
                    makeReadingPlan(*entry, *placed);
                }
                known = placed;
            }
            // The codes that compilers number from 1, up to about twice the
            // entries, are found by index.
            if (code <= 2 * size_t(table_->size()) + 16) {
                if (code >= codeCount) {
                    context.planByCode.resize(std::max(size_t(code) + 1, 2 * codeCount), nullptr);
                    byCode = context.planByCode.data();
                    codeCount = context.planByCode.size();
                }
                byCode[code] = known;
                context.codesNamed.push_back(code);
            }
        }
        const ReadPlan& plan = *known;
        const AbbrevEntry* const entry = plan.entry;
        const uint64_t bit = uint64_t(inputOffset_) + start;
        starts[bit >> 6] |= uint64_t(1) << (bit & 63);
        const bool isRoot = !hasRoot;
        hasRoot = true;
        ReadFindings found;
        int32_t subtree = -1;
        // A block may be left out, with what reading noted of it.
        const bool block = plan.note & ReadPlan::NOTE_LEXICAL_BLOCK;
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
            if ((note & ReadPlan::NOTE_PICKED) || found.piece || found.staticAddress) {
                DieNode& node = addNode(start, *entry, size);
                if (found.piece) lists().pieceLocations.push_back(&node);
                if (found.staticAddress) lists().staticVariables.push_back({&node, *found.staticAddress});
                if (note & ReadPlan::NOTE_UNSIZED_POINTER) lists().unsizedPointers.push_back(&node);
                if (note & ReadPlan::NOTE_FRAME_BASE) lists().frameBases.push_back(&node);
                if (note & ReadPlan::NOTE_UNIT_DIE) unitDies_.push_back(&node);
                if (note & ReadPlan::NOTE_LABEL) lists().labels.push_back(&node);
                if (note & ReadPlan::NOTE_NAMELESS_VARIABLE) {
                    if (subtree < 0) subtree = addSubtree(start, chain.depth);
                    lists().namelessVariables.push_back({&node, size_t(subtree)});
                }
            }
        }
        // What follows the root is a chain of its own, whose end is written.
        if (chain.kind == OpenChain::ROOT && !isRoot) chain.kind = OpenChain::WRITTEN;
        if (entry->hasChildren()) {
            const OpenChain children{subtree, -1, found.low, found.high, chain.depth + 1,
                                     dropped ? OpenChain::DROPPED : OpenChain::WRITTEN};
            if (open == chains.size())
                chains.push_back(children);
            else
                chains[open] = children;
            ++open;
        } else {
            chain.last = subtree;
        }
    }
    readEnd_ = readEnd;
    hasRoot_ = hasRoot;
    readCount_ = nodes_.size();
    sitesEnd_ = sites.size();
    return true;
}

int32_t CompileUnit::addSubtree(uint32_t die, uint32_t depth)
{
    subtrees_.push_back({die, uint32_t(bytes_.size()), depth});
    return int32_t(subtrees_.size() - 1);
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

const CompileUnit::Lists& CompileUnit::listsHeld() const
{
    static const Lists none;
    return lists_ ? *lists_ : none;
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

bool CompileUnit::parseKept(UnitContext& context)
{
    std::optional<KeptUnit> kept = readKeptUnit(bytes_, inputOffset_, swap_, *context.abbrev, context.error);
    if (!kept) return false;
    if (kept->stmtList && context.lines) lineProgram_ = context.lines->findProgram(*kept->stmtList);
    kept_ = std::make_unique<KeptUnit>(std::move(*kept));
    return true;
}

std::optional<CompileUnit::ProducerAt> CompileUnit::producer() const
{
    if (kept_) {
        if (!kept_->producerAt) return std::nullopt;
        const uint8_t* value = bytes_.data() + *kept_->producerAt;
        if (kept_->producerForm == dw::FORM_strp) return ProducerAt{{}, load32(value, swap_)};
        return ProducerAt{reinterpret_cast<const char*>(value), std::nullopt};
    }
    if (unitDies_.empty()) return std::nullopt;
    const DieNode* unit = unitDies_.front();
    const std::optional<AttributeValue> at = unit->findAttribute(dw::AT_producer, swap_);
    if (!at) return std::nullopt;
    const uint8_t* value = unit->bytes().data() + at->offset;
    if (at->form == dw::FORM_string)
        return ProducerAt{{reinterpret_cast<const char*>(value), size_t(std::max(at->size - 1, 0))}, std::nullopt};
    if (at->form == dw::FORM_strp && at->size == 4) return ProducerAt{{}, load32(value, swap_)};
    return std::nullopt;
}

}  // namespace dwc
