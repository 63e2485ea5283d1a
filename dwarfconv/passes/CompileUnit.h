#pragma once
// One compile unit of ".debug_info", read once from the unit's input bytes:
// its header, nodes for the DIEs the rewrites look at, and where the values
// lie that follow DIEs when they move. A unit that needs no more than its
// bytes tell again is made again from what it held (Held) for each pass. The output is the input's bytes with
// the rewrites' changes, its values then patched. The members are defined
// by role: reading in CompileUnit.cpp (the plans it follows in ReadPlan),
// the rules that change DIEs in CompileUnitRewrites.cpp and, for a re-read
// image's DSP cores, CompileUnitDsp.cpp, the layout and the writing in
// CompileUnitLayout.cpp, and the patching of what moved in
// CompileUnitPatching.cpp.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/DspLayout.h"
#include "core/ZeroPageTable.h"
#include "dwarf/AttributePlan.h"
#include "passes/DieNode.h"
#include "passes/DiePlaces.h"
#include "passes/DieStore.h"
#include "passes/KeptUnit.h"
#include "passes/UnitContext.h"
#include "passes/UnitLayout.h"
#include "sections/KeepNames.h"

namespace dwc {

class DebugRangesSection;

// Where the DIE that began at an input section offset lies in the output,
// looked up across the rewritten units; none where no DIE began.
using DieLookup = std::function<std::optional<uint32_t>(uint32_t inputOffset)>;
using SymbolLookup = std::function<std::optional<std::string_view>(uint32_t address)>;

// One re-read image's rewrite of .debug_info addresses for the DSP cores.
struct DspRelocation {
    const DspLayout& dsp;
    bool isDspFile;
    const std::vector<uint32_t>& dspListOffsets;  // the range lists of DSP sections
    KeepNames& keepNames;                         // external labels kept in the final output
    // Told of every value rewritten, which may lie in ".debug_str" too.
    std::function<void(const uint8_t* at, size_t count)> rewritten;
};

class CompileUnit {
public:
    CompileUnit(std::span<const uint8_t> bytes, uint32_t inputOffset);
    // What a unit keeps between passes when its reading holds no more than
    // its bytes tell again: at most its root, as a unit DIE, which a rewrite
    // may have given another abbreviation and a value of up to 4 bytes at
    // its end, and its values to patch in the context's sites; or a small
    // unit written as it is, read again. A pass makes the unit again from it
    // and lets it go after.
    struct Held {
        static constexpr uint8_t HAS_ROOT = 0x01;
        static constexpr uint8_t UNIT_ROOT = 0x02;  // the root is a unit DIE, which passes look at
        static constexpr uint8_t OUTSIDE_REFERENCES = 0x04;
        static constexpr uint8_t KEPT = 0x08;  // written as it is; readEnd is its length
        // Kept units up to this size are read again for each pass: a larger
        // one holds its reading, which costs a small share of its bytes.
        static constexpr size_t KEPT_BYTES = 256;
        static constexpr size_t ADDED_BYTES = 4;
        int32_t newOffset = -1;  // once written
        uint32_t length = 0;     // in the output: what layOut and outputSize give
        uint32_t readEnd = 0;
        uint32_t sitesBegin = 0;
        uint32_t sitesEnd = 0;
        int32_t lineProgram = -1;
        const AbbrevEntry* rootEntry = nullptr;  // the changed root's; null while it is unchanged
        uint8_t added[ADDED_BYTES] = {};         // the changed root's value at its end
        uint16_t version = 0;
        uint8_t addedSize = 0;
        uint8_t flags = 0;
    };
    // The unit made again from what it held, with the context it was read
    // in.
    CompileUnit(std::span<const uint8_t> bytes, uint32_t inputOffset, const Held& held, UnitContext& context);
    CompileUnit(const CompileUnit&) = delete;
    CompileUnit& operator=(const CompileUnit&) = delete;

    // Reads the header and the tree, nested as deep as it is; false for a
    // unit that cannot be read whole (its table or a DIE's declaration
    // missing), with context.error saying why. A unit of a version that the
    // converter does not rewrite is kept as it is, or refused.
    bool parse(UnitContext& context);
    // What the unit holds when that is all it needs; none when it needs more.
    std::optional<Held> held() const;
    // The output offset of held's unit's DIE that started at an offset in
    // the unit, as newDieOffset gives it.
    static std::optional<uint32_t> heldDieOffset(const Held& held, uint32_t unitOffset, uint32_t relative,
                                                 const UnitContext& context);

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

    // Lays the unit out once the rewrites are done; false with
    // context.error set when its changes overlap, which no input should
    // make them do.
    bool layOut(UnitContext& context);
    // The unit's output size; 0 when it has no root or cannot be laid out.
    uint32_t outputSize();
    // Writes the unit at out's end; nothing when its size is 0.
    void serialize(std::vector<uint8_t>& out);
    // Patches the header and every written DIE in out; false with
    // context.error set for a value that cannot follow its target.
    bool finishOffsets(std::vector<uint8_t>& out, const DieLookup& findDie, UnitContext& context) const;

