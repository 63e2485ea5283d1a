/*
 * Decides whether break point, download and flash operations may go ahead, and which warning they
 * leave behind. The option-setting checks rest on a WrittenByte callback, which tells what a write
 * would put at an address, or -1 for nothing; FillBytes, WriteBytes and CodeWriteBytes build one
 * for each form of write. Compare holds such a callback against an expected word, and OsmGuard and
 * OsmDownloadGuard turn a mismatch into an error code. Both guards work from a settings snapshot
 * and read no records themselves.
 */
#include "memory/MemCheck.h"

#include <algorithm>
#include <cstring>

#include "base/FirstGenFlashServices.h"
#include "base/Variant.h"
#include "link/EmuInfo.h"
#include "mcu/BreakTable.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "mcu/RunState.h"
#include "memory/AddrClass.h"
#include "memory/EndianState.h"
#include "memory/FlashCache.h"
#include "memory/MemArea.h"
#include "memory/OptionWords.h"
#include "memory/MemProt.h"
#include "memory/SecureArea.h"

using namespace mcu;

namespace {

constexpr uint32_t kMcuClassCurrent = 6;
constexpr uint32_t kMdeSingleChip = 0xFFFFFF80, kMdeUserBoot = 0xFF7FFFF8;
constexpr uint32_t kUbCodeA = 0xFF7FFFE8, kUbCodeB = 0xFF7FFFF0;
constexpr uint32_t kOfs1UserMat = 0xFFFFFF88;
constexpr uint32_t kDefOfs1Address = 13;
// Selectors of the firmware control record (index = number - 1).
constexpr uint32_t kSelOptionKind = 0, kSelUbCode = 1, kSelOfs1Place = 2, kSelLvd = 13;
constexpr uint32_t kCapsWord3 = info::kCaps + 12;
constexpr uint32_t kSvdHighNibbleRule = 0x02000000;

// Reset modes in which internal flash is not mapped for break points.
bool BusOnlyResetMode(uint32_t mode)
{
    constexpr uint32_t modes[] = {2, 9, 10, 11, 13, 17, 18, 19};
    return std::find(std::begin(modes), std::end(modes), mode) != std::end(modes);
}

bool InProgramFlashGroup(uint32_t address)
{
    const uint8_t* p = GetMcuAreaDataORV().data();
    for (uint32_t g = 0; g < std::min(Le32(p, area::kPfCount), area::kMaxGroups); ++g) {
        const uint64_t start = Le32(p, area::kPfStart + 4 * g);
        // The product is formed in 64 bits, since block size times block count may not fit in 32.
        // A group without blocks holds no address.
        const uint64_t bytes = uint64_t(Le32(p, area::kPfBlockSize + 4 * g)) * Le32(p, area::kPfBlocks + 4 * g);
        if (address >= start && address + uint64_t(1) <= start + bytes) {
            return true;
        }
    }
    return false;
}

// Both conditions are needed: the last run command must be one that runs to a break, and bit 0 of
// the break mode must be set.
bool SoftwareBreakRun()
{
    uint32_t mode = 0, factor = 0;
    GetBmMode(&mode, &factor);
    return run::IsBreakRun(GetMcuRunCmd()) && (mode & 1) != 0;
}

// A 32-bit value as the 4 bytes it occupies in target memory.
struct Word {
    uint32_t first;
    uint32_t length;
    uint8_t expected[8];
    uint8_t mask[8];
};

Word LWord(uint32_t first, uint32_t expected, uint32_t mask, uint8_t order)
{
    Word w{first, 4, {}, {}};
    ReplaceEndianLWord2Byte(&expected, w.expected, order, 1);
    ReplaceEndianLWord2Byte(&mask, w.mask, order, 1);
    return w;
}

// Compares the written bytes inside the word: 0 with mismatch set and the
// first differing byte in found, or the failure of a byte read.
uint32_t Compare(const Word& w, uint32_t start, uint32_t end, const WrittenByte& byte, bool* mismatch,
                 uint8_t* found)
{
    *mismatch = false;
    // Only the overlap of write and word is compared. A write of 0xFFFFFF82 to 0xFFFFFF90 against
    // the word at 0xFFFFFF80 checks two bytes, and a write that misses the word leaves the loop
    // without a pass and so has no mismatch.
    const uint64_t first = std::max<uint64_t>(start, w.first);
    const uint64_t last = std::min<uint64_t>(end, uint64_t(w.first) + w.length - 1);
    for (uint64_t a = first; a <= last; ++a) {
        int b = -1;
        if (uint32_t r = byte(uint32_t(a), &b)) {
            return r;
        }
        const uint32_t k = uint32_t(a - w.first);
        // A negative b means that the write leaves this byte alone, so it cannot be a mismatch.
        if (b >= 0 && (uint8_t(b) & w.mask[k]) != w.expected[k]) {
            *mismatch = true;
            *found = uint8_t(b);
            return 0;
        }
    }
    return 0;
}

// The OFS1 voltage comparison at an address: 0 or the voltage code.
uint32_t Ofs1Voltage(uint32_t at, uint8_t order, uint32_t start, uint32_t end, const WrittenByte& byte,
                     const Ofs1Compare& voltage)
{
    bool mismatch = false;
    uint8_t found = 0;
    // Expects bit 2 to be set. Only the byte holding that bit has a nonzero mask, so found is that
    // byte, and the voltage is compared only when the write clears the bit.
    if (uint32_t r = Compare(LWord(at, 4, 4, order), start, end, byte, &mismatch, &found)) {
        return r;
    }
    if (!mismatch) {
        return 0;
    }
    uint32_t ok = 1;
    if (uint32_t r = voltage(found, &ok)) {
        return r;
    }
    return ok == 0 ? qmx::kErrOfs1Voltage : 0;
}

}  // namespace

