/*
 * Drives the flash chips in two ways: with commands to the write program in the work RAM, and with
 * single bus cycles made from memory fills and dumps. A nonzero commandSet selects the CUI chip
 * erase and 0 the JEDEC one, while the bus configuration shapes each cycle. chipErase runs during
 * the start, after the program is loaded; the identification reads and lock checks serve it and
 * the sector writes. Locked sectors are reported through SetExtSectorLock and skipped later.
 */
#include "memory/ExtFlashCmd.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/QmxResult.h"
#include "base/Shims.h"
#include "link/ComCtrl.h"
#include "link/ProtCommon.h"
#include "link/Session.h"
#include "mcu/WireBytes.h"
#include "memory/ExtFlash.h"
#include "memory/MemFill.h"
#include "memory/MemRead.h"

namespace {

constexpr uint32_t kCuiPollMs = 50;
constexpr uint32_t kJedecPollMs = 1000;
constexpr uint32_t kEraseDoneRounds = 3;
constexpr uint32_t kEraseDoneWaitMs = 100;
constexpr uint8_t kReadIdentifier = 0x90, kReadArray = 0xFF, kReadStatus = 0x70;
constexpr uint8_t kUnlock1 = 0xAA, kUnlock2 = 0x55, kLockBitRead = 0x58, kLockBitClear = 0x48;
constexpr uint8_t kStatusReady = 0x80, kStatusLocked = 0x02;

const st_extf_info& Def(uint8_t flash) { return e_ExtfInfo[flash]; }

// One command cycle: u bytes at one address, given first byte first.
uint32_t BusWrite(const st_extf_info& e, uint32_t address, const std::array<uint8_t, 4>& pattern)
{
    // The fill covers exactly one bus unit, so the chip sees one write cycle and not a repeated
    // command.
    const uint32_t unit = ExtBusOf(e.busConfig).unit;
    QMX_VERIFYERR_DATA record{};
    return DO_FILL(address, address + unit - 1, 0, ExtBusAccess(e.busConfig), unit, pattern.data(), &record);
}

uint32_t BusRead(const st_extf_info& e, uint32_t address, uint32_t bytes, uint8_t* out)
{
    return DO_DUMP(address, address + bytes - 1, ExtBusAccess(e.busConfig), out);
}

// A command byte as one bus cycle: 16-bit chips take it in the low byte,
// two 8-bit chips side by side each take it.
std::array<uint8_t, 4> Cycle(uint8_t configuration, uint8_t command)
{
    // For command 0x90, configuration 3 gives 00 90, configuration 4 gives 90 90 and configuration
    // 5 the single byte 90.
    switch (configuration) {
    case 3:
        return {0x00, command};
    case 4:
        return {command, command};
    default:
        return {command};
    }
}

// The word pattern of the configuration-3 lock-bit sequences.
std::array<uint8_t, 4> Word(uint8_t command) { return {0x00, command}; }

// Places the expected codes behind the read ones, high byte first: maker read at 0 and expected at
// 4, device read at 8 and expected at 12. A maker code 0x1234 becomes 12 34.
void StoreExpected(const st_extf_info& e, uint8_t* id)
{
    id[4] = uint8_t(e.makerCode >> 8);
    id[5] = uint8_t(e.makerCode);
    id[12] = uint8_t(e.deviceCode >> 8);
    id[13] = uint8_t(e.deviceCode);
}

bool ByteWideBus(uint8_t configuration) { return configuration >= 3 && configuration <= 5; }

// An identification read: the buffer cleared, the command set's sequence at
// sector 0 (nothing for the 32-bit buses), the expected codes stored.
template <class Sequence>
uint32_t ReadId(uint8_t flash, uint8_t* id, Sequence&& sequence)
{
    const st_extf_info& e = Def(flash);
    std::fill_n(id, 16, 0);
    // Other buses succeed with a buffer of zeros, without the expected codes.
    if (!ByteWideBus(e.busConfig)) {
        return qmx::kOk;
    }
    const uint32_t r = sequence(e, ExtBusOf(e.busConfig), e.sectorStart[0]);
    StoreExpected(e, id);
    return r;
}

// The configuration-3 lock-bit sequences: the sector start and its two
// unlock addresses.
struct LockCycles {
    uint32_t at;
    uint32_t a;
    uint32_t b;
};

LockCycles LockCyclesOf(const st_extf_info& e, uint16_t sector)
{
    const uint32_t at = e.sectorStart[sector];
    // The table holds word addresses, hence the doubling: 0x555 in a sector at 0x10000 gives
    // 0x10AAA. The OR acts as an addition as long as the sector start has those low bits clear.
    return {at, at | uint32_t(e.jedecAddress[2]) * 2, at | uint32_t(e.jedecAddress[3]) * 2};
}

// Lock-bit read mode, then bit 0 of the second byte at the sector start.
uint32_t ReadLockBit(const st_extf_info& e, const LockCycles& c, bool* set)
{
    uint8_t bits[2] = {};
    uint32_t r = BusWrite(e, c.a, Word(kUnlock1));
    // Each step of such a chain runs if all before it succeeded; the first failure is carried to
    // the end and no further cycle is sent.
    r = r != 0 ? r : BusWrite(e, c.b, Word(kUnlock2));
    r = r != 0 ? r : BusWrite(e, c.a, Word(kLockBitRead));
    r = r != 0 ? r : BusRead(e, c.at, 2, bits);
    if (r == 0) {
        *set = (bits[1] & 1) != 0;
    }
    return r;
}

uint32_t Poll(uint32_t address, bool* done)
{
    uint16_t reply = 0;
    // A first-page command with timeout 0 carries no page data and so works as a question: reply 1
    // means the erase has finished.
    const uint32_t r = PROT_MCU_EFWRITE(efw::kFirstPage, address, 0, 0, nullptr, &reply);
    *done = r == 0 && reply == 1;
    return r;
}

// Chip-erase progress: one step after each wait.
class EraseGauge {
public:
    EraseGauge(uint8_t flash, uint32_t total) : scale_(ChipEraseScale(total))
    {
        std::snprintf(message_, sizeof message_, "External Flash [%02x] Chip Erase", flash);
    }
    void Wait(uint32_t milliseconds)
    {
        COM_WaitMs(milliseconds);
        ++count_;
        // Limited because the scale is rounded down: 1500 steps give a divisor of 1 and would run
        // up to 1500.
        SetGageCount(std::min<uint32_t>(ChipEraseProgress(scale_, count_), 1000));
        SetMsgGageCount(message_);
    }
    // Holds the full gauge for at least 300 ms, since an erase that ends early leaves it short of
    // 1000.
    void Finish()
    {
        for (uint32_t i = 0; i < kEraseDoneRounds; ++i) {
            SetGageCount(1000);
            SetMsgGageCount(message_);
            COM_WaitMs(kEraseDoneWaitMs);
        }
    }

private:
    EraseScale scale_;
    uint32_t count_ = 0;
    char message_[48] = {};
};

// Erases the flash one sector at a time, so a locked sector can be marked and passed over while
// the rest are still erased.
uint32_t CuiChipErase(uint8_t flash, uint8_t order, uint32_t access)
{
    const st_extf_info& e = Def(flash);
    const uint32_t timeout = e.sectorEraseTimeout;
    const uint32_t sectors = std::min<uint32_t>(e.sectorCount, QMX_EXTF_SECTORS);
    const uint32_t polls = std::max<uint32_t>(1, timeout / kCuiPollMs);
    // Sized for the slowest case: 64 sectors with a timeout of 2000 ms and a poll each 50 ms make
    // 2560 steps.
    EraseGauge gauge(flash, timeout <= kCuiPollMs ? sectors : sectors * (timeout / kCuiPollMs));
    if (uint32_t r = PROT_MCU_EFWRITESTART(e, order, access, e.sectorStart[0], false)) {
        return r;
    }
    // Comes before the first erase, so a chip with other codes than the record's keeps its
    // contents.
    if (uint32_t r = ExtIdentify(flash)) {
        return r;
    }
    const uint8_t eraseType = e.lockHandling != 0 ? efw::kEraseUnlocked : efw::kEraseKeepLocks;
    for (uint16_t s = 0; s < sectors; ++s) {
        const uint32_t at = e.sectorStart[s];
        // Sent again for each sector because the command carries the sector's start address.
        if (uint32_t r = PROT_MCU_EFWRITESTART(e, order, access, at, false)) {
            return r;
        }
        if (uint32_t r = PROT_MCU_EFWRITE(eraseType, at, 0, 0, nullptr, nullptr)) {
            return r;
        }
        bool done = false;
        bool locked = false;
        for (uint32_t p = 0; p < polls && !done && !locked; ++p) {
            const uint32_t r = Poll(at, &done);
            // The status decides what the failure means: a locked sector is marked and ends the
            // polling, any other failed operation ends the whole erase.
            if (r == kErrExtFlashOp) {
                if (uint32_t s2 = cuiStatusCheck(flash, s, &locked)) {
                    return s2;
                }
                if (!locked) {
                    return kErrExtFlashOp;
                }
                SetExtSectorLock(flash, s);
            } else if (r != 0) {
                return r;
            } else if (!done && p + 1 < polls) {
                gauge.Wait(kCuiPollMs);
            }
        }
        // The polls ran out with the sector neither erased nor locked, which counts as a failed
        // operation.
        if (!done && !locked) {
            return kErrExtFlashOp;
        }
    }
    gauge.Finish();
    return qmx::kOk;
}

// Erases the whole chip with one command. The poll interval is one second, so chipEraseTimeout is
// used directly as the number of polls.
uint32_t JedecChipErase(uint8_t flash, uint8_t order, uint32_t access)
{
    const st_extf_info& e = Def(flash);
    const uint32_t seconds = e.chipEraseTimeout;
    EraseGauge gauge(flash, seconds);
    // Falls back to sector 0 when no valid sector is current, as the table must not be indexed
    // past its sector count.
    const uint16_t current = ExtCurrentSector() < e.sectorCount ? ExtCurrentSector() : 0;
    const uint32_t at = e.sectorStart[current];
    if (uint32_t r = PROT_MCU_EFWRITESTART(e, order, access, at, true)) {
        return r;
    }
    if (uint32_t r = ExtIdentify(flash)) {
        return r;
    }
    if (e.busConfig == 3) {
        // With lock handling all sectors are unlocked first, and one that stays locked stops the
        // erase before it begins. Without it the locks are just noted, for WritePages to skip
        // those sectors.
        if (e.lockHandling != 0) {
            if (uint32_t r = PROT_MCU_EFWRITE(efw::kReadMode, e.sectorStart[0], 0, 0, nullptr, nullptr)) {
                return r;
            }
            for (uint16_t s = 0; s < std::min<uint32_t>(e.sectorCount, QMX_EXTF_SECTORS); ++s) {
                bool unlocked = false;
                if (uint32_t r = jedecUnlock(flash, s, &unlocked)) {
                    return r;
                }
                if (!unlocked) {
                    return kErrExtFlashOp;
                }
            }
        } else if (uint32_t r = checkJedecLockBit(flash)) {
            return r;
        }
    }
    if (uint32_t r = PROT_MCU_EFWRITE(efw::kChipErase, at, 0, 0, nullptr, nullptr)) {
        return r;
    }
    // A timeout of 0 still gets one poll.
    const uint32_t polls = std::max<uint32_t>(1, seconds);
    for (uint32_t p = 0; p < polls; ++p) {
        bool done = false;
        if (uint32_t r = Poll(at, &done)) {
            return r;
        }
        if (done) {
            gauge.Finish();
            return qmx::kOk;
        }
        if (p + 1 < polls) {
            gauge.Wait(kJedecPollMs);
        }
    }
    return kErrExtFlashOp;
}

}  // namespace

