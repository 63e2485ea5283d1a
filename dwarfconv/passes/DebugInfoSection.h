#pragma once
// ".debug_info": its compile units read into DIE trees, rewritten where the
// debugger misreads the maker's compilers, laid out again and every moved
// offset patched. The sections that point into it ask it for the new place
// of a unit or a DIE.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dwarf/Producer.h"
#include "passes/CompileUnit.h"
#include "sections/ElfSection.h"

namespace dwc {

class DebugAbbrevSection;
class DebugRangesSection;
class LineProgramIndex;
class LocationListIndex;
class StringTableSection;
class SymTabSection;

struct UnitPlace {
    uint32_t offset = 0;
    uint32_t length = 0;
};

class DebugInfoSection : public ElfSection {
public:
    using ElfSection::ElfSection;

    // The sections the units point into; any may be null but abbrev.
    struct Neighbours {
        DebugAbbrevSection* abbrev = nullptr;
        LocationListIndex* locations = nullptr;
        ElfSection* locationSection = nullptr;  // rebuilt when its lists are out of order
        LineProgramIndex* lines = nullptr;
        ElfSection* lineSection = nullptr;  // converted during the pass
        DebugRangesSection* ranges = nullptr;
        StringTableSection* strings = nullptr;  // ".debug_str"
        SymTabSection* symbols = nullptr;
        StringTableSection* symbolNames = nullptr;  // the symbol table's string table
        uint16_t machine = 0;
    };
    void bind(const Neighbours& neighbours) { neighbours_ = neighbours; }

    // Splits the section into units once; false when a unit runs past the
    // section's end or cannot be read.
    bool parse();
    bool convert() override;
    // The DSP rewrite of a re-read image's units: every unit's labels,
    // subprograms, unit DIEs and static variables, in section order, patched
    // in the section's own bytes. False when the section cannot be parsed.
    bool relocateForDsp(const DspLayout& dsp, bool isDspFile, const std::vector<uint32_t>& dspListOffsets,
                        KeepNames& keepNames);

    // The new place of the unit that started at inputOffset (its input place
    // while it is not written); none when no unit started there.
    std::optional<UnitPlace> findUnit(uint32_t inputOffset) const;
    // The output offset of the DIE that started at inputOffset; none before
    // the pass has run or when no DIE started there.
    std::optional<uint32_t> newDieOffset(uint32_t inputOffset) const;
    // The units' producers, judged; parses first (the verdict on an unread
    // image when that fails).
    ProducerVerdict producers();
    // For each unit in order, whether it is the maker's: it names a producer
    // of the maker's own tool chain, or none. Parses first (no units when
    // that fails).
    std::vector<bool> ownToolchainUnits();
    // The unit that gave a location-list reference its serial, by index in
    // units(); none before the section is parsed.
    std::optional<size_t> unitOfSerial(int serial) const;

    // Why the image cannot be split for the DSP cores, which rewrites the
    // addresses of every unit: a kept unit's cannot be moved. None when it
    // can, or when the section cannot be parsed (the conversion says so).
    std::optional<std::string> refuseDspSplit();

    // Lets the units go once no section asks about them any more; the
    // producers' verdict stays.
    void releaseUnits();

    bool double64() const { return double64_; }
    size_t unitCount() const { return units_.size(); }
    uint32_t unitOffset(size_t unit) const { return units_[unit].inputOffset; }

private:
    // A unit as the section keeps it for the run: its reading, or what a
    // unit whose reading holds no more than its bytes tell keeps, so that
    // an image of many small units costs about as many bytes as it has.
    // Such a unit is made again when a pass reaches it and let go after.
    struct Unit {
        uint32_t inputOffset = 0;
        uint32_t length = 0;
        CompileUnit::Held held;
        std::unique_ptr<CompileUnit> reading;  // null while held
    };
    std::span<const uint8_t> bytesOf(const Unit& unit) const
    {
        return {input().data() + unit.inputOffset, unit.length};
    }
    // The reading of a held unit made again for a pass that changes none:
    // withRoot makes its root's node too, which a changed root always has.
    CompileUnit again(const Unit& unit, bool withRoot);
    // Keeps reading as unit's, or what it holds when that is all it needs.
    void keep(Unit& unit, std::unique_ptr<CompileUnit> reading);
    // Runs pass (which gives false to stop) on every unit in order, held
    // ones made again without their root's node unless it changed: a pass
    // that may write a unit or patch it, but changes none.
    template <typename Pass>
    bool eachUnit(Pass&& pass);
    std::optional<CompileUnit::ProducerAt> producerOf(size_t unit);
    // Whether the unit is written as it is (a version not rewritten).
    static bool keptAsIs(const Unit& unit)
    {
        return unit.reading ? unit.reading->kept() : (unit.held.flags & CompileUnit::Held::KEPT) != 0;
    }
    const Unit* unitHolding(uint32_t inputOffset) const;
    // Marks every unit's producer and, unless that is done, judges them all.
    void markProducers();
    // The producer at that offset of ".debug_str", as the table holds it now.
    std::string_view producerText(uint32_t stringOffset) const;
    bool fail(const std::string& message);

    Neighbours neighbours_;
    std::vector<Unit> units_;
    std::vector<int> firstSerials_;  // of each unit's location-list references
    bool parsed_ = false;
    bool parseFailed_ = false;
    bool double64_ = false;
    std::optional<ProducerVerdict> verdict_;
    // Of each unit's producer, once it was judged; none for a unit without.
    std::optional<std::vector<std::optional<ProducerMarks>>> producerMarks_;
    UnitContext context_;
};

}  // namespace dwc
