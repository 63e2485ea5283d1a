#pragma once

#include <array>
#include <cstdint>

#include "base/QMXVeskaORV2.h"

// The processor-mode setting and the reset compare the host's start-up
// settings with the target's option-setting memory and bring it in line.

namespace osm {
// Refusals in a hot-plug connection, where the target must not be touched.
inline constexpr uint32_t kErrHotPlugEndian = 0x03000600, kErrHotPlugUbCode = 0x03000601;
inline constexpr uint32_t kErrHotPlugBankMode = 0x03000603, kErrHotPlugBankSel = 0x03000604;
// The option registers refuse the change: the settings they hold apply.
inline constexpr uint32_t kWarnLocked = 0x01030148;
// Warnings of the flash-mat check.
inline constexpr uint32_t kWarnEndian = 0x0102000A, kWarnUbCode = 0x0102000B, kWarnEndianUbCode = 0x0102000C;
inline constexpr uint32_t kWarnLvd = 0x0102001A, kWarnEndianLvd = 0x0102001B;
// Warnings of the extra-area check.
inline constexpr uint32_t kWarnBankMode = 0x0102001C, kWarnEndianBankMode = 0x0102001E;
inline constexpr uint32_t kWarnControlHotPlug = 0x01020018, kWarnControl = 0x01030131;
}  // namespace osm

// Which option words a check found to differ, and its warning.
struct OsmChanges {
    bool endian = false, bankMode = false, bankSel = false, ubCode = false, debug = false, lvd = false;
    bool control = false;
    uint32_t warning = 0;
};

// Warning of the MRAM devices' check for the endian, bank-mode and start-up
// bank changes (pure).
uint32_t Q18mWarning(bool endian, bool bankMode, bool bankSel);
// Start-up bank a dual-bank reset mode selects; the modes that leave it to
// the option memory take it from the low bits of the bank-select byte (pure).
uint32_t StartupBankOf(uint32_t resetMode, uint8_t bankSelectByte);
// Warning of the flash-mat check for what it writes into the caches (pure).
uint32_t StelfWarning(bool endian, bool ubCode, bool lvd);

// Warning of the extra-area check (pure); the start-up bank rows only count
// with the bank check.
struct KilnfFindings {
    bool endian = false, bankMode = false, bankSel = false, withBankCheck = false;
    bool ubCode = false, control = false, hotPlug = false, lvd = false;
};
uint32_t KilnfWarning(const KilnfFindings& f);

uint32_t CheckOsm_Q18M(uint32_t processorMode, QMXENM_ENDIAN order, bool withBankCheck, OsmChanges* out);
uint32_t CheckOsm_StelF_FerroC(uint32_t processorMode, QMXENM_ENDIAN order, const std::array<uint8_t, 16>& ubCode,
                               const std::array<uint8_t, 12>& changeRecord, bool withBankCheck, OsmChanges* out);
// The extra-area devices: the option words of the extra-area cache and the
// flash memory control record's entries brought in line with the request.
uint32_t CheckOsm_KilnF(uint32_t processorMode, QMXENM_ENDIAN order, const std::array<uint8_t, 16>& ubCode,
                        const std::array<uint8_t, 12>& changeRecord, bool withBankCheck, OsmChanges* out);
// Writes the bank-mode, start-up bank and endian option words the check
// found to differ, through the boot connection (access level 2 only).
uint32_t BANKSEL_MDE_SET(bool bankMode, bool bankSel, bool endian);

// The option-setting check of a processor-mode change by MCU class, the
// change flags cleared and the differing words written.
uint32_t CheckOsmForPmod(uint32_t* warning);
// Before a reset: the option-setting change written to flash, with a
// system reset first when clock changes are not permitted.
struct BeforeResetResult {
    bool systemReset = false;
    bool flashWritten = false;
    bool bankSelChange = false;
    uint32_t warning = 0;
};
uint32_t beforeResetOsm(bool* bootSwap, BeforeResetResult* out);
// Power off in debug-continue mode: OFS1 back to single-chip start, or the
// on-chip debug mode register switched off, and the cached flash written.
uint32_t LeaveDebugContinue();
// The processor-mode reset vector made present in the user-mat cache.
uint32_t RefreshResetVector();
// The trusted-memory control and information registers, when the MCU has
// trusted memory: enabled flag, information word and the control word read.
uint32_t ReadTrustedMemory(uint32_t* enabled, uint32_t* info, uint32_t* control = nullptr);