uint32_t PROT_MCU_EFWRITESTART(const st_extf_info& e, uint8_t workRamOrder, uint32_t workRamAccess,
                               uint32_t sectorStart, bool withJedec)
{
    WireBytes w;
    w.Put8(e.busConfig);
    w.Put8(workRamAccess);
    w.Put8(workRamOrder);
    w.Put32(e.workRamStart);
    w.Put32(e.programParamA);
    w.Put32(e.programParamB);
    w.Put32(sectorStart);
    for (uint32_t i = 0; i < 6; ++i) {
        // The six fields are sent as zeros when not needed, so the command keeps one length.
        w.Put16(withJedec ? e.jedecAddress[i] : 0);
    }
    return ProtCommandBytes(kCmdEfWriteStart, w);
}

uint32_t PROT_MCU_EFWRITE(uint8_t type, uint32_t address, uint32_t second, uint16_t timeout, const uint8_t* page,
                          uint16_t* reply)
{
    WireBytes w;
    w.Put8(type);
    w.Put32(address);
    // For the identification the address field holds the maker code and this extra field the
    // device code.
    if (type == efw::kIdentify) {
        w.Put32(second);
    }
    if (type == efw::kPage || type == efw::kFirstPage) {
        w.Put16(timeout);
        // Page data go out with a nonzero timeout, so a page write needs one; timeout 0 is the
        // form Poll uses.
        if (timeout != 0 && page != nullptr) {
            w.Append(page, kExtPageBytes);
        }
    }
    if (uint32_t r = ProtSendCmd(kCmdEfWrite)) {
        return r;
    }
    if (uint32_t r = ProtPut(PutDataN(uint32_t(w.Bytes().size()), w.Bytes().data()))) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(kCmdEfWrite)) {
        return r;
    }
    uint16_t value = 0;
    // Read even when the caller wants no reply, because these two bytes stand before the halt code
    // and would otherwise be taken for it.
    if (uint32_t r = ProtPut(GetData2(&value))) {
        return r;
    }
    if (reply != nullptr) {
        *reply = value;
    }
    return ProtRcvHaltCode();
}

