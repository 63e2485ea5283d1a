#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"

// The emulator's system settings offered to the host: USB transfer size and
// speed, the two command time-outs, the firmware checksums and the target
// power supply.

// Session start's transfer-size set-up: speed query through stale bytes,
// then the size the host's system allows. A start after a broken exchange
// first drains the pipe: what the broken reply still owes, then up to the
// resynchronising scan's bound (0x7F000006 when the pipe does not come
// empty, or what was owed stopped short). The session start latches any
// communication failure of it, so that the next start drains on.
uint32_t DO_INIT(bool afterBrokenExchange);
// The transfer size the host's operating system allows by default.
uint32_t DefaultTransferSize(const QMX_OS_VERSION& version);
uint32_t DO_SetUSBTS(uint32_t size);
uint32_t DO_GetUSBTS(uint32_t* size);

// Whether the emulator time-out command may go out now (a fresh information
// read decides outside the emulation level).
uint32_t EmulatorTimeOutAllowed(bool* allowed);
uint32_t DO_SetTMOUT(uint16_t libraryTimeout, uint16_t emulatorTimeout);
uint32_t DO_GetTMOUT(uint16_t* emulatorTimeout);

uint32_t DO_SUMCHECK(QMXDurra_SUM_DATA* sums);
// The older power command 0x280C.
uint32_t DO_EXPWR(uint8_t enable, uint8_t value);
// The whole power switch of the older export, checks included.
uint32_t SwitchTargetPower(int32_t enable, int32_t value);