uint32_t ErrorChk_McuAccessSize(QMXENM_MACCESS_SIZE size) { return size <= 2 ? qmx::kOk : qmx::kErrArgument; }

uint32_t ErrorChk_Dump(uint32_t, uint32_t) { return qmx::kOk; }

// The secure area is tested first, then the state of the MCU for ROM addresses, and last whether
// the address is RAM or ROM at all. The order decides which error is reported when several apply.
uint32_t ErrorChk_Pb(uint32_t kind, uint32_t address)
{
    if constexpr (qmx::kFirstVersion) {
        return firstgen::ErrorChk_Pb(int32_t(kind), address);
    }
    uint32_t refused = 0;
    if (uint32_t r = ChkSecureArea(address, address, &refused)) {
        return r;
    }
    if (refused != 0) {
        return qmx::kErrSecureArea;
    }
    const bool running = GetMcuRunState() == 1;
    const bool romDisabled = GetPmodeInRomDisFlg() == 1;
    const bool busOnly = BusOnlyResetMode(GetRmodeDataORV());
    if (IsMcuRomAddr(address) == 1) {
        if (GetFwCtrlData()[fw::kMcuClass] == kMcuClassCurrent) {
            // This class refuses ROM break points during any run, while the other classes do so
            // only during a software break run.
            if (running) {
                return qmx::kErrPbRunning;
            }
            // Here a bus-only mode or disabled ROM rules out just the program flash groups; for
            // the other classes it rules out every ROM address.
            if ((busOnly || romDisabled) && InProgramFlashGroup(address)) {
                return qmx::kErrPbAddress;
            }
        } else {
            if (busOnly) {
                return qmx::kErrPbAddress;
            }
            if (running && SoftwareBreakRun()) {
                return qmx::kErrPbRunning;
            }
            if (romDisabled) {
                return qmx::kErrPbAddress;
            }
        }
    }
    return IsMcuRamAddr(address) == 1 || IsMcuRomAddr(address) == 1 ? qmx::kOk : qmx::kErrPbAddress;
}