uint32_t PROT_MCU_EFWRITEEND() { return ProtCommand(kCmdEfWriteEnd); }

// Enters identifier mode separately for the maker and the device code and goes back to array mode
// after each, so that the flash reads as memory again.
uint32_t getExtFlashID_cui(uint8_t flash, uint8_t* id)
{
    return ReadId(flash, id, [&](const st_extf_info& e, const ExtBus& bus, uint32_t s0) {
        const auto identifier = Cycle(e.busConfig, kReadIdentifier);
        const auto array = Cycle(e.busConfig, kReadArray);
        uint32_t r = BusWrite(e, s0, identifier);
        r = r != 0 ? r : BusRead(e, s0, bus.unit, id);
        r = r != 0 ? r : BusWrite(e, s0, array);
        r = r != 0 ? r : BusWrite(e, s0, identifier);
        r = r != 0 ? r : BusRead(e, s0 + bus.cuiDeviceAt, bus.unit, id + 8);
        return r != 0 ? r : BusWrite(e, s0, array);
    });
}

uint32_t getExtFlashID_jdec(uint8_t flash, uint8_t* id)
{
    return ReadId(flash, id, [&](const st_extf_info& e, const ExtBus& bus, uint32_t s0) {
        // Configuration 3 takes its unlock addresses from the second pair of the table, the others
        // from the first.
        const uint32_t first = e.busConfig == 3 ? 2 : 0;
        const uint32_t a = s0 | uint32_t(e.jedecAddress[first]) * bus.unit;
        const uint32_t b = s0 | uint32_t(e.jedecAddress[first + 1]) * bus.unit;
        uint32_t r = PROT_MCU_EFWRITE(efw::kReadMode, s0, 0, 0, nullptr, nullptr);
        r = r != 0 ? r : BusWrite(e, a, Cycle(e.busConfig, kUnlock1));
        r = r != 0 ? r : BusWrite(e, b, Cycle(e.busConfig, kUnlock2));
        r = r != 0 ? r : BusWrite(e, a, Cycle(e.busConfig, kReadIdentifier));
        r = r != 0 ? r : BusRead(e, s0, bus.unit, id);
        return r != 0 ? r : BusRead(e, s0 + 2 * bus.parallel, bus.unit, id + 8);
    });
}

