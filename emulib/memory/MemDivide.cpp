/*
 * Splits one read or write of target memory into consecutive protocol commands that fit the
 * connected emulator. The divided reads and writes share one loop, which moves the target address
 * and the host buffer forward together and stops at the first nonzero result. The ForEmulator pair
 * takes its limit from the cached emulator type at each call and sends a single command when that
 * limit is 0.
 */
#include "memory/MemDivide.h"

#include <algorithm>

#include "base/Variant.h"
#include "link/EmuInfo.h"
#include "memory/MemProt.h"

namespace {

// The first generation's emulators take reads of at most 512 bytes, the
// later ones 8192.
constexpr uint32_t kShortPiece = 512;
constexpr uint32_t kLongPiece = 8192;

bool ShortCommands()
{
    const uint16_t type = CachedEmulatorType();
    // The types are compared as an inclusive numeric range, so the result depends on the order of
    // the emulator constants' values.
    return qmx::kFirstVersion && type >= emu::kNoxa && type <= emu::kQub;
}

// Calls send(address, units, offset) for consecutive pieces of the run.
template <class Send>
uint32_t Divide(uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units, uint32_t pieceLimit, Send&& send)
{
    const uint32_t unit = AccessUnit(size);
    // The limit is in bytes and the step in units: 512 bytes of 4-byte units give 128, so 300
    // units go out as 128, 128 and 44, at byte offsets 0, 512 and 1024. The floor of 1 keeps the
    // loop advancing when a unit is larger than the limit.
    const uint32_t step = std::max(pieceLimit / unit, 1u);
    for (uint32_t done = 0; done < units;) {
        const uint32_t n = std::min(step, units - done);
        if (uint32_t r = send(uint32_t(start + uint64_t(done) * unit), n, size_t(done) * unit)) {
            return r;
        }
        done += n;
    }
    return 0;
}

uint32_t DumpDivide(bool cpu, uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units, uint8_t* buffer,
                    uint8_t endian, uint32_t pieceLimit)
{
    return Divide(start, size, units, pieceLimit, [&](uint32_t at, uint32_t n, size_t offset) {
        return (cpu ? PROT_MCU_CPUDUMP : PROT_MCU_DUMP)(1, &at, 1, &size, 1, &n, buffer + offset, endian);
    });
}

}  // namespace

uint32_t ReadCommandLimit() { return ShortCommands() ? kShortPiece : kLongPiece; }

// Narrower than the short-command test: a type below kQub in that range still gets 0 here, so its
// runs are not cut.
uint32_t DividedReadLimit() { return qmx::kFirstVersion && CachedEmulatorType() == emu::kQub ? kShortPiece : 0; }

uint32_t McuDumpDivide(uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units, uint8_t* buffer, uint8_t endian,
                       uint32_t pieceLimit)
{
    return DumpDivide(false, start, size, units, buffer, endian, pieceLimit);
}

uint32_t McuCpuDumpDivide(uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units, uint8_t* buffer, uint8_t endian,
                          uint32_t pieceLimit)
{
    return DumpDivide(true, start, size, units, buffer, endian, pieceLimit);
}

uint32_t McuWriteDivide(QMXENM_VERIFY_SET verify, uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units,
                        uint32_t sameData, const uint8_t* data, QMX_VERIFYERR_DATA* record, uint8_t endian,
                        uint32_t pieceLimit)
{
    // The pieces share one record, and a failure leaves the pieces before it already written.
    return Divide(start, size, units, pieceLimit, [&](uint32_t at, uint32_t n, size_t offset) {
        return PROT_MCU_WRITE(verify, 1, &at, 1, &size, 1, &n, sameData, data + offset, record, endian);
    });
}

uint32_t DumpForEmulator(bool cpu, uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units, uint8_t* buffer,
                         uint8_t endian)
{
    if (const uint32_t limit = DividedReadLimit()) {
        return DumpDivide(cpu, start, size, units, buffer, endian, limit);
    }
    return (cpu ? PROT_MCU_CPUDUMP : PROT_MCU_DUMP)(1, &start, 1, &size, 1, &units, buffer, endian);
}

uint32_t WriteForEmulator(QMXENM_VERIFY_SET verify, uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units,
                          const uint8_t* data, QMX_VERIFYERR_DATA* record, uint8_t endian)
{
    if (const uint32_t limit = DividedReadLimit()) {
        return McuWriteDivide(verify, start, size, units, 0, data, record, endian, limit);
    }
    return PROT_MCU_WRITE(verify, 1, &start, 1, &size, 1, &units, 0, data, record, endian);
}
