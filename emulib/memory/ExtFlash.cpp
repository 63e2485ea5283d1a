/*
 * Host data for the external flashes pass through one sector-sized cache. ExtMemWrite finds the
 * flash and sector of an address, starts that flash through ExtWriteFlashStart if needed and fills
 * the cache; ExtWriteFlashData erases and programs the cached sector, and ExtWriteFlashEnd gives
 * the work RAM back and runs the closing scripts. They share s_state, so the order start, data,
 * end has to be kept, and InitExtFlashWrite clears it all. The first error recorded there stays
 * and ends later sector writes.
 */
#include "memory/ExtFlash.h"
#include "memory/MemCheck.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/QmxResult.h"
#include "base/Shims.h"
#include "base/Variant.h"
#include "link/Session.h"
#include "mcu/McuRecords.h"
#include "memory/CheckSum.h"
#include "memory/Download.h"
#include "memory/ExtFlashCmd.h"
#include "memory/ExtFlashScript.h"
#include "memory/McuStateSource.h"
#include "memory/MemArea.h"
#include "memory/MemDivide.h"
#include "memory/MemProt.h"
#include "memory/MemRead.h"
#include "memory/MemWrite.h"
#include "memory/SfrReg.h"

namespace {

// Upper limit of one program write in LoadProgram: 1200 bytes go as 512, 512 and 176 when no area
// border cuts them shorter.
constexpr uint32_t kProgramPiece = 512;
// Added to the flash number to form its code in the checksum record, so flash 2 is entered as 18.
constexpr uint8_t kExtFlashCodeBase = 16;
constexpr uint32_t kMcuClassMram = 6;

struct Progress {
    uint32_t total = 0;
    uint32_t count = 0;
    uint32_t step = 1;
    uint32_t lastData = 0;
};

struct WorkRam {
    // ReadWorkRam fills this with workRamSize bytes, so the record's size must not exceed it.
    uint8_t save[kExtWorkRamSave] = {};
    // Set while save holds the target's own contents, which the write program has replaced or is
    // about to replace.
    bool saved = false;
    bool ramEnabled = false;
    // Filled by ChkRamArea and passed unchanged to both the enabling and the disabling, so that
    // the same areas are switched back.
    uint8_t ramFlags[mcu::area::kMaxAreas] = {};
};

struct WriteState {
    uint8_t current = kNoExtFlash;
    uint16_t sector = kNoSector;
    // The sector the cache was last set up for. ExtMemWrite compares against it to decide whether
    // the cache must be built anew.
    uint16_t lastSector = kNoSector;
    bool started[QMX_EXTF_COUNT] = {};
    bool identified[QMX_EXTF_COUNT] = {};
    // Goes to 0 when data enter the cache and back to 1 once ExtWriteFlashData has sent the
    // sector.
    uint32_t writeFlg = 1;
    bool baseLoaded = false;
    std::vector<uint8_t> cache;
    QMXENM_VERIFY_SET verify = 0;
    uint32_t access = 0;
    uint32_t error = 0;
    // Tells ExtWriteFlashEnd that a sector write was opened on the target and needs the write-end
    // command, even after an error.
    bool startSent = false;
    std::bitset<QMX_EXTF_COUNT * QMX_EXTF_SECTORS> locks;
    // Kept apart from locks, which each start clears, so the warning still covers a flash that was
    // finished earlier.
    bool anyLocked = false;
    WorkRam workRam;
    Progress progress;
    QMX_VERIFYERR_DATA loadVerify{};
    // The checksum record's entry of the current start; -1 when the record was full.
    int32_t sumEntry = -1;
};

WriteState s_state;
QMX_ERROR_DETAIL s_ferdiData{};

// Needs a current flash: the index is not checked against kNoExtFlash here, so callers test that
// first or run after SwitchFlash has set it.
const st_extf_info& Current() { return e_ExtfInfo[s_state.current]; }

void ResetDetail()
{
    s_ferdiData = QMX_ERROR_DETAIL{};
    for (uint32_t i = 0; i < 6; ++i) {
        strcpy_s(s_ferdiData.text[i], sizeof s_ferdiData.text[i], "No Message");
    }
}

// Returns the code it was given, which can differ from the one kept when an earlier error is
// already recorded.
uint32_t Record(uint32_t code)
{
    RecordExtFlashError(code);
    return code;
}

// The first byte is the lowest: bytes 34 12 with unit 2 give 0x1234. The unit may be at most 4.
uint32_t UnitValue(const uint8_t* bytes, uint32_t unit)
{
    uint32_t v = 0;
    for (uint32_t i = unit; i-- > 0;) {
        v = v << 8 | bytes[i];
    }
    return v;
}

// One read command over a whole range in units of the bus configuration,
// laid out in memory order.
uint32_t ReadSector(const st_extf_info& e, uint32_t start, uint32_t bytes, uint8_t order, uint8_t* out)
{
    const QMXENM_MACCESS_SIZE size = ExtBusAccess(e.busConfig);
    const uint32_t units = bytes / AccessUnit(size);
    return DumpForEmulator(false, start, size, units, out, order);
}

// Reads a written program piece back and compares it byte for byte.
uint32_t chkVerifyWriteDataExtFlash(uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t bytes, const uint8_t* written,
                                    QMX_VERIFYERR_DATA* record)
{
    std::vector<uint8_t> back;
    try {
        back.resize(bytes);
    } catch (const std::bad_alloc&) {
        return qmx::kErrNoMemory;
    }
    const uint32_t unit = AccessUnit(size);
    const uint32_t units = bytes / unit;
    // Read in byte order 0, the order LoadProgram writes in. With another order here, equal
    // contents could compare as different.
    if (uint32_t r = PROT_MCU_DUMP(1, &start, 1, &size, 1, &units, back.data(), 0)) {
        return r;
    }
    for (uint32_t k = 0; k < bytes; ++k) {
        if (back[k] != written[k]) {
            // Rounded down to the unit that holds the differing byte: k = 5 with 4-byte units
            // gives first = 4, and the record then shows that whole unit as written and as read.
            const uint32_t first = k - k % unit;
            *record = {1, size, start + first, UnitValue(written + first, unit), UnitValue(back.data() + first, unit)};
            return kErrExtProgramLoad;
        }
    }
    return qmx::kOk;
}

// The program image as the work RAM's bus expects it. Written and read back
// in byte order 0, every access size then leaves each 4-byte unit of the
// image reversed in a big-endian work RAM.
void ArrangeProgram(uint8_t* image, uint32_t bytes, uint8_t order, uint32_t access)
{
    if (order != 1 || access == 2) {
        return;
    }
    // For bytes 11 22 33 44, access 0 gives 44 33 22 11, and access 1 then swaps within each half
    // to 33 44 11 22. A tail shorter than 4 bytes stays as it is.
    for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
        std::reverse(image + i, image + i + 4);
        if (access == 1) {
            std::swap(image[i], image[i + 1]);
            std::swap(image[i + 2], image[i + 3]);
        }
    }
}

