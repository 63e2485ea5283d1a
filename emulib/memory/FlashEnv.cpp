/*
 * Saves target state that flash access disturbs and puts it back afterwards: the FCU RAM contents
 * and a set of registers. getFcuRam and EscFlashAccessSfr(1) take the copies, setFcuRam and
 * EscFlashAccessSfr with another value write them back. There is one static copy of each, so a
 * second save replaces the first and saves cannot be nested. A host buffer for work RAM is also
 * kept here, allocated once and released on request.
 */
#include "memory/FlashEnv.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/FirstGenFlashServices.h"
#include "base/Variant.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "memory/MemArea.h"
#include "memory/MemDivide.h"
#include "memory/MemProt.h"
#include "memory/MemWrite.h"
#include "memory/SfrReg.h"

using namespace mcu;

namespace {

constexpr uint16_t kFcuRamEnable = 0xC401;
constexpr uint32_t kReadEnableGroup = 0, kWriteEnableGroup = 1, kRamEnableGroup = 3, kModuleStopGroup = 4;
// The keys alternate by entry position: entries 0 and 2 use the first one, entry 1 the second.
constexpr uint16_t kReadKeys[2] = {0x2D00, 0xD200};
constexpr uint16_t kWriteKeys[2] = {0x1E00, 0xE100};
constexpr uint32_t kByteRegs[3] = {0x007FC402, 0x007FC412, 0x0008C289};
constexpr uint32_t kModeReg = 0x00080008, kFcuRamEnableWord = 0x007FC454;
// The order is tied to WordSet, which takes element 0 as the mode register and restores each
// element with the key at the same position.
constexpr uint32_t kWordRegs[7] = {kModeReg, kFcuRamEnableWord, 0x007FFFB2, 0x007FFFB4, 0x007FFFCA, 0x007FFFE8,
                                   0x007FFFB6};
constexpr uint32_t kLongReg = 0x00080018;

std::vector<uint8_t> s_workRam;
bool s_workRamAllocated = false;
std::array<uint8_t, kFcuRamRoom> s_fcuRam{};
uint32_t s_fcuStart = 0, s_fcuEnd = 0;

// In words, the 7 fixed registers come first, then the read-enable entries, then the write-enable
// entries, which is why it has room for two full groups.
struct SfrSave {
    std::array<uint32_t, 3> bytes{};
    std::array<uint32_t, 7 + 2 * info::kMaxRegEntries> words{};
    uint32_t longWord = 0;
} s_sfr;

struct RegEntry {
    uint32_t address;
    QMXENM_MACCESS_SIZE size;
    uint32_t clear;
    uint32_t set;
};

// Entries of a register operation group of the information record.
std::vector<RegEntry> GroupEntries(uint32_t g)
{
    const uint8_t* p = GetMcuInfoDataORV().data();
    std::vector<RegEntry> entries;
    // A group that the record does not have yields an empty list, so its registers are simply not
    // touched.
    if (g >= std::min(Le32(p, info::kRegGroups), info::kMaxRegGroups)) {
        return entries;
    }
    // This limit also keeps both groups within the room of s_sfr.words.
    const uint32_t n = std::min(Le32(p, info::kRegEntries + 4 * g), info::kMaxRegEntries);
    for (uint32_t i = 0; i < n; ++i) {
        entries.push_back({Le32(p, info::RegCell(info::kRegAddr, g, i)), Le32(p, info::RegCell(info::kRegSize, g, i)),
                           Le32(p, info::RegCell(info::kRegClear, g, i)), Le32(p, info::RegCell(info::kRegSet, g, i))});
    }
    return entries;
}

// A save of 1 reads the registers, any other value writes the saved ones back.
uint32_t ByteSet(uint32_t save)
{
    for (size_t i = 0; i < std::size(kByteRegs); ++i) {
        uint32_t r = save == 1 ? GetMcuSfrValue(kByteRegs[i], 0, &s_sfr.bytes[i])
                               : SetMcuSfrValue(kByteRegs[i], 0, s_sfr.bytes[i]);
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

// Saving reads all the registers before it changes any, so the copy shows the state from before
// the access. Restoring needs such a save first, otherwise zeros with keys are written.
uint32_t WordSet(uint32_t save)
{
    const std::vector<RegEntry> readEnable = GroupEntries(kReadEnableGroup);
    const std::vector<RegEntry> writeEnable = GroupEntries(kWriteEnableGroup);
    uint32_t* saved = s_sfr.words.data();
    if (save == 1) {
        for (size_t i = 0; i < std::size(kWordRegs); ++i) {
            if (uint32_t r = GetMcuSfrValue(kWordRegs[i], 1, &saved[i])) {
                return r;
            }
        }
        size_t k = std::size(kWordRegs);
        for (const std::vector<RegEntry>* group : {&readEnable, &writeEnable}) {
            for (const RegEntry& e : *group) {
                if (uint32_t r = GetMcuSfrValue(e.address, e.size, &saved[k++])) {
                    return r;
                }
            }
        }
        // The entries' masks are merged and set wins over clear: a saved 0x0001 with clear 0x0003
        // and set 0x0002 becomes 0x0002.
        uint32_t clear = 0, set = 0;
        for (const RegEntry& e : GroupEntries(kRamEnableGroup)) {
            clear |= e.clear;
            set |= e.set;
        }
        if (uint32_t r = SetMcuSfrValue(kModeReg, 1, (saved[0] & ~clear) | set)) {
            return r;
        }
        if (uint32_t r = SetMcuSfrValue(kFcuRamEnableWord, 1, kFcuRamEnable)) {
            return r;
        }
        for (size_t j = 0; j < readEnable.size(); ++j) {
            if (uint32_t r = SetMcuSfrValue(readEnable[j].address, readEnable[j].size,
                                            readEnable[j].set | kReadKeys[j % 2])) {
                return r;
            }
        }
        return 0;
    }
    // Each register gets its write key back in the upper byte.
    const uint32_t restored[7] = {saved[0],          saved[1] | 0xC400, saved[2] | 0xAA00, saved[3] | 0x5500,
                                  saved[4],          saved[5],          saved[6] | 0xCC00};
    for (size_t i = 0; i < std::size(kWordRegs); ++i) {
        if (uint32_t r = SetMcuSfrValue(kWordRegs[i], 1, restored[i])) {
            return r;
        }
    }
    // k must walk the entries in the order of the save, read-enable before write-enable, or values
    // land in the wrong registers.
    size_t k = std::size(kWordRegs);
    for (int g = 0; g < 2; ++g) {
        const std::vector<RegEntry>& entries = g == 0 ? readEnable : writeEnable;
        for (size_t j = 0; j < entries.size(); ++j) {
            uint32_t ignored = 0;
            if (uint32_t r = GetMcuSfrValue(entries[j].address, entries[j].size, &ignored)) {
                return r;
            }
            const uint16_t key = g == 0 ? kReadKeys[j % 2] : kWriteKeys[j % 2];
            if (uint32_t r = SetMcuSfrValue(entries[j].address, entries[j].size, saved[k++] | key)) {
                return r;
            }
        }
    }
    return 0;
}

uint32_t LongSet(uint32_t save)
{
    if (save != 1) {
        return SetMcuSfrValue(kLongReg, 2, s_sfr.longWord);
    }
    if (uint32_t r = GetMcuSfrValue(kLongReg, 2, &s_sfr.longWord)) {
        return r;
    }
    // Works on the value just saved, so bits outside the group's masks keep their state.
    uint32_t clear = 0, set = 0;
    for (const RegEntry& e : GroupEntries(kModuleStopGroup)) {
        clear |= e.clear;
        set |= e.set;
    }
    return SetMcuSfrValue(kLongReg, 2, (s_sfr.longWord & ~clear) | set);
}

// A size of 0 means that the MCU has no FCU RAM, and both copy functions then do nothing.
uint32_t FcuRamSize() { return Le32(GetMcuAreaDataORV().data(), area::kFcuSize); }

}  // namespace

// While a buffer exists, further calls are ignored even if they ask for another size; delete it
// first to resize. The 16 extra bytes are not counted by GetEscWorkRamSize.
void NewEscWorkRamCacheMem(uint32_t size)
{
    if (!s_workRamAllocated) {
        s_workRam.assign(size_t(size) + 16, 0);
        s_workRamAllocated = true;
    }
}

void DeleteEscWorkRamCacheMem()
{
    s_workRam.clear();
    s_workRam.shrink_to_fit();
    s_workRamAllocated = false;
}

// The pointer is valid until DeleteEscWorkRamCacheMem.
uint8_t* GetEscWorkRamBuffer() { return s_workRamAllocated ? s_workRam.data() : nullptr; }
uint32_t GetEscWorkRamSize() { return s_workRamAllocated ? uint32_t(s_workRam.size() - 16) : 0; }

uint32_t getFcuRam()
{
    const uint32_t size = FcuRamSize();
    if (size == 0) {
        return 0;
    }
    // The save area holds 8192 bytes; a larger FCU RAM cannot be kept.
    if (size > kFcuRamRoom) {
        return qmx::kErrArgument;
    }
    // Access has to be enabled before the dump below can read the FCU RAM.
    if (uint32_t r = SetMcuSfrValue(GetMcuDefData()[3], 1, kFcuRamEnable)) {
        return r;
    }
    s_fcuStart = Le32(GetMcuAreaDataORV().data(), area::kFcuRam);
    // An inclusive end: 8192 bytes from 0x007F8000 end at 0x007F9FFF.
    s_fcuEnd = s_fcuStart + size - 1;
    uint8_t order = 0;
    if (uint32_t r = GetEndianType2(s_fcuStart, &order)) {
        return r;
    }
    const QMXENM_MACCESS_SIZE byte = 0;
    return DumpForEmulator(false, s_fcuStart, byte, size, s_fcuRam.data(), order);
}

// Writes back the range and bytes that getFcuRam recorded, so that call must have succeeded
// before.
uint32_t setFcuRam()
{
    if (FcuRamSize() == 0 || s_fcuEnd < s_fcuStart) {
        return 0;
    }
    if (uint32_t r = SetMcuSfrValue(GetMcuDefData()[3], 1, kFcuRamEnable)) {
        return r;
    }
    QMX_VERIFYERR_DATA record{};
    return DO_WRITE(s_fcuStart, s_fcuEnd, 0, 0, s_fcuRam.data(), &record);
}

// The first failure ends the run, so after an error some registers may be done and others not.
uint32_t EscFlashAccessSfr(uint32_t save)
{
    const uint32_t mcuClass = GetFwCtrlData()[fw::kMcuClass];
    // Classes 1, 2, 3 and 5 keep register sets of their own: the first
    // version saves and restores them per group, this library does not
    // touch them.
    if constexpr (qmx::kFirstVersion) {
        const int32_t s = save == 1 ? 1 : 0;
        switch (mcuClass) {
        case 1:
            return firstgen::escFlashAccessSfrArea_ORVA1(s);
        case 2:
        case 5:
            return firstgen::escFlashAccessSfrArea_ORVB2(s);
        case 3:
            return firstgen::escFlashAccessSfrArea_ORVC4(s);
        default:
            break;
        }
    } else if (mcuClass == 1 || mcuClass == 2 || mcuClass == 3 || mcuClass == 5) {
        return 0;
    }
    // Byte, word and long registers are handled in this order for saving and restoring alike.
    if (uint32_t r = ByteSet(save)) {
        return r;
    }
    if (uint32_t r = WordSet(save)) {
        return r;
    }
    return LongSet(save);
}

// Call this only after the restore: the saved values become 0, and a later restore would write
// those. The bytes of the FCU RAM copy stay, only their range is reset.
void ClrFlashAccessSfrSave()
{
    s_sfr = SfrSave{};
    s_fcuStart = s_fcuEnd = 0;
}
