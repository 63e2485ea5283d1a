#include "link/CpuMem.h"

#include <algorithm>

#include "base/QmxResult.h"
#include "link/CmdWords.h"
#include "link/ComCtrl.h"
#include "link/EmuInfo.h"
#include "link/ProtCommon.h"
#include "link/Session.h"

namespace {

// A Veska holds its long units in the other byte order in this window.
constexpr uint32_t kReversedFirst = 0x06000000;
constexpr uint32_t kReversedLast = 0x07FFFFFF;

uint16_t CpuReadWord()
{
    return GetLevelEML() != 0 && !emu::IsVeskaKind(CachedEmulatorType()) ? cmd::CPU_R_EML : cmd::CPU_R;
}

// The 16-bit word that follows the status of an emulator-memory reply is not examined.
uint32_t PROT_BATEND_RecvErrCodeReservData()
{
    uint16_t reserved = 0;
    return ProtPut(GetData2(&reserved));
}

uint16_t CpuWriteWord()
{
    return GetLevelEML() != 0 && !emu::IsVeskaKind(CachedEmulatorType()) ? cmd::CPU_W_EML : cmd::CPU_W;
}

bool ReversedWindow(uint32_t unit, uint32_t address)
{
    return unit == 4 && CachedEmulatorType() == emu::kVeska && address >= kReversedFirst && address <= kReversedLast;
}

void ReverseLongUnits(uint8_t* data, uint32_t units)
{
    for (uint32_t i = 0; i < units; ++i) {
        std::reverse(data + 4 * i, data + 4 * i + 4);
    }
}

}  // namespace

uint32_t UnitBytes(QMXENM_EACCESS_SIZE size) { return size == kEAccessByte ? 1 : size == kEAccessWord ? 2 : 4; }

uint32_t ProtCpuRead(QMXENM_EACCESS_SIZE size, uint32_t areas, const uint32_t* addresses, const uint32_t* units,
                     uint8_t* data)
{
    if (areas == 0) {
        return qmx::kOk;
    }
    const uint16_t word = CpuReadWord();
    if (uint32_t r = ProtSendCmd(word)) {
        return r;
    }
    if (uint32_t r = ProtPutParams({{0, 1}, {size & 0xFF, 1}, {areas, 4}})) {
        return r;
    }
    for (uint32_t i = 0; i < areas; ++i) {
        if (uint32_t r = ProtPutParams({{units[i], 4}, {addresses[i], 4}})) {
            return r;
        }
    }
    if (uint32_t r = ProtGetStatus(word)) {
        return r;
    }
    if (uint32_t r = PROT_BATEND_RecvErrCodeReservData()) {
        return r;
    }
    const uint32_t unit = UnitBytes(size);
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
    return RunOperation([&]() -> uint32_t {
        while (units > 0) {
            const uint32_t piece = std::min(units, kCpuPieceUnits);
            if (uint32_t r = ProtCpuRead(size, 1, &address, &piece, data)) {
                return r;
            }
            if (ReversedWindow(unit, address)) {
                ReverseLongUnits(data, piece);
            }
            address += piece * unit;
            data += piece * unit;
            units -= piece;
        }
        return qmx::kOk;
    });
}

uint32_t ProtCpuWrite(QMXENM_EACCESS_SIZE size, uint32_t areas, const uint32_t* addresses, const uint32_t* units,
                      uint8_t* data)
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

uint32_t DO_CPUW(uint32_t address, QMXENM_EACCESS_SIZE size, uint32_t units, uint8_t* data)
{
    const uint32_t unit = UnitBytes(size);
    return RunOperation([&]() -> uint32_t {
        while (units > 0) {
            const uint32_t piece = std::min(units, kCpuPieceUnits);
            if (ReversedWindow(unit, address)) {
                ReverseLongUnits(data, piece);
            }
            if (uint32_t r = ProtCpuWrite(size, 1, &address, &piece, data)) {
                return r;
            }
            address += piece * unit;
            data += piece * unit;
            units -= piece;
        }
        return qmx::kOk;
    });
}