uint32_t ErrorChk_Pbcl()
{
    if (GetMcuRunState() != 1) {
        return qmx::kOk;
    }
    // On this class one ROM address in the break point table is enough to refuse clearing during a
    // run. Without one, the software break test below still applies, as it does for the other
    // classes.
    if (GetFwCtrlData()[fw::kMcuClass] == kMcuClassCurrent) {
        const QMX_PB_DATA& table = GetPbData();
        const uint32_t count = std::min<uint32_t>(table.count, 256);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t address = table.address[i];
            if (IsMcuRomAddr(address) == 1) {
                return qmx::kErrPbRunning;
            }
        }
    }
    return SoftwareBreakRun() ? qmx::kErrPbRunning : qmx::kOk;
}

uint32_t SetMcuStat2BmcuErr(uint32_t state)
{
    // The codes do not follow the order of the states, so they cannot be computed from the number.
    // A state outside 1 to 4 is no error.
    switch (state) {
    case 1:
        return 0x02000201;
    case 2:
        return 0x02000204;
    case 3:
        return 0x02000203;
    case 4:
        return 0x02000207;
    default:
        return qmx::kOk;
    }
}

// Finds the table entry whose code matches the OFS1 byte and clears ok if its voltage is not below
// the target's supply. An entry of 2700 mV gives 0 at 2.5 V and 1 at 3.3 V. Without a matching
// entry ok stays 1, and a nonzero result means that the supply could not be read.
uint32_t CmpOfs1Vdsel2TargetVcc(uint8_t ofs1, uint32_t* ok)
{
    *ok = 1;
    QMXDurra_EINF_DATA einf{};
    if (uint32_t r = DO_GetDurraEINF(&einf)) {
        return r;
    }
    const uint8_t* p = GetMcuInfoDataORV().data();
    const uint32_t count = std::min(Le32(p, info::kSvdCount), info::kMaxSvd);
    // After the count come the mask word, 16 code words (64 bytes) and then the voltages in
    // millivolts.
    const uint32_t table = info::kSvdCount + 4;
    const uint32_t mask = Le32(p, table);
    auto code = [&](uint32_t i) { return Le32(p, table + 4 + 4 * i); };
    auto millivolts = [&](uint32_t i) { return Le32(p, table + 4 + 64 + 4 * i); };
    int chosen = -1;
    if ((Le32(p, kCapsWord3) & kSvdHighNibbleRule) == 0) {
        for (uint32_t i = 0; i < count && chosen < 0; ++i) {
            if (((code(i) ^ ofs1) & mask) == 0) {
                chosen = int(i);
            }
        }
    } else if (((code(4) ^ ofs1) & mask & 0xF0) != 0) {
        for (uint32_t i = 0; i < std::min(count, 4u) && chosen < 0; ++i) {
            if (((code(i) ^ ofs1) & mask & 0x0F) == 0) {
                chosen = int(i);
            }
        }
    } else if (count > 4) {
        chosen = 4;
    }
    const float target = einf.uvcc;
    if (chosen >= 0 && float(millivolts(uint32_t(chosen))) / 1000.0f >= target) {
        *ok = 0;
    }
    return qmx::kOk;
}

// The pattern is expanded to 8 bytes, a multiple of the lengths 1, 2 and 4, so one remainder finds
// any byte. In order 0 the pattern 11 22 33 44 gives 44 33 22 11 twice. Any length other than 1, 2
// or 4 is taken as 8 bytes. The image is copied into the callback, so the pattern need not outlive
// this call.
WrittenByte FillBytes(uint32_t start, uint32_t patternLength, const uint8_t* pattern, uint8_t order)
{
    std::array<uint8_t, 8> image{};
    for (uint32_t i = 0; i < 8; ++i) {
        if (patternLength == 1) {
            image[i] = pattern[0];
        } else if (order == 1) {
            image[i] = patternLength == 2 || patternLength == 4 ? pattern[i % patternLength] : pattern[i];
        } else if (patternLength == 2 || patternLength == 4) {
            image[i] = pattern[patternLength - 1 - i % patternLength];
        } else {
            image[i] = pattern[7 - i];
        }
    }
    return [start, image](uint32_t a, int* b) {
        *b = image[(a - start) % 8];
        return 0u;
    };
}