uint32_t cuiStatusCheck(uint8_t flash, uint16_t sector, bool* locked)
{
    const st_extf_info& e = Def(flash);
    // Leaves *locked untouched on other buses. Callers start it as false, so the failed operation
    // is then reported as an error.
    if (!ByteWideBus(e.busConfig)) {
        return qmx::kOk;
    }
    const uint32_t at = e.sectorStart[sector];
    uint8_t status[2] = {};
    const uint32_t bytes = ExtBusOf(e.busConfig).unit;
    uint32_t r = BusWrite(e, at, Cycle(e.busConfig, kReadStatus));
    r = r != 0 ? r : BusRead(e, at, bytes, status);
    if (r != 0) {
        return r;
    }
    // Both bits are needed: 0x82 is locked, 0x80 is ready but not locked, and 0x02 is not ready
    // yet. On configuration 4 both chips must report the lock.
    auto lockedByte = [](uint8_t v) { return (v & (kStatusReady | kStatusLocked)) == (kStatusReady | kStatusLocked); };
    *locked = e.busConfig == 3   ? lockedByte(status[1])
              : e.busConfig == 4 ? lockedByte(status[0]) && lockedByte(status[1])
                                 : lockedByte(status[0]);
    return qmx::kOk;
}

uint32_t jedecVerifyLockbit(uint8_t flash, uint16_t sector, bool* locked)
{
    const st_extf_info& e = Def(flash);
    *locked = false;
    // The lock-bit sequence exists for configuration 3; other configurations count as unlocked.
    if (e.busConfig != 3) {
        return qmx::kOk;
    }
    const LockCycles cycles = LockCyclesOf(e, sector);
    if (uint32_t r = ReadLockBit(e, cycles, locked)) {
        return r;
    }
    return PROT_MCU_EFWRITE(efw::kReadMode, cycles.at, 0, 0, nullptr, nullptr);
}

