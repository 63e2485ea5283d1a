#pragma once

// Control functions of the stand-in probe library, for tests that load it.
// Every function that the links call is exported as well; see FakeJLink.cpp.
#include <cstdint>

extern "C" {
// Back to one state for every test: no probes, default features, empty logs.
typedef void FakeJLink_Reset_t();
// A USB probe; openable 0 makes opening it fail.
typedef void FakeJLink_AddProbe_t(uint32_t serialNumber, const char* product, const char* nickname, int openable);
typedef void FakeJLink_SetFirmwareString_t(const char* text);
// A text makes every open fail with it; null restores success.
typedef void FakeJLink_SetOpenError_t(const char* text);
// Which function-table entries exist, and the UART capability answer.
typedef void FakeJLink_SetFeatures_t(int pinModes, int accessBatch, int uartTable, int uartCapability);
// The UART entries of the function table: bit n for index 52 + n.
typedef void FakeJLink_SetUartTable_t(uint32_t entries);
// The named function answers value from now on (names as in the call log).
typedef void FakeJLink_SetResult_t(const char* name, int value);
// Once the probe has taken that many more serial writes of the host (UART or
// CDC; 1 = the next), the named function answers value, as SetResult: a
// probe lost after that step, for one.
typedef void FakeJLink_SetResultAfterWrites_t(uint32_t writes, const char* name, int value);
// Faults of every UART and CDC read: FAKE_JLINK_ENDLESS_INPUT, a target that
// sends without end, faster than the host reads, so that each read finds all
// it asks for at once (bytes 0xAA); FAKE_JLINK_CLAIMED_READ, a read that
// answers the count asked and writes nothing; 0 for none. The line model of
// SetOnRead still runs before each read, and the reads are not logged: a
// line that never goes quiet would fill the log.
enum { FAKE_JLINK_ENDLESS_INPUT = 1, FAKE_JLINK_CLAIMED_READ = 2 };
typedef void FakeJLink_SetReadFault_t(int fault);
// The n-th register access from now (1 = the next) reports a failed status.
typedef void FakeJLink_FailAccess_t(uint32_t n);
// Target script: once the target has taken consume more bytes, it answers with reply.
typedef void FakeJLink_AddTargetStep_t(uint32_t consume, const uint8_t* reply, uint32_t replyLength);
// UART limits: most bytes taken per write, most handed per read (0: no limit),
// and the number of empty answers before each answer with data.
typedef void FakeJLink_SetUart_t(uint32_t writeLimit, uint32_t readLimit, uint32_t emptyAnswers);
// Mailbox status: busy for this many status reads, or never ready.
typedef void FakeJLink_SetMailbox_t(uint32_t busyReads, int neverReady);
typedef uint32_t FakeJLink_GetTargetReceived_t(uint8_t* out, uint32_t maximum);
typedef void FakeJLink_WriteTarget_t(uint32_t address, const uint8_t* bytes, uint32_t length);
typedef void FakeJLink_ReadTarget_t(uint32_t address, uint8_t* out, uint32_t length);
typedef void FakeJLink_SetIsHalted_t(int answer);
// Logs as lines; return the full length (without terminator), writing what fits.
typedef uint32_t FakeJLink_GetCalls_t(char* out, uint32_t size);
typedef uint32_t FakeJLink_GetAccesses_t(char* out, uint32_t size);
typedef void FakeJLink_ClearLogs_t();
typedef void FakeJLink_GetPins_t(int* reset, int* tck, int* tms);
typedef int FakeJLink_IsOpen_t();
// A device model that receives every byte the host sends over the UART, CDC
// or mailbox, and answers through FakeJLink_SendToHost; null detaches it.
typedef void FakeJLink_SetTarget_t(void (*receive)(void* context, const uint8_t* bytes, uint32_t length),
                                   void* context);
typedef void FakeJLink_SendToHost_t(const uint8_t* bytes, uint32_t length);
// Whether releasing reset with 0xA5 in the JTAG-boot mode register enters the
// boot firmware (the register then reads 0); on by default.
typedef void FakeJLink_SetJtagBootEntry_t(int enters);
// Mailbox reads that found no word from the target.
typedef uint32_t FakeJLink_GetUnderruns_t();
// A debug-port model that takes every register access (index 0-3 of the DP or
// the selected AP bank; answers a status, 0 for success) and the reset line
// (released 1 or held 0); nulls restore the built-in registers.
typedef void FakeJLink_SetDebugPort_t(int (*access)(void* context, uint8_t index, int accessPort, int read,
                                                    uint32_t* data),
                                      void (*reset)(void* context, int released), void* context);
// A program that runs (and may use the target memory) each time the core is
// let go; null detaches it.
typedef void FakeJLink_SetOnGo_t(void (*go)(void* context), void* context);
// A program that sees each memory write of the host as it lands (address
// and byte count), such as firmware watching a mailbox; null detaches it.
typedef void FakeJLink_SetOnWrite_t(void (*written)(void* context, uint32_t address, uint32_t count), void* context);
// A line model that runs before every UART or CDC read and every mailbox
// status read, with the time that read may wait (the UART read's time-out, 0
// otherwise), such as one that hands answers over late; null detaches it.
typedef void FakeJLink_SetOnRead_t(void (*reading)(void* context, uint32_t timeoutMs), void* context);
}