// The callback keeps the data pointer and not a copy, so the buffer must live as long as the
// callback is used.
WrittenByte WriteBytes(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, const uint8_t* data, uint8_t order)
{
    const uint64_t n = uint64_t(end) - start + 1;
    const uint32_t u = AccessUnit(size);
    return [=](uint32_t a, int* b) {
        const uint64_t k = uint64_t(a) - start;
        uint64_t index = k;
        if (order != 1) {
            // Mirrors the position inside its unit, counted from start: with u 4, k 1 gives 4 * 1
            // - 1 - 1 = 2, and k 5 gives 4 * 2 - 1 - 1 = 6.
            index = u * (k / u + 1) - (k % u) - 1;
            // A trailing partial unit is stored in order.
            if (n % u != 0 && index >= u * (n / u)) {
                index = k;
            }
        }
        *b = k < n ? data[index] : -1;
        return 0u;
    };
}

// The data pointer is kept here too. With order 1 and start 0x1000, address 0x1000 takes data[3];
// if the mirrored address lies outside the range, the byte counts as not written.
WrittenByte CodeWriteBytes(uint32_t start, uint32_t end, const uint8_t* data, uint8_t order)
{
    return [=](uint32_t a, int* b) {
        // Big-endian targets hold code in instruction order: the byte at
        // sequential index i lands at the address with bits 1:0 mirrored.
        const uint32_t at = order == 1 ? (a & ~3u) | (3 - (a & 3)) : a;
        *b = at >= start && at <= end ? data[at - start] : -1;
        return 0u;
    };
}

OsmGuardSettings CurrentOsmGuardSettings()
{
    const auto& fwc = GetFwCtrlData();
    OsmGuardSettings s;
    s.optionKind = fwc[kSelOptionKind];
    s.ubCodeCheck = fwc[kSelUbCode];
    s.ofs1Place = fwc[kSelOfs1Place];
    s.lvdCheck = fwc[kSelLvd];
    s.ofs1Address = GetMcuDefData()[kDefOfs1Address];
    s.processorMode = GetPmodeDataORV();
    s.order = HostByteOrder();
    s.romDisabled = GetPmodeInRomDisFlg() == 1;
    s.ubCode = GetMcuModeSettings().ubCode;
    return s;
}

// Checks the mode word, the user boot code and OFS1 in turn. A failed byte or voltage read ends
// the check at once, while mismatches are collected so that the last line can rank them.
uint32_t OsmGuard(const OsmGuardSettings& s, uint32_t start, uint32_t end, const WrittenByte& byte,
                  const Ofs1Compare& voltage)
{
    if (s.romDisabled) {
        return 0;
    }
    const bool userBoot = s.processorMode == pmode::kUserBoot;
    bool mde = false, ub = false;
    uint8_t found = 0;
    if (s.optionKind == 1) {
        // The low three bits must all be 0 for a big-endian target and all 1 for a little-endian
        // one; the other bits are not compared.
        const Word w = LWord(userBoot ? kMdeUserBoot : kMdeSingleChip, s.order == 1 ? 0 : 7, 7, s.order);
        if (uint32_t r = Compare(w, start, end, byte, &mde, &found)) {
            return r;
        }
    }
    if (s.ubCodeCheck == 1 && userBoot) {
        for (uint32_t half = 0; half < 2 && !ub; ++half) {
            Word w{half == 0 ? kUbCodeA : kUbCodeB, 8, {}, {}};
            for (uint32_t i = 0; i < 8; ++i) {
                // In order 0 the bytes are mirrored within each group of four: i 0 takes byte 3
                // and i 5 takes byte 6.
                const uint32_t from = s.order == 1 ? i : (i & 4) + 3 - (i & 3);
                w.expected[i] = s.ubCode[8 * half + from];
                w.mask[i] = 0xFF;
            }
            if (uint32_t r = Compare(w, start, end, byte, &ub, &found)) {
                return r;
            }
        }
    }
    uint32_t ofs1 = 0;
    if (s.ofs1Place == 1 && s.lvdCheck == 1) {
        ofs1 = Ofs1Voltage(kOfs1UserMat, s.order, start, end, byte, voltage);
        // A voltage error is held back because a mode or boot code mismatch ranks above it; other
        // failures are returned directly.
        if (ofs1 != 0 && ofs1 != qmx::kErrOfs1Voltage) {
            return ofs1;
        }
    } else if (s.ofs1Place == 1 && s.lvdCheck == 2) {
        bool bit1 = false;
        // With lvdCheck 2 the supply plays no part: clearing bit 1 is refused whatever the
        // voltage.
        if (uint32_t r = Compare(LWord(kOfs1UserMat, 2, 2, s.order), start, end, byte, &bit1, &found)) {
            return r;
        }
        ofs1 = bit1 ? qmx::kErrOfs1Bit1 : 0;
    }
    return mde ? qmx::kErrMdeMismatch : ub ? qmx::kErrUbCodeMismatch : ofs1;
}

