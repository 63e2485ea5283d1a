/*
 * Carries an ID code and an FMCD record from the exported calls into the stored state. The ID code
 * is stored first, then sent inside RunOperation, and the status byte of the reply is turned into
 * the connection result. The FMCD record is checked in full by SetFMCD before a copy replaces the
 * stored one, so a refused record leaves the earlier one in place.
 */
#include <array>
#include <cstring>

#include "base/QMXVeskaORV2.h"
#include "firstgen/McuClass.h"
#include "control/McuConnect.h"
#include "control/McuProt.h"
#include "link/ExportSkeleton.h"
#include "link/ProtCommon.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "mcu/RunState.h"

namespace {

constexpr uint32_t kErrOfs1Entry = 0x01030122;
constexpr uint32_t kFmcdEntries = 64, kOfs1Field = 19, kOfs1Kept = 0x4;

// The older emulators complete the connection with the ID code.
uint32_t DO_ORVIDCODE(const std::array<uint8_t, 16>& code)
{
    return RunOperation([&]() -> uint32_t {
        uint8_t result = 0;
        if (uint32_t r = PROT_ORVIDCODE(code.data(), &result)) {
            return r;
        }
        return ConnectionResult(result);
    });
}

uint32_t SetFMCD(const uint8_t* record)
{
    // With the target running, the record is taken only on a confirmed hot plug.
    if (GetMcuRunState() == 1 && !IsConfirmedHotPlug()) {
        return qmx::kErrRunning;
    }
    if (record == nullptr) {
        return qmx::kErrArgument;
    }
    const uint32_t count = mcu::Le32(record, 0);
    if (count > kFmcdEntries) {
        return qmx::kErrArgument;
    }
    const uint32_t ofs1 = GetMcuDefData()[kOfs1Field];
    // Entries are multiples of 4 below 128, so 0x7C is the highest accepted and 0x7E is refused.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = mcu::Le32(record, 4 + 4 * i);
        if (entry >= 128 || entry % 4 != 0) {
            return qmx::kErrArgument;
        }
    }
    // Entry i and its word lie 64 words apart: for i = 2 they are at bytes 12 and 268.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = mcu::Le32(record, 4 + 4 * i);
        const uint32_t word = mcu::Le32(record, 4 + 4 * (kFmcdEntries + i));
        // A class without an OFS1 word in its extra area has nothing to keep.
        if (ofs1 != 0 && entry == ofs1 && (word & kOfs1Kept) == 0) {
            return kErrOfs1Entry;
        }
    }
    std::array<uint8_t, kFmcdSize> kept{};
    std::memcpy(kept.data(), record, kFmcdSize);
    SetFmcdData(kept);
    return qmx::kOk;
}

}  // namespace

extern "C" uint32_t QMXORVCmd_IDCODE(const uint8_t* code)
{
    return QmxExport([&]() -> uint32_t {
        if (code == nullptr) {
            return qmx::kErrArgument;
        }
        std::array<uint8_t, 16> id{};
        std::memcpy(id.data(), code, id.size());
        // The code is stored before the exchange, so it stays stored even when the emulator
        // refuses it.
        SetIdCode(id);
        return DO_ORVIDCODE(id);
    });
}

extern "C" QMX_EXPORT uint32_t QMXORVCmd_SetFMCD(const void* record)
{
    return QmxExport([&] { return SetFMCD(static_cast<const uint8_t*>(record)); });
}
