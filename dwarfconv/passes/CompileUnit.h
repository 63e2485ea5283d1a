#pragma once
// One compile unit of ".debug_info": its header, its DIE tree and the DIEs
// the rewrites look at, read once from the unit's input bytes; then laid out
// again and its references patched in the output.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/DspLayout.h"
#include "dwarf/AttributePlan.h"
#include "passes/DieNode.h"
#include "passes/DieStore.h"
#include "passes/KeptUnit.h"

namespace dwc {

class DebugAbbrevSection;
class DebugRangesSection;
class LineProgramIndex;
class LocationListIndex;
class RunWriter;

// What the units of one section share while they are read.
struct UnitContext {
    DebugAbbrevSection* abbrev = nullptr;
    LocationListIndex* locations = nullptr;
    LineProgramIndex* lines = nullptr;
    bool swap = false;
    bool double64 = false;  // set when a unit shows a 64-bit double
    int serial = 0;         // location-list references counted so far
    std::string error;      // why reading or patching failed
    std::vector<int32_t> readAt;  // finishOffsets' table by offset in a unit, all NONE between units
    std::vector<int32_t> endAt;   // finishOffsets' subtree ends by node of a unit, once one is asked for
    std::vector<AttributePlan> plans;  // by abbreviation of the unit read or patched
    // Where the DIE of a kept unit that began at an input offset lies in the
    // output, once every unit is written (kept units hold no DIE nodes).
    std::function<std::optional<uint32_t>(uint32_t inputOffset)> keptDieOffset;
};

// The DIE at an input section offset, looked up across all units.
using DieLookup = std::function<const DieNode*(uint32_t inputOffset)>;
using SymbolLookup = std::function<std::optional<std::string_view>(uint32_t address)>;

// One re-read image's rewrite of .debug_info addresses for the DSP cores.
struct DspRelocation {
    const DspLayout& dsp;
    bool isDspFile;
    const std::vector<uint32_t>& dspListOffsets;  // the range lists of DSP sections
    std::vector<std::string>& keepNames;          // external labels kept in the final output
    std::function<std::string_view(uint32_t)> strings;  // ".debug_str" at an offset
};

class CompileUnit {
public:
    CompileUnit(std::span<const uint8_t> bytes, uint32_t inputOffset);
    CompileUnit(const CompileUnit&) = delete;
    CompileUnit& operator=(const CompileUnit&) = delete;

    // Reads the header and the tree; false for a unit that cannot be read
    // whole (its table or a DIE's declaration missing, nesting beyond
    // reason), with context.error saying why. A unit of a version that the
    // converter does not rewrite is kept as it is, or refused.
    bool parse(UnitContext& context);

    // The rewrites for the debugger.
    void cutLocationPieces();
    void addLinkageNames(const SymbolLookup& symbolName);
    void liftAnonymousUnions();
    void addUnitRanges(DebugRangesSection& ranges);
    void fixPointerTypes();
    void rewriteFrameBases();

    // The DSP rewrite of a re-read image, patching 4-byte values in place in
    // the unit's bytes.
    void relocateLabels(DspRelocation& run);
    void relocateSubprograms(const DspRelocation& run);
    void relocateUnitDies(const DspRelocation& run);
    void relocateStaticVariables(const DspRelocation& run);

    // The unit's output size; 0 when it has no root.
    uint32_t outputSize() const;
    // Writes the unit at out's end, each DIE recording its new offset.
    void serialize(std::vector<uint8_t>& out);
    // Patches the header and every written DIE in out; false with
    // context.error set for a value that cannot follow its target.
    bool finishOffsets(std::vector<uint8_t>& out, const DieLookup& findDie, UnitContext& context) const;

    // Once the unit is laid out: keeps where each DIE read went and frees the
    // tree, the unit's bulk; findDie then finds none.
    void releaseTree();
    // The output offset of the DIE that started at inputOffset, from the
    // tree or, once it is freed, from what it left.
    std::optional<uint32_t> newDieOffset(uint32_t inputOffset) const;

    // The DIE of this unit that starts at inputOffset, or null.
    const DieNode* findDie(uint32_t inputOffset) const;
    // The producer of the first compile-unit DIE (strp values through
    // strings); none when it names none in a string form.
    std::optional<std::string> producer(const std::function<std::string_view(uint32_t)>& strings) const;

