#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "link/CpuMem.h"
#include "link/MonpDownload.h"

// One command exchange: the command word and its parameters go into the send
// buffer; the reply is the echoed word, a 16-bit status (0x1100: halted,
// followed by a halt code), the reply data and a 16-bit end code.

// Bracket of every operation; ProtEnd's result is the operation's when
// nothing failed before it.
void ProtInit();
uint32_t ProtEnd();

// Runs an operation's exchanges inside ProtInit / ProtEnd: the first non-zero
// result, else ProtEnd's.
template <class Exchanges>
uint32_t RunOperation(Exchanges&& exchanges)
{
    ProtInit();
    const uint32_t result = exchanges();
    const uint32_t end = ProtEnd();
    return result != 0 ? result : end;
}

// Drops what has already come before a request goes out (DropWaiting, with
// the scan's bound): 0, or 0x7F000000 when that failed and latched.
uint32_t ProtDropWaiting();
// Drops what has already come, then puts the word: 0, or 0x7F000000 when the
// drop or the put failed.
uint32_t ProtSendCmd(uint16_t word);
// A parameter put or a reply read of the transport: 0 when it returned 1,
// else 0x7F000000.
uint32_t ProtPut(uint32_t transportResult);

// A command parameter: its value and its width in bytes (1 to 4).
struct ProtParam {
    uint32_t value;
    uint8_t bytes;
};
// Puts the parameters in order: 0, or 0x7F000000 when a put failed.
uint32_t ProtPutParams(std::initializer_list<ProtParam> params);
// A whole exchange whose reply has no data: word, parameters, header, end code.
uint32_t ProtCommand(uint16_t word, std::initializer_list<ProtParam> params = {});

// The reply header: 0 when the command succeeded and its data follow.
uint32_t ProtGetStatus(uint16_t word);
// The same after scanning for the echoed word through stale bytes.
uint32_t ProtGetStatus_1st(uint16_t word);
// The same for the transfer-size command, which forces the send buffer out first.
uint32_t ProtGetStatus_SetUSBT(uint16_t word);
// The trailing end code as a result code.
uint32_t ProtRcvHaltCode();

// 1 for a communication error (group 0x7F).
int32_t CheckComError(uint32_t code);

// The bytes around a read's data: echo, status, reserved word and end code.
inline constexpr uint32_t kReadReplyFrame = 8;
// How many stale bytes the resynchronising scan reads, a session start
// drains past what a broken reply still owes, and a request drops before it
// goes out, before it gives up: the largest reply of a piece size the
// library sets, so that such a reply is drained whole even when its size
// was not declared. That is an emulator-memory read of its largest piece in
// long units; the firmware download's read-back piece is one such read.
// Larger replies (memory reads of a whole fill's range, trace blocks)
// declare their size, and the drain takes what they still owe first.
inline constexpr uint32_t kResyncScanLimit = std::max(kMonpVerifyPiece, kCpuPieceUnits * 4) + kReadReplyFrame;