    // Once the unit is laid out: frees the DIEs the rewrites held and what
    // patching needs; where each DIE went stays.
    void releaseTree();
    // The output offset of the DIE that started at inputOffset; none before
    // the unit is laid out or where no DIE of the unit started.
    std::optional<uint32_t> newDieOffset(uint32_t inputOffset) const;

    // Where the producer of the first compile-unit DIE lies: its text in the
    // unit, or (DW_FORM_strp) its offset in ".debug_str"; none when it names
    // none in a string form.
    struct ProducerAt {
        std::string_view text;
        std::optional<uint32_t> stringOffset;
    };
    std::optional<ProducerAt> producer() const;

    uint32_t inputOffset() const { return inputOffset_; }
    uint32_t inputLength() const { return uint32_t(bytes_.size()); }
    int64_t newOffset() const { return newOffset_; }
    int64_t newLength() const { return newLength_; }
    uint16_t version() const { return version_; }
    int lineProgram() const { return lineProgram_; }
    // Written out as it was read (a version the converter does not rewrite).
    bool kept() const { return kept_ != nullptr; }

private:
    static constexpr uint32_t HEADER_SIZE = 11;

    // Where the subtree of a DIE that patching or a rewrite asks about ended
    // in the input, and the depth of its chain.
    struct Subtree {
        uint32_t die;
        uint32_t end;
        uint32_t depth;
    };
    struct StaticVariable {
        DieNode* node;
        uint32_t address;
    };
    struct NamelessVariable {
        DieNode* node;
        size_t subtree;  // in subtrees_
    };
    DieNode* at(int32_t index) { return index == DieNode::NONE ? nullptr : &nodes_[size_t(index)]; }
    const DieNode* at(int32_t index) const { return index == DieNode::NONE ? nullptr : &nodes_[size_t(index)]; }
    // Whether a DIE that reading met starts at an offset in the unit.
    bool isDieStart(uint32_t at) const { return at < bytes_.size() && startsDie(starts_, inputOffset_, at); }
    static bool startsDie(const std::vector<uint64_t>* starts, uint32_t unitOffset, uint32_t at)
    {
        const uint64_t bit = uint64_t(unitOffset) + at;
        return starts && (bit >> 6) < starts->size() && ((*starts)[bit >> 6] >> (bit & 63) & 1);
    }

    // Reading (CompileUnit.cpp).

    // The header's fields, and what the context gives every unit.
    void readHeader(UnitContext& context);

    struct OpenChain;
    // What reading a DIE's values found for the rewrites.
    struct ReadFindings {
        uint32_t low = 0;
        uint32_t high = 0;
        bool piece = false;
        std::optional<uint32_t> staticAddress;
    };
    // Reads the values of the DIE at start that reading or patching looks
    // at, leaving the cursor at the DIE's end.
    void readDie(ByteCursor& cursor, uint32_t start, const AbbrevEntry& entry, const ReadPlan& plan,
                 UnitContext& context, ReadFindings& found, int32_t& subtree, uint32_t depth);
    // What the rewrites need of a value they read.
    void noteValue(const AttributeValue& attribute, uint32_t tag, ReadFindings& found, int& expectedDouble,
                   UnitContext& context);
    int32_t addSubtree(uint32_t die, uint32_t depth);
    // The root's values, of size bytes in the input with its code, behind
    // the code of entry.
    std::vector<uint8_t> rootUnder(const AbbrevEntry& entry, uint32_t size) const;
    // A node for the read DIE at an offset in the unit.
    DieNode& addNode(uint32_t at, const AbbrevEntry& entry, uint32_t size);
    bool parseKept(UnitContext& context);

    // The rewrites (CompileUnitRewrites.cpp, CompileUnitDsp.cpp): the nodes
    // they ask for and the chains they copy.

