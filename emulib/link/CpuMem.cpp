/*
 * Moves blocks between caller buffers and the emulator's own memory: reads, writes, plain fills
 * and masked fills. The DO_ functions cut a request into pieces through InPieces and pass each
 * piece to a one-command function, which puts the command, its parameters and any data, then takes
 * the reply apart in a fixed order. The cached emulator type and the emulation level choose the
 * word for reads, writes and plain fills, and the type also decides whether long units are
 * byte-reversed. A failing step ends the piece loop with its result; pieces before it have already
 * been carried out.
 */
#include "link/CpuMem.h"

#include <algorithm>
#include <vector>

#include "base/QmxResult.h"
#include "link/CmdWords.h"
#include "link/ComCtrl.h"
#include "link/EmuInfo.h"
#include "link/ProtCommon.h"
#include "link/Session.h"

namespace {

// A Veska holds its long units in the other byte order in this window.
constexpr uint32_t kReversedFirst = 0x06000000;
// Inclusive: the window is the 32 MB from 0x06000000 up to and including this address.
constexpr uint32_t kReversedLast = 0x07FFFFFF;

// The emulation-level forms serve the older emulators while their emulation firmware runs.
bool EmulationLevelForm() { return GetLevelEML() != 0 && !emu::IsVeskaKind(CachedEmulatorType()); }

uint16_t CpuReadWord() { return EmulationLevelForm() ? cmd::CPU_R_EML : cmd::CPU_R; }
uint16_t CpuWriteWord() { return EmulationLevelForm() ? cmd::CPU_W_EML : cmd::CPU_W; }
uint16_t CpuFillWord() { return EmulationLevelForm() ? cmd::CPU_FILL_EML : cmd::CPU_FILL; }

// The 16-bit word that follows the status of an emulator-memory reply is not examined.
uint32_t PROT_BATEND_RecvErrCodeReservData()
{
    uint16_t reserved = 0;
    // The word is read although its value is dropped: left in the pipe, its two bytes would be
    // taken for the start of the next reply.
    return ProtPut(GetData2(&reserved));
}

// A command whose reply is the status and the reserved word only.
uint32_t ReservedReplyCommand(uint16_t word, std::initializer_list<ProtParam> params, const uint8_t* data = nullptr,
                              uint32_t bytes = 0)
{
    if (uint32_t r = ProtSendCmd(word)) {
        return r;
    }
    if (uint32_t r = ProtPutParams(params)) {
        return r;
    }
    // With no trailing bytes `data` is not touched, so the null default is fine for commands that
    // consist of parameters alone.
    if (bytes != 0) {
        if (uint32_t r = ProtPut(PutDataN(bytes, data))) {
            return r;
        }
    }
    if (uint32_t r = ProtGetStatus(word)) {
        return r;
    }
    return PROT_BATEND_RecvErrCodeReservData();
}

bool ReversedWindow(uint32_t unit, uint32_t address)
{
    // Tested once per piece with the piece's first address, so a piece is reversed as a whole or
    // not at all. Byte and word accesses are not reversed, whatever the address.
    return unit == 4 && CachedEmulatorType() == emu::kVeska && address >= kReversedFirst && address <= kReversedLast;
}

void ReverseLongUnits(uint8_t* data, uint32_t units)
{
    // Works in place on 4 * units bytes: 11 22 33 44 becomes 44 33 22 11. Reversing twice restores
    // the data, so the same routine serves reads and writes.
    for (uint32_t i = 0; i < units; ++i) {
        std::reverse(data + 4 * i, data + 4 * i + 4);
    }
}

// One exchange per piece of at most 65536 units inside one bracket; the
// address advances by the piece's bytes and the piece gets its offset in units.
template <class Piece>
uint32_t InPieces(uint32_t address, QMXENM_EACCESS_SIZE size, uint32_t units, Piece&& piece)
{
    const uint32_t unit = UnitBytes(size);
    return RunOperation([&]() -> uint32_t {
        // With 150000 long units the pieces are 65536, 65536 and 18928 units; the second starts
        // 0x40000 bytes further on, at buffer offset 262144. With 0 units the piece function is
        // not called and the result is kOk.
        for (uint32_t done = 0; done < units;) {
            const uint32_t n = std::min(units - done, kCpuPieceUnits);
            // The offset is widened to size_t before multiplying, so a large unit count does not
            // overflow 32 bits where size_t is 64 bits wide.
            if (uint32_t r = piece(address, n, size_t(done) * unit)) {
                return r;
            }
            address += n * unit;
            done += n;
        }
        return qmx::kOk;
    });
}

}  // namespace

uint32_t UnitBytes(QMXENM_EACCESS_SIZE size) { return size == kEAccessByte ? 1 : size == kEAccessWord ? 2 : 4; }

