/*
 * Holds the parameters of the known devices and finds them by TARGETID, scanning from the top so
 * that the first match wins. Rows are also addressed by position through FlashLibraryDeviceId, so
 * inserting, removing or moving a row changes which device such a caller gets. Returned pointers
 * refer to the static table and must not be freed.
 */
#include "families/swd/SwdDeviceTable.h"

#include <iterator>

namespace {

// Places the part number from bit 12 upward: Id(0x01B0) is 0x001B0447. The lowest digit of the
// part number falls into bits 15-12, which matching ignores, so two rows that differ only there
// would count as the same device.
constexpr u32 Id(u32 part) { return (part << 12) | SWD_DESIGNER_BITS; }

// Values are positional and follow the field order of the structure. In the last column, 1 sets
// FLAG_DFLCTL and 2 sets FLAG_NO_ID_AUTHENTICATION.
const FlashLibraryDeviceParameter deviceParameters[] = {
    {Id(0x01B0), 1, 0, 0x20000000, 0x8000, 0x1000, 0x180, 12500000, "FerroC_CM23.hex", 1},
    {Id(0x0160), 1, 0, 0x20000000, 0x8000, 0x1000, 0x180, 12500000, "FerroC_CM4.hex", 1},
    {Id(0x0130), 1, 0, 0x20000000, 0x8000, 0x1000, 0x180, 12500000, "FerroC_CM4.hex", 1},
    {Id(0x02F0), 2, 0, 0x20000000, 0x8000, 0x1000, 0x180, 12500000, "FerroD_CM23.hex", 1},
    {Id(0x0670), 2, 1, 0x20004000, 0x4000, 0x1000, 0x180, 12500000, "FerroD_CM23.hex", 1},
    {Id(0x0390), 2, 0, 0x20004000, 0x4000, 0x1000, 0x180, 12500000, "FerroD_CM23.hex", 1},
    {Id(0x03D0), 2, 0, 0x20004000, 0x2000, 0x800, 0x180, 12500000, "FerroD_CM23.hex", 1},
    {Id(0x0580), 2, 0, 0x20004000, 0x2000, 0x800, 0x180, 12500000, "FerroD_CM23.hex", 1},
    {Id(0x0690), 2, 0, 0x20004000, 0x2000, 0x800, 0x180, 12500000, "FerroD_CM23.hex", 1},
    {Id(0x0590), 2, 0, 0x20000000, 0xC000, 0x1000, 0x180, 12500000, "FerroD_CM23.hex", 1},
    {Id(0x0600), 3, 0, 0x20004000, 0x3000, 0x1000, 0x180, 12500000, "FerroD_CM23_B.hex", 1},
    {Id(0x06B0), 3, 0, 0x20004000, 0x4000, 0x1000, 0x180, 12500000, "FerroD_CM23_B.hex", 1},
    {Id(0x07C0), 4, 0, 0x20004000, 0x800, 0x80, 0x80, 12500000, "FerroD_CM23_C.hex", 0},
    {Id(0x06E0), 3, 0, 0x20004000, 0x4000, 0x1000, 0x180, 12500000, "FerroD_CM23_B.hex", 1},
    {Id(0x07A0), 3, 0, 0x20004000, 0x1C00, 0x400, 0x180, 12500000, "FerroD_CM23_B.hex", 1},
    {Id(0x0270), 5, 0, 0x1FFE0000, 0x10000, 0x1000, 0x180, 25000000, "KilnF_CM4.hex", 0},
    {Id(0x0150), 5, 0, 0x1FFE0000, 0x40000, 0x1000, 0x180, 25000000, "KilnF_CM4.hex", 0},
    {Id(0x0100), 5, 0, 0x1FFE0000, 0x60000, 0x1000, 0x180, 25000000, "KilnF_CM4.hex", 0},
    {Id(0x0310), 6, 2, 0x20000000, 0x40000, 0x1000, 0x180, 25000000, "COMET_CM33.hex", 2},
    {Id(0x0340), 6, 2, 0x20000000, 0x20000, 0x1000, 0x180, 25000000, "COMET_CM33.hex", 2},
    {Id(0x0360), 6, 2, 0x20000000, 0x80000, 0x1000, 0x180, 25000000, "COMET_CM33.hex", 2},
    {Id(0x03E0), 6, 2, 0x20000000, 0x10000, 0x1000, 0x180, 25000000, "COMET_CM33.hex", 2},
};

}  // namespace

const FlashLibraryDeviceParameter* FindFlashLibraryDevice(u32 id)
{
    for (const FlashLibraryDeviceParameter& entry : deviceParameters) {
        // Compared under the mask, so an id of 0x201B0447 still finds the row with 0x001B0447.
        if (SwdIdMatches(id, entry.deviceId)) return &entry;
    }
    return nullptr;
}

u32 FlashLibraryDeviceId(u32 row)
{
    // A row past the end gives 0, which cannot equal the id of a row because Id sets the designer
    // bits in each of them.
    return row < std::size(deviceParameters) ? deviceParameters[row].deviceId : 0;
}
