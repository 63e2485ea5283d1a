#pragma once
// What the sections that point into .debug_info ask of its compile units
// once the .debug_info pass has laid them out again.
#include <cstdint>
#include <optional>

namespace dwc {

struct UnitPlacement {
    uint32_t offset = 0;  // in the rebuilt .debug_info
    uint32_t length = 0;  // size of the rebuilt unit, as debug_info_length counts it
};

class UnitQueries {
public:
    virtual ~UnitQueries() = default;
    // The unit that began at oldOffset in the input.
    virtual std::optional<UnitPlacement> findUnit(uint32_t oldOffset) const = 0;
    // Whether some unit was made by the maker's compilers. Lists of other
    // producers are DWARF's own and stay as they are; without a maker unit
    // .debug_loc is not even read, as other producers put more than lists
    // into it (location views).
    virtual bool anyMakerUnit() const = 0;
    // Whether the location list at this input offset of .debug_loc belongs
    // to a unit of the maker's compilers: its registers are renumbered and,
    // on machines other than ORV and PYK, its entries carry a 1-byte
    // expression length.
    virtual bool makerLocationList(uint32_t listOffset) const = 0;
    // The DIE that began at oldOffset of the input .debug_info, at its new
    // offset.
    virtual std::optional<uint32_t> newDieOffset(uint32_t oldOffset) const = 0;
};

// The answers while no .debug_info pass has moved anything: every unit and
// DIE where it was, and one producer answer for the whole image.
class UnmovedUnits : public UnitQueries {
public:
    explicit UnmovedUnits(bool makerProducer) : maker_(makerProducer) {}
    std::optional<UnitPlacement> findUnit(uint32_t) const override { return std::nullopt; }
    bool anyMakerUnit() const override { return maker_; }
    bool makerLocationList(uint32_t) const override { return maker_; }
    std::optional<uint32_t> newDieOffset(uint32_t) const override { return std::nullopt; }

private:
    bool maker_;
};

}  // namespace dwc