uint32_t ProtCpuRead(QMXENM_EACCESS_SIZE size, uint32_t areas, const uint32_t* addresses, const uint32_t* units,
                     uint8_t* data)
{
    if (areas == 0) {
        return qmx::kOk;
    }
    // Taken once, so that the word sent and the word given to ProtGetStatus are the same.
    const uint16_t word = CpuReadWord();
    if (uint32_t r = ProtSendCmd(word)) {
        return r;
    }
    // Each pair is a value and the number of bytes it takes on the wire. The size code goes out as
    // one byte, the area count as four.
    if (uint32_t r = ProtPutParams({{0, 1}, {size & 0xFF, 1}, {areas, 4}})) {
        return r;
    }
    const uint32_t unit = UnitBytes(size);
    uint64_t replyData = 0;
    for (uint32_t i = 0; i < areas; ++i) {
        if (uint32_t r = ProtPutParams({{units[i], 4}, {addresses[i], 4}})) {
            return r;
        }
        replyData += uint64_t(units[i]) * unit;
    }
    // Must follow ProtSendCmd, since putting a command forgets the expectation, and must precede
    // the first receive, so that a reply that breaks off leaves a known amount owed. Two long
    // areas of 10 and 6 units announce 64 data bytes on top of the frame.
    ExpectReply(kReadReplyFrame + replyData);
    if (uint32_t r = ProtGetStatus(word)) {
        return r;
    }
    if (uint32_t r = PROT_BATEND_RecvErrCodeReservData()) {
        return r;
    }
    // The areas' data arrive back to back in the order the areas were listed, so `data` must have
    // room for the sum of all areas.
    for (uint32_t i = 0; i < areas; ++i) {
        const uint64_t bytes = uint64_t(units[i]) * unit;
        if (uint32_t r = ProtPut(GetDataN(uint32_t(bytes), data))) {
            return r;
        }
        data += bytes;
    }
    return ProtRcvHaltCode();
}

uint32_t DO_CPUR(uint32_t address, QMXENM_EACCESS_SIZE size, uint32_t units, uint8_t* data)
{
    const uint32_t unit = UnitBytes(size);
    return InPieces(address, size, units, [&](uint32_t at, uint32_t n, size_t offset) -> uint32_t {
        if (uint32_t r = ProtCpuRead(size, 1, &at, &n, data + offset)) {
            return r;
        }
        // Reversal happens only after the piece has arrived completely, end code included; a
        // failed piece is left as received.
        if (ReversedWindow(unit, at)) {
            ReverseLongUnits(data + offset, n);
        }
        return qmx::kOk;
    });
}

uint32_t ProtCpuWrite(QMXENM_EACCESS_SIZE size, uint32_t areas, const uint32_t* addresses, const uint32_t* units,
                      const uint8_t* data)
{
    if (areas == 0) {
        return qmx::kOk;
    }
    const uint16_t word = CpuWriteWord();
    if (uint32_t r = ProtSendCmd(word)) {
        return r;
    }
    if (uint32_t r = ProtPutParams({{0, 1}, {size & 0xFF, 1}, {areas, 4}})) {
        return r;
    }
    const uint32_t unit = UnitBytes(size);
    // Unlike a read, which lists all areas first, a write sends each area's count and address
    // directly followed by that area's data.
    for (uint32_t i = 0; i < areas; ++i) {
        const uint64_t bytes = uint64_t(units[i]) * unit;
        if (uint32_t r = ProtPutParams({{units[i], 4}, {addresses[i], 4}})) {
            return r;
        }
        if (uint32_t r = ProtPut(PutDataN(uint32_t(bytes), data))) {
            return r;
        }
        data += bytes;
    }
    if (uint32_t r = ProtGetStatus(word)) {
        return r;
    }
    return PROT_BATEND_RecvErrCodeReservData();
}

uint32_t DO_CPUW(uint32_t address, QMXENM_EACCESS_SIZE size, uint32_t units, const uint8_t* data)
{
    const uint32_t unit = UnitBytes(size);
    // Declared outside the piece function so that its storage is reused from piece to piece; it
    // stays empty when no piece lies in the reversed window.
    std::vector<uint8_t> reversed;
    return InPieces(address, size, units, [&](uint32_t at, uint32_t n, size_t offset) {
        const uint8_t* sent = data + offset;
        if (ReversedWindow(unit, at)) {
            reversed.assign(sent, sent + size_t(n) * unit);
            ReverseLongUnits(reversed.data(), n);
            sent = reversed.data();
        }
        return ProtCpuWrite(size, 1, &at, &n, sent);
    });
}

uint32_t ProtCpuFill(QMXENM_EACCESS_SIZE size, uint32_t address, uint32_t units, const uint8_t* pattern)
{
    if (units == 0) {
        return qmx::kOk;
    }
    // The pattern is a single unit, so 1, 2 or 4 bytes are read from it however many units are
    // filled.
    return ReservedReplyCommand(CpuFillWord(), {{0, 1}, {size & 0xFF, 1}, {units, 4}, {address, 4}}, pattern,
                                UnitBytes(size));
}

uint32_t DO_CPUF(uint32_t address, QMXENM_EACCESS_SIZE size, uint32_t units, const uint8_t* pattern)
{
    return InPieces(address, size, units,
                    [&](uint32_t at, uint32_t n, size_t) { return ProtCpuFill(size, at, n, pattern); });
}

uint32_t DO_CPURF(uint32_t address, QMXENM_EACCESS_SIZE size, uint32_t units, uint32_t value, uint32_t keepMask)
{
    // Byte and word units carry only their low bits of mask and value.
    const uint32_t width = size == kEAccessByte ? 0xFF : size == kEAccessWord ? 0xFFFF : 0xFFFFFFFF;
    // For word units, keepMask 0xFFFF00F0 and value 0x1234 give keep 0x00F0 and set 0x1204. The
    // two never share a bit, so no bit is both kept and set.
    const uint32_t keep = keepMask & width;
    const uint32_t set = value & ~keepMask & width;
    return InPieces(address, size, units, [&](uint32_t at, uint32_t n, size_t) {
        return ReservedReplyCommand(cmd::CPU_RMWFILL, {{0, 1}, {size & 0xFF, 1}, {n, 4}, {at, 4}, {keep, 4}, {set, 4}});
    });
}
