/*
 * Checks how the addresses of one compile unit are rewritten for a DSP split, both in a DSP file
 * and in the final output. A hand-built unit records where each 4-byte value lies, the relocator
 * changes the unit's bytes in place, and the values are then read back from the same places. The
 * abbreviation table and the unit must agree byte for byte, since the DIEs are written by hand
 * against its codes. The cases run in both byte orders and with two forms of the ranges attribute.
 */
#include "passes/UnitDspRelocator.h"

#include <gtest/gtest.h>

#include "core/Endian.h"
#include "dwarf/DwarfCodes.h"
#include "passes/DebugAbbrevSection.h"
#include "passes/DebugInfoSection.h"

namespace dwc {
namespace {

using Bytes = std::vector<uint8_t>;

// 1 compile unit with children: low_pc, high_pc addr, ranges data4 (or
// sec_offset, DWARF 4's form, at RANGES_FORM);
// 2 subprogram: low_pc, high_pc addr, frame_base block1; 3 label: name
// string, external flag, low_pc; 4 label: name string, low_pc; 5 variable:
// location block1.
const Bytes ABBREV = {1, 0x11, 1, 0x11, 0x01, 0x12, 0x01, 0x55, 0x06, 0, 0,  //
                      2, 0x2e, 0, 0x11, 0x01, 0x12, 0x01, 0x40, 0x0a, 0, 0,  //
                      3, 0x0a, 0, 0x03, 0x08, 0x3f, 0x0c, 0x11, 0x01, 0, 0,  //
                      4, 0x0a, 0, 0x03, 0x08, 0x11, 0x01, 0, 0,              //
                      5, 0x34, 0, 0x02, 0x0a, 0, 0,                          //
                      0};

// Index in ABBREV of the form byte behind DW_AT_ranges (0x55); it must move along with any change
// to the first declaration ahead of it.
constexpr size_t RANGES_FORM = 8;
constexpr uint32_t RANGES = 0x10;

// One unit whose 4-byte values are remembered in order: the unit's low, high
// and ranges; a main-core and a DSP subprogram's low and high; an external
// label in the DSP code, a plain one there, an external one outside it; a
// static variable in the DSP data and one outside.
struct Unit {
    // The image points into this buffer, so the relocator's changes show up here.
    Bytes bytes;
    // Offsets rather than pointers, because bytes grows and may move its storage while the unit is
    // built.
    std::vector<size_t> slots;
    bool big;