// Unlike OsmGuard, this checks the OFS1 voltage alone, and it also accepts place 2, where the
// word's address comes from the MCU definition.
uint32_t OsmDownloadGuard(const OsmGuardSettings& s, uint32_t start, uint32_t end, const WrittenByte& byte,
                          const Ofs1Compare& voltage)
{
    if (s.romDisabled || s.lvdCheck != 1 || (s.ofs1Place != 1 && s.ofs1Place != 2)) {
        return 0;
    }
    return Ofs1Voltage(s.ofs1Place == 1 ? kOfs1UserMat : s.ofs1Address, s.order, start, end, byte, voltage);
}

uint32_t ErrorChk_Dwnp(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, const uint8_t* data)
{
    const OsmGuardSettings s = CurrentOsmGuardSettings();
    // A download outside ROM is checked further only if it covers all 4 bytes of an OFS1 word at
    // place 2. One inside ROM is refused while the MCU runs, unless ROM is disabled.
    if (IsNotMcuRomArea(start, end) == 1) {
        const bool coversExtraOfs1 =
            s.ofs1Place == 2 && s.lvdCheck == 1 && start <= s.ofs1Address && uint64_t(end) >= s.ofs1Address + 3ull;
        if (!coversExtraOfs1) {
            return 0;
        }
    } else if (GetMcuRunState() == 1 && !s.romDisabled) {
        return qmx::kErrRomBusy;
    }
    return OsmDownloadGuard(s, start, end, WriteBytes(start, end, size, data, s.order), CmpOfs1Vdsel2TargetVcc);
}

uint32_t WarningChk_MemAccessErr()
{
    // The data flash flag is tested first, so its warning hides the other when both are set.
    return GetDtfMcurunFlg() == 1 ? qmx::kWarnDataFlashRunning
           : GetFlashDbgMcurunFlg() == 1 ? qmx::kWarnFlashRunning
                                          : qmx::kOk;
}


// A changed boot code (u) outranks a changed bank mode (b): with u set, b has no effect on the
// result. The bank mode shows only without u, alone or together with the endian change (e).
uint32_t FlashWriteWarning(bool e, bool u, bool b)
{
    if (e && u) {
        return qmx::kWarnEndianUbCodeChanged;
    }
    if (e && !b && !u) {
        return qmx::kWarnEndianChanged;
    }
    if (!e && b && !u) {
        return qmx::kWarnBankModeChanged;
    }
    if (e && b && !u) {
        return qmx::kWarnEndianBankChanged;
    }
    return !e && u ? qmx::kWarnUbCodeChanged : qmx::kOk;
}

uint32_t WarningChk_FlashWriteErr()
{
    return FlashWriteWarning(GetEndianChangeFlg() == 1, GetUbcodeChangeFlg() == 1, GetBankModeChangeFlg() == 1);
}