// Sets *mismatch when a piece read back differently; the start then ends.
uint32_t LoadProgram(const st_extf_info& e, bool* mismatch)
{
    *mismatch = false;
    // The end of the work RAM stays free of the program. The difference is unsigned, so
    // workRamSize must be larger than the reserve, and e.program must supply this many bytes.
    const uint32_t bytes = uint32_t(e.workRamSize) - kExtWorkRamReserve;
    std::vector<uint8_t> image(e.program, e.program + bytes);
    uint8_t order = 0;
    if (uint32_t r = GetEndianTypeExtRom(e.workRamStart, &order)) {
        return r;
    }
    ArrangeProgram(image.data(), bytes, order, s_state.access);
    const QMXENM_MACCESS_SIZE size = s_state.access;
    uint32_t done = 0;
    while (done < bytes) {
        const uint32_t at = e.workRamStart + done;
        const uint32_t last = e.workRamStart + bytes - 1;
        uint64_t n = 0;
        uint32_t kind = 0, valid = 0;
        // Asked again for each piece, because the work RAM may span areas with different
        // properties and one write must stay within a single run.
        if (uint32_t r = ChkBlockArea(at, last, &n, &kind, marea::kWrite, &valid)) {
            return r;
        }
        // The lower bound of 1 keeps the loop moving when the run length is 0; the upper bound
        // keeps the last piece inside the image.
        const uint32_t piece = std::clamp(uint32_t(std::min<uint64_t>(n, kProgramPiece)), 1u, bytes - done);
        // A piece that is not valid for writing is stepped over without an error.
        if (valid == 1) {
            uint8_t pieceOrder = 0;
            if (uint32_t r = GetEndianTypeExtRom(at, &pieceOrder)) {
                return r;
            }
            // In byte order 0, as the read-back reads it: the image arranged
            // for the access size then lies in one layout for all of them.
            QMX_VERIFYERR_DATA record{};
            if (uint32_t r = MemWriteNow(at, at + piece - 1, 0, size, image.data() + done, &record, WireOrder::Zero)) {
                return r;
            }
            if (s_state.verify == 1) {
                const uint32_t r = chkVerifyWriteDataExtFlash(at, size, piece, image.data() + done,
                                                              &s_state.loadVerify);
                if (r == kErrExtProgramLoad) {
                    // A mismatch is kept in the state and the call still succeeds. The flash then
                    // does not count as started, and the error comes back from the next
                    // ExtWriteFlashData or ExtWriteFlashEnd.
                    RecordExtFlashError(r);
                    *mismatch = true;
                    return qmx::kOk;
                }
                if (r != 0) {
                    return r;
                }
            }
        }
        done += piece;
    }
    return qmx::kOk;
}

