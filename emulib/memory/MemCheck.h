#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "base/QMXVeskaORV2.h"

// Argument and state checks the memory and break exports run before they
// touch the target, the option-setting-memory guard inside them, and the
// warnings exports report after a successful operation.

uint32_t ErrorChk_McuAccessSize(QMXENM_MACCESS_SIZE size);
uint32_t ErrorChk_Dump(uint32_t start, uint32_t end);
uint32_t ErrorChk_Pb(uint32_t kind, uint32_t address);
uint32_t ErrorChk_Pbcl();
uint32_t ErrorChk_Dwnp(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, const uint8_t* data);
// The MCU state that stops an operation, as a result code (0 for none).
uint32_t SetMcuStat2BmcuErr(uint32_t state);
// ok 0 when OFS1 selects a voltage-detection level at or above the target's
// measured supply.
uint32_t CmpOfs1Vdsel2TargetVcc(uint8_t ofs1, uint32_t* ok);

// The byte a command writes at a target address: 0 with the byte (or -1
// when the command leaves the address alone), or the failure of a read.
using WrittenByte = std::function<uint32_t(uint32_t address, int* byte)>;

// Byte mappings of the commands (pure); order 1 is a big-endian target.
WrittenByte FillBytes(uint32_t start, uint32_t patternLength, const uint8_t* pattern, uint8_t order);
WrittenByte WriteBytes(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, const uint8_t* data, uint8_t order);
WrittenByte CodeWriteBytes(uint32_t start, uint32_t end, const uint8_t* data, uint8_t order);

// What the guard needs to know of the target and the firmware control record.
struct OsmGuardSettings {
    uint32_t optionKind = 0;   // 1: MDE checked
    uint32_t ubCodeCheck = 0;  // 1: user-boot codes checked
    uint32_t ofs1Place = 0;    // 1: user mat, 2: the definition record's address
    uint32_t lvdCheck = 0;     // 1: voltage level, 2: bit 1
    uint32_t ofs1Address = 0;  // OFS1 address of the definition record
    uint32_t processorMode = 0;
    uint8_t order = 0;
    bool romDisabled = false;
    std::array<uint8_t, 16> ubCode{};
};
OsmGuardSettings CurrentOsmGuardSettings();

// The command guard: MDE, user-boot codes, then OFS1 by its variant.
// `voltage` is the OFS1 voltage comparison.
using Ofs1Compare = std::function<uint32_t(uint8_t ofs1, uint32_t* ok)>;
uint32_t OsmGuard(const OsmGuardSettings& s, uint32_t start, uint32_t end, const WrittenByte& byte,
                  const Ofs1Compare& voltage);
// The download guard: only the OFS1 voltage comparison.
uint32_t OsmDownloadGuard(const OsmGuardSettings& s, uint32_t start, uint32_t end, const WrittenByte& byte,
                          const Ofs1Compare& voltage);

// Warnings.
uint32_t WarningChk_MemAccessErr();
// The download's option-setting changes (pure table, then the flags).
uint32_t FlashWriteWarning(bool endian, bool ubCode, bool bank);
uint32_t WarningChk_FlashWriteErr();