    uint32_t inputOffset() const { return inputOffset_; }
    uint32_t inputLength() const { return uint32_t(bytes_.size()); }
    int64_t newOffset() const { return newOffset_; }
    int64_t newLength() const { return newLength_; }
    uint16_t version() const { return version_; }
    const DieNode* root() const { return root_; }
    int lineProgram() const { return lineProgram_; }
    // Written out as it was read (a version the converter does not rewrite).
    bool kept() const { return kept_ != nullptr; }

private:
    struct Pending {
        DieNode* node;
        bool asChild;
        uint32_t low;
        uint32_t high;
        int depth;
    };
    struct StaticVariable {
        DieNode* node;
        uint32_t address;
    };
    // Reads node's values that the plan looks at, leaving the cursor at the
    // DIE's end; low and high take a block's or function's addresses.
    void readAttributes(DieNode& node, ByteCursor& cursor, const AbbrevEntry& entry, const AttributePlan& plan,
                        UnitContext& context, uint32_t& low, uint32_t& high);
    DieNode* findNode(uint32_t inputOffset);
    int32_t findIndex(uint32_t inputOffset) const;
    DieNode* at(int32_t index) { return index == DieNode::NONE ? nullptr : &nodes_[size_t(index)]; }
    const DieNode* at(int32_t index) const { return index == DieNode::NONE ? nullptr : &nodes_[size_t(index)]; }
    // Copies the chain from head on; the index of the first copy.
    int32_t copyChain(int32_t head);
    void rebuildAttribute(DieNode& node, uint32_t name, uint32_t form, std::span<const uint8_t> value,
                          bool remove);
    // Chains are named by the index of their first node.
    uint32_t chainSize(int32_t head, bool terminate) const;
    void emitChain(int32_t head, bool terminate, RunWriter& out);
    // Where the node's subtree ends in the output: where its next sibling
    // starts, else from ends, the unit's table that it fills when empty.
    int32_t subtreeEnd(int32_t index, std::vector<int32_t>& ends) const;
    // Fills ends for each subtree of the chain, given where the chain ends
    // (before its terminator).
    void chainEnds(int32_t head, int32_t chainEnd, std::vector<int32_t>& ends) const;
    // readAt: by offset in the unit, the index of the read DIE that starts
    // there or NONE; it finds the unit's own DIEs faster than findDie.
    // Patches the values that plan looks at in the node at index.
    bool patchDie(int32_t index, const AttributePlan& plan, std::vector<uint8_t>& out, const DieLookup& findDie,
                  const std::vector<int32_t>& readAt, UnitContext& context) const;
    const DieNode* findTarget(uint32_t inputOffset, const std::vector<int32_t>& readAt,
                              const DieLookup& findDie) const;
    bool written(const DieNode& node) const { return redundant_.empty() || !redundant_.count(&node); }
    // The value bytes of a read DIE's attribute in the unit's own bytes.
    uint8_t* valueInPlace(const DieNode& node, const AttributeValue& at) const;
    void relocatePcs(DieNode& node, const DspRelocation& run);
    bool parseKept(UnitContext& context);
    bool finishKept(std::vector<uint8_t>& out, const DieLookup& findDie, UnitContext& context) const;
    // Where the DIE named by a DW_FORM_ref_addr value went.
    static std::optional<uint32_t> referencedDie(uint32_t inputOffset, const DieLookup& findDie,
                                                 const UnitContext& context);

    std::span<const uint8_t> bytes_;
    uint32_t inputOffset_;
    int64_t newOffset_ = -1;
    int64_t newLength_ = -1;
    uint16_t version_ = 0;
    uint32_t abbrevOffset_ = 0;
    uint8_t addressSize_ = 0;
    bool swap_ = false;
    AbbrevTable* table_ = nullptr;
    int lineProgram_ = -1;
    LocationListIndex* locations_ = nullptr;
    std::unique_ptr<KeptUnit> kept_;
    bool outsideReferences_ = false;  // a unit-relative reference read leads past the unit

    DieStore nodes_;  // every DIE, read ones first in input order
    size_t readCount_ = 0;
    DieNode* root_ = nullptr;
    std::vector<DieNode*> pieceLocations_;
    std::vector<StaticVariable> staticVariables_;
    std::vector<DieNode*> namelessVariables_;
    std::vector<DieNode*> unsizedPointers_;
    std::vector<DieNode*> frameBases_;
    std::vector<DieNode*> unitDies_;
    std::vector<DieNode*> labels_;
    std::set<const DieNode*> redundant_;
    std::vector<std::pair<uint32_t, uint32_t>> placed_;  // input and output offsets, once the tree is freed
};

}  // namespace dwc