// The first version moves the work RAM as one area of exactly size / unit
// units (cut into short commands for emulators that need it); the current
// one goes through the memory engine's area walk.
uint32_t ReadWorkRam(const st_extf_info& e, uint8_t order)
{
    if constexpr (qmx::kFirstVersion) {
        const uint32_t units = e.workRamSize / AccessUnit(s_state.access);
        return DumpForEmulator(false, e.workRamStart, s_state.access, units, s_state.workRam.save, order);
    }
    return MemDump(e.workRamStart, e.workRamStart + e.workRamSize - 1, s_state.access, s_state.workRam.save);
}

// Mirrors ReadWorkRam: the same path, access size and range in both directions put each byte back
// where it came from. The verify record is local, so a difference shows in the return code alone.
uint32_t WriteWorkRam(const st_extf_info& e, uint8_t order)
{
    QMX_VERIFYERR_DATA record{};
    if constexpr (qmx::kFirstVersion) {
        const uint32_t units = e.workRamSize / AccessUnit(s_state.access);
        return WriteForEmulator(s_state.verify, e.workRamStart, s_state.access, units, s_state.workRam.save, &record,
                                order);
    }
    return MemWriteNow(e.workRamStart, e.workRamStart + e.workRamSize - 1, s_state.verify, s_state.access,
                       s_state.workRam.save, &record);
}

// Undoes the start's changes to the work RAM in reverse order: contents first, while the RAM is
// still enabled, then the enabling. With nothing saved and nothing enabled it does nothing and
// succeeds.
uint32_t resumeWorkRamArea()
{
    const st_extf_info& e = Current();
    if (s_state.workRam.saved) {
        uint8_t order = 0;
        if (uint32_t r = GetEndianTypeExtRom(e.workRamStart, &order)) {
            return r;
        }
        if (uint32_t r = WriteWorkRam(e, order)) {
            return r;
        }
        // Cleared after the write succeeded, so a failed restore keeps the copy and can be tried
        // again.
        s_state.workRam.saved = false;
    }
    if (s_state.workRam.ramEnabled) {
        // Cleared before the call, so a disabling that fails is not repeated.
        s_state.workRam.ramEnabled = false;
        return SetRegRamEnable(0, s_state.workRam.ramFlags);
    }
    return qmx::kOk;
}

// Enables the RAM areas under the work RAM where ChkRamArea asks for it. Otherwise ramEnabled
// stays false and resumeWorkRamArea leaves the RAM setting alone.
uint32_t intRamEnable(const st_extf_info& e)
{
    if (ChkRamArea(e.workRamStart, e.workRamStart + e.workRamSize - 1, s_state.workRam.ramFlags) != 1) {
        return qmx::kOk;
    }
    if (uint32_t r = SetRegRamEnable(1, s_state.workRam.ramFlags)) {
        return r;
    }
    s_state.workRam.ramEnabled = true;
    return qmx::kOk;
}

