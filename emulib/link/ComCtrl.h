#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"

// The library's only road to the emulator: the host's transport callbacks, a
// 2048-byte send buffer that leaves in one host call right before a reply is
// read, and a latch that makes every transfer fail fast after the first
// transport failure until the next session start. Multi-byte values travel
// high byte first.

inline constexpr uint32_t kSendBufferSize = 2048;
inline constexpr uint32_t kReceiveBufferSize = 131072;
inline constexpr uint32_t kBulkPieceSize = 4096;

void SetCOMFuncAddr(QMX_COM_SendBlock sendBlock, QMX_COM_ReceiveBlock receiveBlock,
                    QMX_COM_ReceiveBlockH receiveBlockH, QMX_COM_ReceivePolling receivePolling,
                    QMX_COM_SetTimeOut setTimeOut, QMX_COM_Lock lock, QMX_COM_UnLock unlock,
                    QMX_COM_SetTransferSize setTransferSize);
// Empties both buffers and clears the latch. What a broken reply still owes
// stays owed: clearing the library's state empties no pipe.
void InitComctrlData();
// Sets the latch: the stream can no longer be trusted. What the reply under
// way was still to bring stays in the pipe, owed ahead of any later byte.
void LatchComError();
// Whether the latch is set: a transfer failed, or a reply was not the one
// asked for, since the session start.
bool ComErrorLatched();
// The bytes the reply under way still brings, from its first byte on when
// it is declared right after its command is put; 0 when they are not
// known. A reply that proves shorter (an error status) is declared again
// with what is left of it. Putting a command forgets it.
void ExpectReply(uint64_t bytes);
// Reads off and drops what waits in the pipe, receive after receive: first
// whatever a broken reply still owes, however large, then until a receive
// fails (the host's receive time-out: nothing more came) or more than
// `limit` further bytes were dropped. True when the pipe came empty; false
// when more than `limit` further bytes came, or when what was owed began to
// come and stopped short (the rest stays owed). A pipe where nothing came at
// all is empty. Latches nothing. The bytes come in pieces of up to the
// transfer size (the Windows build: of up to the receive buffer), into the
// receive buffer, so that neither the receives nor the memory grow with
// what is owed.
bool DrainPipe(uint32_t limit);
// Drops, without waiting for anything, what has already come before a
// command goes out: it can only be left from an earlier reply (one the
// emulator sent twice, or the rest of one an exchange gave up on), and would
// be taken for the command's reply. The Windows build first empties its
// receive buffer. Then, where the host gave a polling callback, what it says
// waits is read off and dropped: in bulk transfers into the receive buffer
// on Windows (a copy that came as a transfer of its own is still with the
// host), byte by byte elsewhere. More than `limit` bytes from the host latch
// the link. False when they did or a receive failed (latched); true when
// latched already, with no host call, and when a poll fails (nothing is
// dropped then and nothing latches).
bool DropWaiting(uint32_t limit);
// The link is in step again (a session start read its replies): nothing is
// owed any more.
void ComInStep();

// 0, or 0x7F000000 when latched or the host's call fails (which latches).
uint32_t SetCOMTimeOut(uint16_t timeout);
uint32_t SetCOMTransferSize(uint32_t size);

// Appends to the send buffer: 1, or 0 when a flush that had to happen first failed.
uint32_t PutCmd(uint16_t word);
uint32_t PutData1(uint8_t value);
uint32_t PutData2(uint16_t value);
uint32_t PutData3(uint32_t value);  // the low 24 bits
uint32_t PutData4(uint32_t value);
uint32_t PutDataN(uint32_t count, const uint8_t* data);

// Flush, then receive: 1, 0 on a failure, 0x7F000000 when already latched.
uint32_t GetData1(uint8_t* value);
uint32_t GetData2(uint16_t* value);
uint32_t GetData3(uint32_t* value);  // 24 bits
uint32_t GetData4(uint32_t* value);
uint32_t GetDataN(uint32_t count, uint8_t* data);

// Sends the buffer now: 1, the failing callback's result, or 0x7F000000.
uint32_t FlashProtDataForced();
// Whether received data are waiting: 1 with the flag written, or 0.
uint32_t ReceiveCheck(uint32_t* waiting);
// One bulk receive of count bytes: 1 or 0.
uint32_t GetDataN_H(uint32_t count, uint8_t* data);
// Bulk pre-read of up to 128 KB into the receive buffer: 1 or 0.
uint32_t flashProtDataRcvDataN(uint32_t count);