    explicit Unit(bool bigEndian) : big(bigEndian)
    {
        // The 11-byte header: length, version, abbreviation offset and, last, an address size of
        // 4. The length stays zero until the end of the constructor.
        bytes = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4};
        store16(bytes.data() + 4, 2, big);
        code(1), value(0x20000), value(0x20100), value(RANGES);
        // The main core's subprogram, outside DSP_CODE; the next one lies inside it. The raw bytes
        // are a one-byte frame base block.
        code(2), value(0x8000), value(0x8010), raw({1, 0x9c});
        code(2), value(0x20010), value(0x20020), raw({1, 0x9c});
        code(3), raw({'e', '1', 0, 1}), value(0x20040);
        code(4), raw({'n', '1', 0}), value(0x20050);
        code(3), raw({'e', '2', 0, 1}), value(0x8004);
        // A location block of 5 bytes: DW_OP_addr and the 4-byte address that value() appends and
        // records.
        code(5), raw({5, 0x03}), value(0x30008);
        code(5), raw({5, 0x03}), value(0x50000);
        // The null entry that closes the unit DIE's children.
        raw({0});
        // Only now is the size known; the length field does not count its own four bytes.
        store32(bytes.data(), uint32_t(bytes.size() - 4), big);
    }
    void code(uint8_t c) { bytes.push_back(c); }
    void raw(std::initializer_list<uint8_t> b) { bytes.insert(bytes.end(), b); }
    // Appends a value in the unit's byte order and records its place. The order of these calls
    // fixes the order of the expected values in the cases.
    void value(uint32_t v)
    {
        slots.push_back(bytes.size());
        bytes.resize(bytes.size() + 4);
        store32(bytes.data() + slots.back(), v, big);
    }
    std::vector<uint32_t> values() const
    {
        std::vector<uint32_t> out;
        for (size_t slot : slots) out.push_back(load32(bytes.data() + slot, big));
        return out;
    }
};

struct Relocated {
    std::vector<uint32_t> values;
    std::vector<std::string> keep;  // the labels' names that the keep list holds
};

// Runs the relocator over a fresh unit and returns its values afterwards, with those of the three
// label names that were put on the keep list.
Relocated relocate(bool bigEndian, bool isDspFile, const std::vector<uint32_t>& dspLists, uint8_t rangesForm)
{
    Bytes abbrevBytes = ABBREV;
    // Both forms take four bytes here, so the unit's bytes fit either one.
    abbrevBytes[RANGES_FORM] = rangesForm;
    Unit unit(bigEndian);
    SectionHeader abbrevHeader, infoHeader;
    abbrevHeader.size = uint32_t(abbrevBytes.size());
    infoHeader.size = uint32_t(unit.bytes.size());
    DebugAbbrevSection abbrev(abbrevHeader, ImageBytes{abbrevBytes.data(), abbrevHeader.size, bigEndian}, 1);
    DebugInfoSection info(infoHeader, ImageBytes{unit.bytes.data(), infoHeader.size, bigEndian}, 2);
    DspLayout dsp;
    // Covers 0x20000 up to 0x20400, which takes in the unit, its second subprogram and the labels
    // e1 and n1, but not e2 at 0x8004.
    dsp.add("DSP_CODE", 0x20000, 0x400);
    // The variable at 0x30008 lies inside these 16 bytes and the one at 0x50000 does not.
    dsp.add("DSP_DATA", 0x30000, 0x10);
    Relocated out;
    KeepNames keep(nullptr);
    EXPECT_TRUE(UnitDspRelocator().relocate(info, abbrev, nullptr, dsp, isDspFile, dspLists, keep));
    out.values = unit.values();
    const KeepNames::Lookup kept = keep.lookup();
    // This fixed order, not the keep list's own, is what the expected names are compared in.
    for (const char* name : {"e1", "n1", "e2"})
        if (kept.contains(name)) out.keep.push_back(name);
    return out;
}

constexpr uint32_t NONE = NO_ADDRESS;

TEST(UnitDspRelocatorTest, AddressesAreCountedFromTheirCoreInADspFileAndLeaveTheFinalOutput)
{
    struct Case {
        const char* what;
        bool isDspFile;
        std::vector<uint32_t> dspLists;
        std::vector<uint32_t> values;
        std::vector<std::string> keep;
    };
    // In a DSP file, DSP addresses are counted from their section's start (0x20040 becomes 0x40)
    // and the code addresses outside become NONE. In the final output the main core's subprogram
    // stays and the DSP one becomes NONE, while the external label e1 still gets 0x40. Both
    // external labels are kept by name there, the plain n1 is not. The ranges value survives in a
    // DSP file only if it is a DSP list, and in the final output only if it is not.
    const Case cases[] = {
        {"DSP file, the unit's list one of the DSP lists", true, {RANGES},
         {0, 0x100, RANGES, NONE, NONE, 0x10, 0x20, 0x40, 0x50, NONE, 0x8, 0x50000}, {}},
        {"DSP file, the unit's list another", true, {0x40}, {0, 0x100, NONE}, {}},
        {"final output, the unit's list one of the DSP lists", false, {RANGES},
         {NONE, NONE, NONE, 0x8000, 0x8010, NONE, NONE, 0x40, NONE, NONE, 0x30008, 0x50000}, {"e1", "e2"}},
        {"final output, the unit's list another", false, {}, {NONE, NONE, RANGES}, {"e1", "e2"}},
    };
    for (const uint8_t form : {dw::FORM_data4, dw::FORM_sec_offset}) {
        for (const bool big : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.what) + (big ? ", big-endian" : ", little-endian") + ", ranges form " +
                             std::to_string(form));
                const Relocated got = relocate(big, c.isDspFile, c.dspLists, form);
                // A case may list only the leading values it is about; the rest of the unit is
                // then not compared.
                const std::vector<uint32_t> values(got.values.begin(),
                                                   got.values.begin() + std::ptrdiff_t(c.values.size()));
                EXPECT_EQ(values, c.values);
                EXPECT_EQ(got.keep, c.keep);
            }
        }
    }
}

TEST(UnitDspRelocatorTest, AnUnreadableSectionFails)
{
    Bytes abbrevBytes = ABBREV;
    Unit unit(false);
    unit.bytes[11] = 9;  // an abbreviation the table does not declare
    SectionHeader abbrevHeader, infoHeader;
    abbrevHeader.size = uint32_t(abbrevBytes.size());
    infoHeader.size = uint32_t(unit.bytes.size());
    DebugAbbrevSection abbrev(abbrevHeader, ImageBytes{abbrevBytes.data(), abbrevHeader.size, false}, 1);
    DebugInfoSection info(infoHeader, ImageBytes{unit.bytes.data(), infoHeader.size, false}, 2);
    // Taken after the code is spoiled, so that the comparison at the end shows whether the failed
    // run wrote anything.
    const Bytes before = unit.bytes;
    KeepNames keep(nullptr);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(UnitDspRelocator().relocate(info, abbrev, nullptr, DspLayout{}, true, {}, keep));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("abbreviation 9"), std::string::npos);
    EXPECT_EQ(unit.bytes, before);
}

}  // namespace
}  // namespace dwc