// Steps of the start whose failures are recorded (all but the RAM enabling).
uint32_t StartSteps(const st_extf_info& e, bool* recorded)
{
    *recorded = true;
    const bool external = e.workRamLocation != 0;
    if (external) {
        // An external work RAM gets script 0 before its first access; ExtWriteFlashEnd runs script
        // 1 under the same condition, after the contents are back.
        if (uint32_t r = exeScriptCmd(s_state.current, 0)) {
            return r;
        }
    }
    // An internal work RAM is accessed with size 2, for which ArrangeProgram leaves the image as
    // it is.
    s_state.access = external ? e.workRamAccess : 2;
    // A start that runs again (its program did not load) keeps the RAM
    // enabling and the copy of the work RAM it already holds: what the
    // work RAM holds now is the write program.
    const bool ramRule = !external && (qmx::kFirstVersion || GetFwCtrlData()[mcu::fw::kMcuClass] != kMcuClassMram);
    if (ramRule && !s_state.workRam.ramEnabled) {
        if (uint32_t r = intRamEnable(e)) {
            *recorded = false;
            return r;
        }
    }
    uint8_t order = 0;
    if (uint32_t r = GetEndianTypeExtRom(e.workRamStart, &order)) {
        return r;
    }
    if (!s_state.workRam.saved) {
        if (uint32_t r = ReadWorkRam(e, order)) {
            return r;
        }
        // Set after a complete read, so a partly read copy is not written back to the target
        // later.
        s_state.workRam.saved = true;
    }
    // The work RAM is saved before this script and before the program load, both of which come
    // ahead of any flash command.
    if (uint32_t r = exeScriptCmd(s_state.current, 2)) {
        return r;
    }
    bool mismatch = false;
    if (uint32_t r = LoadProgram(e, &mismatch)) {
        return r;
    }
    if (mismatch) {
        return qmx::kOk;
    }
    // Set before the chip erase: if that fails, a later ExtMemWrite finds the flash started and
    // does not load the program again, and the recorded error stops its sector write.
    s_state.started[s_state.current] = true;
    s_state.startSent = false;
    // Cleared ahead of the chip erase, because the erase itself marks the locked sectors it meets
    // and WritePages needs those marks.
    s_state.locks.reset();
    return chipErase(s_state.current, order, s_state.access);
}

// Sends the last gauge value again together with the text, so a new message does not move the
// gauge.
void ReportData(const char* message)
{
    SetGageCount(s_state.progress.lastData);
    SetMsgGageCount(message);
}

// Pages of the current sector: skipped when the sector is locked, and after
// the first when they hold only 0xFF.
uint32_t WritePages(const st_extf_info& e, uint8_t workOrder, bool afterErase, const char* message)
{
    const uint8_t n = s_state.current;
    const uint16_t sector = s_state.sector;
    const uint32_t start = e.sectorStart[sector];
    uint8_t sectorOrder = 0;
    if (uint32_t r = GetEndianTypeExtRom(start, &sectorOrder)) {
        return Record(r);
    }
    // On bus configurations 3 and 4 the two bytes of each word change places when the flash and
    // the work RAM differ in byte order: 12 34 goes out as 34 12.
    const bool swap = (e.busConfig == 3 || e.busConfig == 4) && sectorOrder != workOrder;
    bool firstPage = afterErase;
    uint8_t page[kExtPageBytes];
    // Whole pages are sent, so a sector size has to be a multiple of the page size for its end to
    // be programmed.
    for (uint32_t offset = 0; offset + kExtPageBytes <= s_state.cache.size(); offset += kExtPageBytes) {
        const uint8_t* data = s_state.cache.data() + offset;
        const bool erased = std::all_of(data, data + kExtPageBytes, [](uint8_t b) { return b == 0xFF; });
        // The first page is sent even when blank, since after a sector erase it is the one that
        // carries the kFirstPage type. Later blank pages already match the erased flash. The lock
        // is tested for each page because a failed page can set it.
        if (!ExtSectorLocked(n, sector) && (offset == 0 || !erased)) {
            // A copy is swapped, not the cache, because ReadBack compares the cache with the flash
            // afterwards.
            std::memcpy(page, data, kExtPageBytes);
            for (uint32_t i = 0; swap && i < kExtPageBytes; i += 2) {
                std::swap(page[i], page[i + 1]);
            }
            const uint32_t r = PROT_MCU_EFWRITE(firstPage ? efw::kFirstPage : efw::kPage, start + offset, 0,
                                                e.sectorEraseTimeout, page, nullptr);
            firstPage = false;
            // With a nonzero command set a failed operation may just mean a locked sector. The
            // status tells them apart: a locked sector is marked, its remaining pages are skipped
            // and no error is recorded; anything else ends the write.
            if (r == kErrExtFlashOp && e.commandSet != 0) {
                bool locked = false;
                if (uint32_t s = cuiStatusCheck(n, sector, &locked)) {
                    return Record(s);
                }
                if (!locked) {
                    return Record(kErrExtFlashOp);
                }
                SetExtSectorLock(n, sector);
            } else if (r != 0) {
                return Record(r);
            }
        }
        Progress& p = s_state.progress;
        // Skipped pages count too, so the gauge follows the position in the flash and not the
        // amount sent.
        ++p.count;
        if (p.count % p.step == 0) {
            p.lastData = p.count / p.step;
            ReportData(message);
        }
    }
    return qmx::kOk;
}