    // The abbreviation and size of the read DIE at an offset in the unit.
    std::pair<const AbbrevEntry*, uint32_t> decodeDie(uint32_t at) const;
    // The index of the node of the read DIE at an offset in the unit, made
    // when first asked for; NONE where no DIE was read.
    int32_t nodeIndexAt(uint32_t at);
    // The unit's DIEs by place, with the nodes made of them; numbered when
    // first asked for.
    const DiePlaces& places();
    // The read DIE at an offset in the unit, of that place, as a rewrite
    // sees it: its node, or where it has none a view of its input bytes;
    // null where its bytes cannot be read. view holds what a view needs.
    const DieNode* dieAt(uint32_t at, uint32_t place, DieNode& view);
    // A read DIE of an input chain and the depth it lies at below the
    // chain's start.
    struct ChainDie {
        int32_t from;  // its node
        uint32_t depth;
    };
    // The DIEs of the input chain that starts at an offset in the unit, each
    // before its children's chain, their nodes made.
    void readChain(uint32_t first, std::vector<ChainDie>& dies);
    // Copies the input chain of DIEs that starts at an offset in the unit;
    // the index of the first copy.
    int32_t copyChain(uint32_t first);
    void rebuildAttribute(DieNode& node, uint32_t name, uint32_t form, std::span<const uint8_t> value,
                          bool remove);
    // The value bytes of a read DIE's attribute in the unit's own bytes.
    uint8_t* valueInPlace(const DieNode& node, const AttributeValue& at) const;
    void relocatePcs(DieNode& node, const DspRelocation& run);

    // The layout and the writing (CompileUnitLayout.cpp).

    // Lays the unit out once the rewrites are done.
    const UnitLayout& layout();
    // Whether the layout's changes can be written over the input's bytes.
    bool writable();
    // Whether reading left out the DIE at an offset in the unit.
    bool leftOut(uint32_t at) const;
    // Chains of added DIEs are named by the index of their first node.
    uint32_t chainSize(int32_t head) const;
    void emitChain(int32_t head, std::vector<uint8_t>& out);

    // Patching (CompileUnitPatching.cpp).

    // Where each subtree of a chain of added DIEs ends, given the chain's end.
    void chainEnds(int32_t head, int64_t chainEnd, std::vector<int64_t>& ends) const;
    // Patches the values that plan looks at in a changed or added DIE at
    // place in out; siblingEnd is where its subtree ends, or -1.
    bool patchNode(const DieNode& node, int64_t place, int64_t siblingEnd, const AttributePlan& plan,
                   std::vector<uint8_t>& out, const DieLookup& findDie, UnitContext& context) const;
    // The subtree of the DIE that holds a sibling value at an offset in the
    // unit; subtree: where the last such search ended, for values in order.
    const Subtree& subtreeOf(uint32_t at, size_t& subtree) const;
    // Patches one value of a DIE that kept its bytes, at value in the output.
    bool patchSite(const PatchSite& site, uint8_t* value, const uint8_t* end, size_t& subtree,
                   const DieLookup& findDie, UnitContext& context) const;
    // Patches a value of the form at value; siblingEnd as patchNode has it,
    // dieOffset() the input offset of the value's DIE for a message.
    template <typename DieOffset>
    bool patchValue(PatchKind kind, uint32_t form, uint8_t* value, int32_t size, int64_t siblingEnd,
                    const DieOffset& dieOffset, const DieLookup& findDie, UnitContext& context) const;
    // The input section offset of the DIE that holds a value at an offset in
    // the unit, for messages.
    uint32_t dieHolding(uint32_t at) const;
    // The output offset of the DIE at an input section offset: this unit's
    // own, or another's through findDie.
    std::optional<uint32_t> findTarget(uint32_t inputOffset, const DieLookup& findDie) const;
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
    bool hasRoot_ = false;
    uint32_t readEnd_ = 0;  // the unit's bytes that reading took in

    const std::vector<uint64_t>* starts_ = nullptr;  // the context's
    size_t sitesBegin_ = 0;  // the unit's values in the context's sites, in input order
    size_t sitesEnd_ = 0;
    std::vector<Subtree> subtrees_;     // by the DIE's offset
    std::vector<UnitEdit> readEdits_;   // what reading found to leave out or put in
    std::optional<UnitLayout> layout_;

    // The DIEs a rewrite looks at: those reading picked, in input order, then
    // those asked for later and the ones added.
    DieStore nodes_;
    size_t readCount_ = 0;
    std::vector<uint32_t> nodeSizes_;  // each node's size in the input; 0 for added ones
    std::vector<DieNode*> unitDies_;
    // What only some units hold, made when one first needs it: an image of
    // many small units, each no more than its unit DIE, holds none of it.
    struct Lists {
        std::optional<DiePlaces> places;
        ZeroPageTable nodeAt;  // by place: the DIE's node, or NONE
        std::vector<UnitEdit> copyEdits;              // DIEs added after a subtree
        std::vector<DieNode*> pieceLocations;
        std::vector<StaticVariable> staticVariables;
        std::vector<NamelessVariable> namelessVariables;
        std::vector<DieNode*> unsizedPointers;
        std::vector<DieNode*> frameBases;
        std::vector<DieNode*> labels;
    };
    std::unique_ptr<Lists> lists_;
    Lists& lists()
    {
        if (!lists_) lists_ = std::make_unique<Lists>();
        return *lists_;
    }
    // The lists to read: empty ones where the unit has made none.
    const Lists& listsHeld() const;
};

}  // namespace dwc
