/*
 * Exports that reach CPU memory, the D0FIFO, the SELID, the monitor programs and the ACTLED
 * through the connected emulator. Where an entry has conditions, it tests arguments and emulator
 * type first, then calls a DO_ or Monp function inside QmxExport. The CPU memory calls share
 * CpuGate. The others go by the cached emulator type or by information read with DO_GetDurraEINF.
 * The monitor exports form two sets of open, send and close, called in that order, and a close
 * that reaches the emulator leaves the gauge at 1000.
 */
#include "base/QmxResult.h"
#include "base/Variant.h"
#include "link/CpuMem.h"
#include "link/EmlMeasure.h"
#include "link/EmuInfo.h"
#include "link/ExportSkeleton.h"
#include "link/MonpAll.h"
#include "link/MonpDownload.h"
#include "link/QMXEmuCmd.h"
#include "link/SelectId.h"
#include "link/Session.h"
#include "link/VeskaExt.h"

namespace {


// Word units need an even address, long units one on a 4-byte boundary; the
// cached emulator type decides the byte order of the Veska's reversed window.
uint32_t CpuGate(uint32_t address, uint32_t size, uint32_t units, const void* data)
{
    // A null pointer passes when units is 0, since there is nothing to transfer. With 4-byte
    // units, address 0x1002 leaves remainder 2 and is refused before the emulator type is looked
    // up.
    const uint32_t unit = UnitBytes(size);
    if (address % unit != 0 || (units != 0 && data == nullptr)) {
        return qmx::kErrArgument;
    }
    // A failed lookup becomes the export's result, so no memory command goes out without a cached
    // type.
    return EnsureEinfCached();
}

// An export served by the Veska Lite only (the cached type decides).
uint32_t VeskaLiteOnly() { return CachedEmulatorType() == emu::kVeskaLite ? qmx::kOk : qmx::kErrEmulatorType; }

// The result of the close is held across the gauge update, so the gauge reaches 1000 even after a
// failed close and the caller still gets the error.
template <class Close>
uint32_t CloseWithFullGauge(Close&& close)
{
    const uint32_t r = close();
    SetGageCount(1000);
    return r;
}

}  // namespace

extern "C" uint32_t QMXDurraCmd_CPUR(uint32_t address, uint32_t size, uint32_t units, uint8_t* buffer)
{
    return QmxExport([&]() -> uint32_t {
        if (uint32_t r = CpuGate(address, size, units, buffer)) {
            return r;
        }
        return DO_CPUR(address, size, units, buffer);
    });
}

extern "C" uint32_t QMXDurraCmd_CPUW(uint32_t address, uint32_t size, uint32_t units, const uint8_t* data)
{
    return QmxExport([&]() -> uint32_t {
        if (uint32_t r = CpuGate(address, size, units, data)) {
            return r;
        }
        return DO_CPUW(address, size, units, data);
    });
}

extern "C" uint32_t QMXDurraCmd_CPUF(uint32_t address, uint32_t size, uint32_t units, const uint8_t* pattern)
{
    return QmxExport([&]() -> uint32_t {
        if (uint32_t r = CpuGate(address, size, units, pattern)) {
            return r;
        }
        return DO_CPUF(address, size, units, pattern);
    });
}

extern "C" uint32_t QMXDurraCmd_CPURF(uint32_t address, uint32_t size, uint32_t units, uint32_t value,
                                      uint32_t mask)
{
    return QmxExport([&]() -> uint32_t {
        // The address of a parameter is never null, so for this call the gate only tests alignment
        // and fills the type cache.
        if (uint32_t r = CpuGate(address, size, units, &value)) {
            return r;
        }
        // The mask goes down inverted: a host mask of 0x000000FF reaches DO_CPURF as 0xFFFFFF00.
        return DO_CPURF(address, size, units, value, ~mask);
    });
}

extern "C" uint32_t QMXDurraCmd_GetD0FIFO(uint8_t* buffer)
{
    return QmxExport([&]() -> uint32_t {
        // The type is tested before the buffer, so a Veska kind gets the emulator-type error even
        // with a null buffer.
        if (emu::IsVeskaKind(CachedEmulatorType())) {
            return qmx::kErrEmulatorType;
        }
        if (buffer == nullptr) {
            return qmx::kErrArgument;
        }
        return DO_DurraGetD0FIFO(buffer);
    });
}