// Reads the sector again when verifying is on or the debug option asks for checksums. With the
// option alone a difference is no error; it goes into the checksum entry as a flag.
uint32_t ReadBack(const st_extf_info& e)
{
    const bool option = mcu::Le32(GetDbgDataORV().data(), mcu::dbg::kEmuOption) == 1;
    if (s_state.verify != 1 && !option) {
        return qmx::kOk;
    }
    const uint32_t start = e.sectorStart[s_state.sector];
    uint8_t order = 0;
    if (uint32_t r = GetEndianTypeExtRom(start, &order)) {
        return Record(r);
    }
    std::vector<uint8_t> back(s_state.cache.size());
    if (uint32_t r = ReadSector(e, start, uint32_t(back.size()), order, back.data())) {
        return Record(r);
    }
    if (s_state.verify == 1 && back != s_state.cache) {
        return Record(kErrExtFlashVerify);
    }
    if (option) {
        // Plain byte sums that wrap at 32 bits. The sum of the bytes read is what gets added to
        // the entry; the cache's sum serves the comparison.
        uint32_t cacheSum = 0, readSum = 0;
        for (size_t i = 0; i < back.size(); ++i) {
            cacheSum += s_state.cache[i];
            readSum += back[i];
        }
        AddToCheckSumEntry(s_state.sumEntry, uint8_t(kExtFlashCodeBase + s_state.current), readSum,
                           cacheSum != readSum);
    }
    return qmx::kOk;
}

// Ends the current flash and starts flash n at the address.
uint32_t SwitchFlash(uint8_t n, uint16_t sector, QMXENM_VERIFY_SET verify, uint32_t start, uint32_t end)
{
    if (s_state.current != kNoExtFlash && s_state.current != n) {
        // The pending sector goes first, since ending the flash takes the write program out of the
        // work RAM.
        const uint32_t data = s_state.writeFlg == 0 ? ExtWriteFlashData(verify, nullptr) : 0;
        // Runs even if the sector write failed, so that the work RAM is restored; the sector's
        // error is then returned ahead of this one.
        const uint32_t ended = ExtWriteFlashEnd();
        if (data != 0 || ended != 0) {
            return data != 0 ? data : ended;
        }
    }
    s_state.current = n;
    s_state.sector = sector;
    s_state.verify = verify;
    s_state.progress = Progress{};
    // No checksum entry belongs to this flash until ExtWriteFlashStart has got through all its
    // steps.
    s_state.sumEntry = -1;
    return ExtWriteFlashStart(start, end);
}

}  // namespace