// Marks the locked sectors without unlocking them; finding one is no error.
uint32_t checkJedecLockBit(uint8_t flash)
{
    for (uint16_t s = 0; s < std::min<uint32_t>(Def(flash).sectorCount, QMX_EXTF_SECTORS); ++s) {
        bool locked = false;
        if (uint32_t r = jedecVerifyLockbit(flash, s, &locked)) {
            return r;
        }
        if (locked) {
            SetExtSectorLock(flash, s);
        }
    }
    return qmx::kOk;
}

uint32_t jedecUnlock(uint8_t flash, uint16_t sector, bool* unlocked)
{
    const st_extf_info& e = Def(flash);
    const LockCycles cycles = LockCyclesOf(e, sector);
    auto readMode = [&]() {
        const uint32_t r = PROT_MCU_EFWRITE(efw::kReadMode, cycles.at, 0, 0, nullptr, nullptr);
        if (r != 0) {
            RecordExtFlashError(r);
        }
        return r;
    };
    // Clears the lock bit, then reads it back to see whether that worked. A chip that refuses
    // gives success with *unlocked false, so callers must test both. Needs bus configuration 3,
    // whose word cycles it uses.
    bool locked = true;
    uint32_t r = BusWrite(e, cycles.a, Word(kUnlock1));
    r = r != 0 ? r : BusWrite(e, cycles.b, Word(kUnlock2));
    r = r != 0 ? r : BusWrite(e, cycles.a, Word(kLockBitClear));
    r = r != 0 ? r : BusWrite(e, cycles.at, Word(0x00));
    r = r != 0 ? r : readMode();
    r = r != 0 ? r : ReadLockBit(e, cycles, &locked);
    if (r != 0) {
        return r;
    }
    *unlocked = !locked;
    return readMode();
}

uint32_t chipErase(uint8_t flash, uint8_t workRamOrder, uint32_t workRamAccess)
{
    // A record without chip erase is erased sector by sector in ExtWriteFlashData instead.
    if (Def(flash).chipErase == 0) {
        return qmx::kOk;
    }
    return Def(flash).commandSet != 0 ? CuiChipErase(flash, workRamOrder, workRamAccess)
                                      : JedecChipErase(flash, workRamOrder, workRamAccess);
}

EraseScale ChipEraseScale(uint32_t total)
{
    total = std::max<uint32_t>(total, 1);
    // A whole-number factor either way: 2560 steps are divided by 2, 64 steps are multiplied by 15
    // and end at 960. A total of 0 was raised to 1, which avoids a division by zero.
    return total > 999 ? EraseScale{total / 1000, true} : EraseScale{1000 / total, false};
}

uint32_t ChipEraseProgress(EraseScale scale, uint32_t count)
{
    return scale.divide ? count / scale.k : count * scale.k;
}
