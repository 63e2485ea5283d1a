#pragma once

// Host interface of the emulator-internal memory, the measurement counter,
// the D0 FIFO, the select ID, the combined monitor download, the Veska's
// power supply and facilities, and the emulator's serial port.

#include <stdint.h>

#include "base/QMXVeskaORV2.h"

#ifdef __cplusplus
extern "C" {
#endif

// Emulator-internal memory; size 0 byte, 1 word, 2 (or any other) long units.
QMX_EXPORT uint32_t QMXDurraCmd_CPUR(uint32_t address, uint32_t size, uint32_t units, uint8_t* buffer);
QMX_EXPORT uint32_t QMXDurraCmd_CPUW(uint32_t address, uint32_t size, uint32_t units, const uint8_t* data);
QMX_EXPORT uint32_t QMXDurraCmd_CPUF(uint32_t address, uint32_t size, uint32_t units, const uint8_t* pattern);
// The bits set in mask take the value's bits; the others keep their contents.
QMX_EXPORT uint32_t QMXDurraCmd_CPURF(uint32_t address, uint32_t size, uint32_t units, uint32_t value,
                                      uint32_t mask);

// The measurement counter and the D0 FIFO of the older emulators.
QMX_EXPORT uint32_t QMXDurraCmd_SetEMLMECLK(int32_t selector);
QMX_EXPORT uint32_t QMXDurraCmd_GetEMLMECLK(int32_t* selector);
QMX_EXPORT uint32_t QMXDurraCmd_GetEMLMED(uint32_t* count, uint8_t* flag, unsigned long* tick);
QMX_EXPORT uint32_t QMXDurraCmd_ClrEMLMED(void);
QMX_EXPORT uint32_t QMXDurraCmd_GetD0FIFO(uint8_t* buffer);

// The select ID: up to 31 characters, read back without a terminator.
QMX_EXPORT uint32_t QMXDurraCmd_SetSELID(uint32_t length, const char* characters);
QMX_EXPORT uint32_t QMXDurraCmd_GetSELID(uint32_t* length, char* characters);

// The combined monitor download of all firmware levels.
QMX_EXPORT uint32_t QMXDurraCmd_MONPALL_OPEN(int32_t unused);
QMX_EXPORT uint32_t QMXDurraCmd_MONPALL_SEND(uint32_t address, uint32_t length, const uint8_t* data);
QMX_EXPORT uint32_t QMXDurraCmd_MONPALL_CLOSE(void);

// The Veska's target supply: mode 0 off, 1, 2 and 4 on with a voltage in
// tenths of a volt (18 to 50, or 0), 3 on without one.
QMX_EXPORT uint32_t QMXVeskaCmd_EXTPWR2(uint32_t mode, uint8_t value);
QMX_EXPORT uint32_t QMXVeskaCmd_SetQynConf(int32_t configuration);
QMX_EXPORT uint32_t QMXVeskaCmd_SetMonitorPointAddr(void);
// The communication monitor download of the Veska Lite.
QMX_EXPORT uint32_t QMXVeskaCmd_MONPCOM_OPEN(int32_t unused);
QMX_EXPORT uint32_t QMXVeskaCmd_MONPCOM_SEND(uint32_t address, uint32_t length, const uint8_t* data);
QMX_EXPORT uint32_t QMXVeskaCmd_MONPCOM_CLOSE(void);
// 0 off, 1 on.
QMX_EXPORT uint32_t QMXVeskaCmd_SetACTLED(int32_t state);

// The emulator's serial port to the target.
QMX_EXPORT uint32_t QMXDurraCmd_SetSCIBR(uint32_t baudRate);
QMX_EXPORT uint32_t QMXDurraCmd_GetSCIBR(uint32_t* first, uint32_t* second);
QMX_EXPORT uint32_t QMXDurraCmd_SetSCICTRL(uint16_t control);
QMX_EXPORT uint32_t QMXDurraCmd_GetSCICTRL(uint16_t* control);

// The external port, target power information and external data transfers:
// whatever arguments a caller passes are ignored, nothing is done, 0 returned.
QMX_EXPORT uint32_t QMXDurraCmd_SetEXPORTDIR(void);
QMX_EXPORT uint32_t QMXDurraCmd_GetEXPORTDIR(void);
QMX_EXPORT uint32_t QMXDurraCmd_SetEXPORTLVL(void);
QMX_EXPORT uint32_t QMXDurraCmd_GetEXPORTLVL(void);
QMX_EXPORT uint32_t QMXDurraCmd_SetEXPORTPUP(void);
QMX_EXPORT uint32_t QMXDurraCmd_GetEXPORTPUP(void);
QMX_EXPORT uint32_t QMXDurraCmd_TGTMCUINF(void);
QMX_EXPORT uint32_t QMXDurraCmd_TGTMCUON(void);
QMX_EXPORT uint32_t QMXDurraCmd_SetEXDATAOUT(void);
QMX_EXPORT uint32_t QMXDurraCmd_GetEXDATAIN(void);
QMX_EXPORT uint32_t QMXDurraCmd_EXDATAOUTIN(void);
QMX_EXPORT uint32_t QMXDurraCmd_SetFRMINTERVAL(void);
QMX_EXPORT uint32_t QMXDurraCmd_SetPKTINTERVAL(void);
QMX_EXPORT uint32_t QMXDurraCmd_SetEXCONFIG(void);

#ifdef __cplusplus
}
#endif