// With no download open, or a start address outside the external flashes, it succeeds with *taken
// at 0. If the data run past the last matching sector, *taken tells how many bytes from the front
// were accepted.
uint32_t ExtMemWrite(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE,
                     const uint8_t* data, QMX_VERIFYERR_DATA* record, uint32_t* taken)
{
    *taken = 0;
    // Counted in 64 bits, so a range from 0 to 0xFFFFFFFF gives 2^32 and not 0.
    const uint64_t count = uint64_t(end) - start + 1;
    uint8_t n = kNoExtFlash;
    uint16_t sector = kNoSector;
    if (GetDwnpOpenData() != 1 || !FindExtSector(start, &n, &sector)) {
        return qmx::kOk;
    }
    // A program that did not load has its own verify record, saved by LoadProgram; it is handed
    // out in place of a sector's.
    auto failed = [&](uint32_t r) {
        if (r == kErrExtProgramLoad && record != nullptr) {
            *record = s_state.loadVerify;
        }
        return r;
    };
    if (!s_state.started[n]) {
        if (uint32_t r = SwitchFlash(n, sector, verify, start, end)) {
            return failed(Record(r));
        }
    } else if (s_state.current == n && s_state.writeFlg == 0 && sector != s_state.sector) {
        // The new data lie in another sector than the pending ones, so the cache is programmed
        // before it is reused. Successive writes into one sector keep collecting without a flash
        // operation.
        if (uint32_t r = ExtWriteFlashData(verify, record)) {
            return r;
        }
    }
    uint64_t done = 0;
    while (done < count && FindExtSector(uint32_t(start + done), &n, &sector)) {
        const uint32_t at = uint32_t(start + done);
        if (n != s_state.current) {
            if (uint32_t r = SwitchFlash(n, sector, verify, at, end)) {
                return failed(Record(r));
            }
        }
        const st_extf_info& e = Current();
        const uint8_t mode = e.sectorMode[sector];
        const uint32_t sectorStart = e.sectorStart[sector];
        const uint32_t sectorSize = e.sectorSize[sector];
        // The second condition covers a return to a sector that was just programmed: its cache was
        // cleared and has to be built again from the flash. Sectors of mode 2 get no cache; their
        // data are counted as taken but not programmed.
        if (sector != s_state.lastSector || (mode != 2 && s_state.cache.empty())) {
            s_state.sector = sector;
            s_state.lastSector = sector;
            s_state.baseLoaded = false;
            s_state.cache.clear();
            if (mode != 2) {
                s_state.cache.resize(sectorSize);
            }
        }
        // For a sector at 0x8000 of size 0x1000, data at 0x8F00 with 0x300 bytes left give left =
        // 0x100. That chunk completes the sector, and the other 0x200 bytes start the next one.
        // The 64-bit sum also handles a sector that ends at the top of the address space.
        const uint64_t left = uint64_t(sectorStart) + sectorSize - at;
        const uint64_t chunk = std::min(left, count - done);
        if (mode != 2) {
            // The base is laid down once per sector, under the first data; doing it again would
            // wipe out what earlier calls put into the cache. Mode 1 starts from 0xFF, the other
            // cached modes from the flash contents, so bytes the host does not supply survive the
            // erase.
            if (!s_state.baseLoaded) {
                if (mode == 1) {
                    std::fill(s_state.cache.begin(), s_state.cache.end(), 0xFF);
                } else {
                    uint8_t order = 0;
                    uint32_t r = GetEndianTypeExtRom(sectorStart, &order);
                    r = r != 0 ? r : ReadSector(e, sectorStart, sectorSize, order, s_state.cache.data());
                    if (r != 0) {
                        return Record(r);
                    }
                }
                s_state.baseLoaded = true;
            }
            std::memcpy(s_state.cache.data() + (at - sectorStart), data + done, size_t(chunk));
            s_state.writeFlg = 0;
        }
        done += chunk;
        *taken = uint32_t(done);
        // Data that end exactly at the sector's end stay pending. They are programmed when a later
        // write leaves the sector or when ExtWriteFlashData is called directly.
        if (mode != 2 && chunk == left && done < count) {
            if (uint32_t r = ExtWriteFlashData(verify, record)) {
                return r;
            }
        }
    }
    return qmx::kOk;
}

uint32_t ExtWriteFlashStart(uint32_t, uint32_t)
{
    uint32_t state = 0;
    if (uint32_t r = ReadMcuState(&state)) {
        return r;
    }
    // A state that forbids the start is recorded but not returned. The flash stays unstarted, and
    // the error appears at the next sector write or at the end.
    if (uint32_t blocked = SetMcuStat2BmcuErr(state)) {
        RecordExtFlashError(blocked);
        return qmx::kOk;
    }
    const st_extf_info& e = Current();
    // The host may have changed the exported table since it was checked.
    if (uint32_t r = CheckExtfRecord(e)) {
        return Record(r);
    }
    bool recorded = true;
    if (uint32_t r = StartSteps(e, &recorded)) {
        // A failed RAM enabling is returned without being kept. ExtMemWrite records what it gets
        // from SwitchFlash, so the difference shows to direct callers of this function.
        return recorded ? Record(r) : r;
    }
    if (!s_state.started[s_state.current]) {
        return qmx::kOk;
    }
    s_state.sumEntry = AddCheckSumEntry(uint8_t(kExtFlashCodeBase + s_state.current), 1, 0);
    Progress& p = s_state.progress;
    p = Progress{};
    p.total = uint32_t((uint64_t(e.areaEnd) - e.areaStart + 1) / kExtPageBytes);
    // Keeps the gauge below 1000: 65536 pages give a step of 66 and end at 992, while 500 pages
    // give a step of 1 and end at 500. ExtWriteFlashEnd sets the full 1000.
    p.step = p.total / 1000 + 1;
    return qmx::kOk;
}