extern "C" uint32_t QMXDurraCmd_SetSELID(uint32_t length, const char* characters)
{
    return QmxExport([&]() -> uint32_t {
        if (length > kSelectIdMax || (length != 0 && characters == nullptr)) {
            return qmx::kErrArgument;
        }
        // An empty ID succeeds before the emulator information is read, so nothing is sent for it.
        if (length == 0) {
            return qmx::kOk;
        }
        QMXDurra_EINF_DATA info{};
        if (uint32_t r = DO_GetDurraEINF(&info)) {
            return r;
        }
        // Only stateE 0 goes on. The test stands before LoadMonitorProgram, so a refused call
        // loads nothing.
        if (info.stateE != 0) {
            return qmx::kErrEmulatorState;
        }
        if constexpr (qmx::kFirstVersion) {
            // The Noxa and Durra take it with the monitor program loaded.
            if (info.emuType == emu::kNoxa || info.emuType == emu::kDurra) {
                if (uint32_t r = LoadMonitorProgram()) {
                    return r;
                }
                return DO_Durra_SetSELID(length, characters);
            }
        }
        // Types outside the groups handled here get ok with nothing sent, so ok alone does not
        // tell the host that the emulator took the ID.
        return emu::IsVeskaKind(info.emuType) ? DO_Veska_SetSELID(length, characters) : qmx::kOk;
    });
}

extern "C" uint32_t QMXDurraCmd_GetSELID(uint32_t* length, char* characters)
{
    return QmxExport([&]() -> uint32_t {
        if (length == nullptr || characters == nullptr) {
            return qmx::kErrArgument;
        }
        return DO_DurraGetSELID(length, characters);
    });
}

extern "C" uint32_t QMXDurraCmd_MONPALL_OPEN(int32_t)
{
    return QmxExport([] { return DO_MONPALL_OPEN(); });
}

extern "C" uint32_t QMXDurraCmd_MONPALL_SEND(uint32_t address, uint32_t length, const uint8_t* data)
{
    return QmxExport([&] { return DO_MONPALL_SEND(address, length, data); });
}

extern "C" uint32_t QMXDurraCmd_MONPALL_CLOSE(void)
{
    return QmxExport([] { return CloseWithFullGauge(DO_MONPALL_CLOSE); });
}

extern "C" uint32_t QMXVeskaCmd_MONPCOM_OPEN(int32_t)
{
    return QmxExport([]() -> uint32_t {
        // The type is read through DO_GetDurraEINF here, while the matching send and close go by
        // the cached type.
        QMXDurra_EINF_DATA info{};
        if (uint32_t r = DO_GetDurraEINF(&info)) {
            return r;
        }
        if (info.emuType != emu::kVeskaLite) {
            return qmx::kErrEmulatorType;
        }
        return MonpOpen(bfw::kCommMonitor);
    });
}

extern "C" uint32_t QMXVeskaCmd_MONPCOM_SEND(uint32_t address, uint32_t length, const uint8_t* data)
{
    return QmxExport([&]() -> uint32_t {
        if (uint32_t r = VeskaLiteOnly()) {
            return r;
        }
        return MonpSend(address, length, data);
    });
}

extern "C" uint32_t QMXVeskaCmd_MONPCOM_CLOSE(void)
{
    return QmxExport([]() -> uint32_t {
        // A wrong type returns before CloseWithFullGauge, so the gauge then keeps its value.
        if (uint32_t r = VeskaLiteOnly()) {
            return r;
        }
        return CloseWithFullGauge([] { return MonpClose(bfw::kCommMonitor); });
    });
}

extern "C" uint32_t QMXVeskaCmd_SetACTLED(int32_t state)
{
    return QmxExport([&]() -> uint32_t {
        QMXDurra_EINF_DATA info{};
        if (uint32_t r = DO_GetDurraEINF(&info)) {
            return r;
        }
        if (!emu::IsVeskaKind(info.emuType)) {
            return qmx::kErrEmulatorType;
        }
        // Only 0 and 1 pass, so the cast to uint8_t below cannot change the value; without this
        // test 256 would arrive as 0.
        if (state != 0 && state != 1) {
            return qmx::kErrArgument;
        }
        return DO_SetACTLED(uint8_t(state));
    });
}
