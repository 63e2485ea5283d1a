#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"

// Programming of the internal flash from the flash caches: the write program
// goes to work RAM, the write start announces the blocks to erase, write
// commands carry the data and the write end closes. The host hears 256
// before the start, 258 on a failure and 257 at the end.

inline constexpr uint16_t kCmdFlashWriteStart = 0x2859;
inline constexpr uint16_t kCmdFlashWrite = 0x285A;
inline constexpr uint16_t kCmdFlashWriteEnd = 0x285B;
namespace fnotify {
inline constexpr unsigned long kStart = 256, kEnd = 257, kFail = 258;
}

// Blocks to erase: their start and kind (0 code flash, 1 data flash or user boot).
struct QMX_FCLR_DATA_ORV {
    static constexpr uint32_t kRoom = 3073;
    uint32_t count = 0;
    uint32_t start[kRoom] = {};
    uint8_t kind[kRoom] = {};
    void Add(uint32_t address, uint8_t k)
    {
        if (count < kRoom) {
            start[count] = address;
            kind[count] = k;
            ++count;
        }
    }
};

uint32_t PROT_MCU_FWRITESTART(uint32_t open, uint32_t listFlag, const QMX_FCLR_DATA_ORV& list, uint8_t program,
                              uint8_t endian);
uint32_t PROT_MCU_FWRITE(uint8_t target, QMXENM_VERIFY_SET verify, uint32_t start, QMXENM_MACCESS_SIZE size,
                         uint32_t units, const uint8_t* data, QMX_VERIFYERR_DATA* record, uint8_t endian);
uint32_t PROT_MCU_FWRITEEND();

uint32_t GetFlashRomInitInfo(QMX_FCLR_DATA_ORV* list);
uint32_t WriteFlashExec(QMXENM_VERIFY_SET verify);
uint32_t WriteFlashStart(QMXENM_VERIFY_SET verify);
uint32_t WriteFlashData(QMXENM_MACCESS_SIZE size, QMXENM_VERIFY_SET verify, QMX_VERIFYERR_DATA* record);
uint32_t WriteFlashEnd();
uint32_t EraseFlashRomBlock();
void InitMcuData_Flash();