// Programs the cached sector as one closed sequence: write start, identification, lock check and
// erase, pages, write end, read-back. A step that fails leaves the sequence open, and
// ExtWriteFlashEnd closes it.
uint32_t ExtWriteFlashData(QMXENM_VERIFY_SET, QMX_VERIFYERR_DATA*)
{
    if (s_state.error != 0) {
        s_state.cache.clear();
        return s_state.error;
    }
    if (s_state.current == kNoExtFlash || s_state.sector == kNoSector) {
        return qmx::kOk;
    }
    const st_extf_info& e = Current();
    char message[32];
    std::snprintf(message, sizeof message, "External Flash [%02x]", s_state.current);
    ReportData(message);
    uint8_t workOrder = 0;
    if (uint32_t r = GetEndianTypeExtRom(e.workRamStart, &workOrder)) {
        return Record(r);
    }
    if (uint32_t r = PROT_MCU_EFWRITESTART(e, workOrder, s_state.access, e.sectorStart[s_state.sector], true)) {
        return Record(r);
    }
    s_state.startSent = true;
    // Not wrapped in Record, because a failed identification has already recorded itself.
    if (uint32_t r = ExtIdentify(s_state.current)) {
        return r;
    }
    // With a chip erase configured, the start has already erased the flash and the sector erase is
    // left out.
    const bool erase = e.chipErase == 0;
    if (erase) {
        const uint32_t at = e.sectorStart[s_state.sector];
        // Without lock handling in this command set, the lock bit has to be read beforehand so
        // that WritePages skips a locked sector.
        if (e.lockHandling == 0 && e.commandSet == 0) {
            bool locked = false;
            if (uint32_t r = jedecVerifyLockbit(s_state.current, s_state.sector, &locked)) {
                return Record(r);
            }
            if (locked) {
                SetExtSectorLock(s_state.current, s_state.sector);
            }
        }
        const uint8_t type = e.lockHandling != 0 ? efw::kEraseUnlocked : efw::kEraseKeepLocks;
        if (uint32_t r = PROT_MCU_EFWRITE(type, at, 0, 0, nullptr, nullptr)) {
            return Record(r);
        }
    }
    if (uint32_t r = WritePages(e, workOrder, erase, message)) {
        return r;
    }
    // Closed before ReadBack, which reads the flash with ordinary memory commands.
    if (uint32_t r = PROT_MCU_EFWRITEEND()) {
        return Record(r);
    }
    // Set before the read-back, so a sector that fails the comparison is not left pending and
    // programmed a second time.
    s_state.writeFlg = 1;
    s_state.baseLoaded = false;
    const uint32_t r = ReadBack(e);
    // An empty cache makes ExtMemWrite load the base again if more data for this sector arrive.
    s_state.cache.clear();
    return r != 0 ? r : s_state.error;
}

uint32_t ExtWriteFlashEnd()
{
    SetGageCount(1000);
    if (s_state.current == kNoExtFlash) {
        return s_state.error;
    }
    // A start that saved the work RAM but did not count as started (its
    // program did not load) still gives the work RAM back.
    if (!s_state.started[s_state.current]) {
        const uint32_t restored = resumeWorkRamArea();
        return s_state.error != 0 ? s_state.error : restored;
    }
    const st_extf_info& e = Current();
    const bool external = e.workRamLocation != 0;
    const uint32_t error = s_state.error;
    // The full shutdown runs after a clean download or once a sector write was opened. An error
    // before that point leads to the short path below, which restores the work RAM and runs no
    // scripts.
    if (error == 0 || s_state.startSent) {
        if (s_state.startSent) {
            // With an earlier error the shutdown goes on whatever this command returns; without
            // one, its failure becomes the result, after the work RAM has been restored.
            if (uint32_t r = PROT_MCU_EFWRITEEND(); r != 0 && error == 0) {
                resumeWorkRamArea();
                return r;
            }
        }
        if (uint32_t r = resumeWorkRamArea(); r != 0 && error == 0) {
            return r;
        }
        s_state.lastSector = kNoSector;
        // The flash stays current but no longer started, so a second call takes the branch above
        // and finds nothing left to restore.
        s_state.started[s_state.current] = false;
        s_state.startSent = false;
        s_state.verify = 0;
        uint32_t r = external ? exeScriptCmd(s_state.current, 1) : 0;
        r = r != 0 ? r : exeScriptCmd(s_state.current, 3);
        return error != 0 ? error : r;
    }
    resumeWorkRamArea();
    s_state.started[s_state.current] = false;
    return error;
}

uint32_t GetExtFlashWriteFlg() { return s_state.writeFlg; }
QMXENM_VERIFY_SET GetExtFlashVerify() { return s_state.verify; }
void ClrExistLockSectFlg() { s_state.anyLocked = false; }
uint32_t GetExistLockSectFlg() { return s_state.anyLocked ? 1 : 0; }
uint32_t WarningChk_ExtFlashWriteErr() { return s_state.anyLocked ? qmx::kWarnExtFlashLocked : qmx::kOk; }
const QMX_ERROR_DETAIL& GetExtFlashErrorDetailInfo() { return s_ferdiData; }

// Also drops the saved copy of the work RAM, so a running flash must be ended first or its work
// RAM is not restored.
void InitExtFlashWrite()
{
    s_state = WriteState{};
    ResetDetail();
}

void InitMcuData_Extflash()
{
    InitExtFlashWrite();
    ClearExtfInfo();
}

uint8_t ExtCurrentFlash() { return s_state.current; }
uint16_t ExtCurrentSector() { return s_state.sector; }

void RecordExtFlashError(uint32_t code)
{
    if (s_state.error == 0) {
        s_state.error = code;
    }
}

// One flat index covers all flashes: flash 1, sector 3 is bit QMX_EXTF_SECTORS + 3. Sector numbers
// must stay below QMX_EXTF_SECTORS, or they would reach into the next flash's bits.
void SetExtSectorLock(uint8_t flash, uint16_t sector)
{
    s_state.locks.set(size_t(flash) * QMX_EXTF_SECTORS + sector);
    s_state.anyLocked = true;
}

bool ExtSectorLocked(uint8_t flash, uint16_t sector)
{
    return s_state.locks.test(size_t(flash) * QMX_EXTF_SECTORS + sector);
}

uint32_t ExtIdentify(uint8_t flash)
{
    if (s_state.identified[flash]) {
        return qmx::kOk;
    }
    const st_extf_info& e = e_ExtfInfo[flash];
    const uint32_t r = PROT_MCU_EFWRITE(efw::kIdentify, e.makerCode, e.deviceCode, 0, nullptr, nullptr);
    if (r != 0) {
        return ExtIdentificationFailed(r);
    }
    // Set on success, so a failed check is made again. The flag outlives the end of a flash and
    // goes with InitExtFlashWrite.
    s_state.identified[flash] = true;
    return qmx::kOk;
}

// Reads the codes from the current flash and sets them beside the expected ones in the detail
// texts: area start and end, maker read and expected, device read and expected. Other command sets
// than 0 and 1 leave the read codes at zero.
uint32_t ExtIdentificationFailed(uint32_t code)
{
    RecordExtFlashError(code);
    const uint8_t n = s_state.current;
    const st_extf_info& e = e_ExtfInfo[n];
    uint8_t id[16] = {};
    uint32_t r = 0;
    if (e.commandSet == 0) {
        r = getExtFlashID_jdec(n, id);
    } else if (e.commandSet == 1) {
        r = getExtFlashID_cui(n, id);
    }
    const bool narrow = e.busConfig == 5;
    const char* format = narrow ? "0x%02x" : "0x%04x";
    // The first byte read is the high one: 12 34 shows as 0x1234. On bus configuration 5 just the
    // first byte counts, and the expected codes are cut to their low byte to match.
    auto code16 = [&](const uint8_t* at) { return narrow ? uint32_t(at[0]) : uint32_t(at[0]) << 8 | at[1]; };
    const uint32_t maker = e.makerCode;
    const uint32_t device = e.deviceCode;
    s_ferdiData = QMX_ERROR_DETAIL{};
    s_ferdiData.code = int32_t(kErrExtFlashId);
    std::snprintf(s_ferdiData.text[0], 32, "0x%08x", e.areaStart);
    std::snprintf(s_ferdiData.text[1], 32, "0x%08x", e.areaEnd);
    std::snprintf(s_ferdiData.text[2], 32, format, code16(id));
    std::snprintf(s_ferdiData.text[3], 32, format, narrow ? maker & 0xFF : maker);
    std::snprintf(s_ferdiData.text[4], 32, format, code16(id + 8));
    std::snprintf(s_ferdiData.text[5], 32, format, narrow ? device & 0xFF : device);
    for (uint32_t i = 6; i < 16; ++i) {
        strcpy_s(s_ferdiData.text[i], 32, "No Message");
    }
    // A failure while reading the codes is returned in place of the original code, though the
    // original one was recorded first.
    return r != 0 ? r : code;
}

void COM_WaitMs(uint32_t milliseconds)
{
    // Polled with short sleeps rather than spinning the processor.
    const uint32_t begin = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms. Even a wait of 0 lasts until the count changes.
    while (GetTickCount() - begin <= milliseconds) {
        Sleep(1);
    }
}
