/*
 * Carries out the host's low-level debug requests as command exchanges with the emulator. An
 * exchange sends a command word and its parameters, reads the reply status, then any reply data,
 * and ends with the halt code; a non-zero result on the way ends it at once. Start covers the part
 * up to the status, ValueReply adds a single value, and Scan converts four buffer bytes to and
 * from such a value. The dport checks are pure and the DO_ functions do not call them, so limits
 * on clock codes, bit counts and channel sizes have to be applied beforehand.
 */
#include "control/DebugPort.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "base/QmxResult.h"
#include "link/ComCtrl.h"
#include "link/ProtCommon.h"
#include "memory/FlashWrite.h"

namespace {

// The transport reports success as 1, while the results here use 0 for it; anything other than 1
// becomes kErrTransport.
uint32_t Got(uint32_t transportResult) { return transportResult == 1 ? qmx::kOk : qmx::kErrTransport; }

// Sends the command and its parameters and reads the reply header.
uint32_t Start(uint16_t word, std::initializer_list<ProtParam> params)
{
    if (uint32_t r = ProtSendCmd(word)) {
        return r;
    }
    if (uint32_t r = ProtPutParams(params)) {
        return r;
    }
    return ProtGetStatus(word);
}

// A reply of one value. A failed read ends the exchange, and the caller's
// value is left as it was.
template <class T>
uint32_t ValueReply(uint16_t word, std::initializer_list<ProtParam> params, uint32_t (*get)(T*), T* value)
{
    if (uint32_t r = Start(word, params)) {
        return r;
    }
    // The value waits in a local until the halt code has been read, so a failure there leaves the
    // caller's value alone too.
    T got = 0;
    if (uint32_t r = Got(get(&got))) {
        return r;
    }
    if (uint32_t r = ProtRcvHaltCode()) {
        return r;
    }
    *value = got;
    return qmx::kOk;
}
uint32_t Word32Reply(uint16_t word, std::initializer_list<ProtParam> params, uint32_t* value)
{
    return ValueReply<uint32_t>(word, params, GetData4, value);
}

uint32_t Scan(uint16_t word, uint32_t bits, uint8_t* data)
{
    // Four bytes are read here and four rewritten below whatever bits says, so the buffer must
    // hold four even for a short scan. Bytes 78 56 34 12 (hex) make the word 0x12345678.
    const uint32_t out = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    uint32_t in = 0;
    if (uint32_t r = Word32Reply(word, {{bits, 1}, {out, 4}}, &in)) {
        return r;
    }
    for (uint32_t i = 0; i < 4; ++i) {
        data[i] = uint8_t(in >> (8 * i));
    }
    return qmx::kOk;
}

// Unit flag of the channel commands: only mode 1 reaches them, so it is 0.
uint8_t ReadUnitFlag(uint32_t mode) { return (mode & 3) != 1 ? 1 : 0; }
// Writing tests the low four bits of the mode, reading only the low two; mode 1 gives 0 in both.
uint8_t WriteUnitFlag(uint32_t mode) { return (mode & 0xF) == 2 ? 1 : 0; }

}  // namespace

uint32_t dport::CheckJtagClock(uint8_t code, uint16_t emulatorType)
{
    // The limit itself is refused: type 5 takes codes 0 to 13, other types 0 to 10.
    const uint8_t limit = emulatorType == 5 ? kClockLimitVeska : kClockLimitOther;
    return code >= limit ? qmx::kErrArgument : qmx::kOk;
}

uint32_t dport::CheckScan(uint32_t bits, const uint8_t* data)
{
    return bits > kMaxScanBits || data == nullptr ? qmx::kErrArgument : qmx::kOk;
}

uint32_t dport::CheckChannel(uint32_t mode, uint32_t count)
{
    return mode != 1 || count > kMaxChannelBytes ? qmx::kErrArgument : qmx::kOk;
}

uint32_t DO_SetJtagClk(uint8_t code)
{
    return RunOperation([&] { return ProtCommand(dport::kCmdSetJtagClk, {{code, 1}}); });
}

uint32_t DO_GetJtagClk(uint8_t* code)
{
    return RunOperation([&] { return ValueReply<uint8_t>(dport::kCmdGetJtagClk, {}, GetData1, code); });
}

uint32_t DO_ORVIR(uint32_t bits, uint8_t* data)
{
    return RunOperation([&] { return Scan(dport::kCmdIr, bits, data); });
}
uint32_t DO_ORVDR(uint32_t bits, uint8_t* data)
{
    return RunOperation([&] { return Scan(dport::kCmdDr, bits, data); });
}
uint32_t DO_ORVGetDR(uint32_t bits, uint8_t* data)
{
    return RunOperation([&] { return Scan(dport::kCmdGetDr, bits, data); });
}

uint32_t DO_ORVSEMC(uint8_t count, const uint32_t* words)
{
    return RunOperation([&]() -> uint32_t {
        if (uint32_t r = ProtSendCmd(dport::kCmdSemc)) {
            return r;
        }
        // The count goes first as one byte, then that many words, so 255 is the most; with 0 the
        // array is not read.
        if (uint32_t r = ProtPut(PutData1(count))) {
            return r;
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (uint32_t r = ProtPut(PutData4(words[i]))) {
                return r;
            }
        }
        if (uint32_t r = ProtGetStatus(dport::kCmdSemc)) {
            return r;
        }
        return ProtRcvHaltCode();
    });
}

uint32_t DO_ORVMAST()
{
    return RunOperation([] { return ProtCommand(dport::kCmdMast); });
}
uint32_t DO_ORVGEMD(uint32_t* value)
{
    return RunOperation([&] { return Word32Reply(dport::kCmdGemd, {}, value); });
}
uint32_t DO_ORVSEMP(uint32_t value)
{
    return RunOperation([&] { return ProtCommand(dport::kCmdSemp, {{value, 4}}); });
}

uint32_t DO_SetORVSAR(uint8_t number, uint32_t size, uint32_t value)
{
    // On the wire the size comes before the number, the reverse of the argument order.
    return RunOperation([&] { return ProtCommand(dport::kCmdSetSar, {{size, 1}, {number, 1}, {value, 4}}); });
}
uint32_t DO_GetORVSAR(uint8_t number, uint32_t size, uint32_t* value)
{
    return RunOperation([&] { return Word32Reply(dport::kCmdGetSar, {{size, 1}, {number, 1}}, value); });
}

uint32_t DO_FBER()
{
    return RunOperation([] { return EraseFlashRomBlock(); });
}

// The bytes are read whole before any reaches the caller's buffer.
uint32_t DO_GetC2E(uint32_t mode, uint32_t count, uint8_t* bytes)
{
    return RunOperation([&]() -> uint32_t {
        if (uint32_t r = Start(dport::kCmdGetC2E, {{0, 2}, {ReadUnitFlag(mode), 1}, {0, 1}, {count, 4}})) {
            return r;
        }
        // A count of 0 skips the data read, but the halt code is still read to finish the
        // exchange.
        std::vector<uint8_t> got(count);
        if (count != 0) {
            if (uint32_t r = Got(GetDataN(count, got.data()))) {
                return r;
            }
        }
        if (uint32_t r = ProtRcvHaltCode()) {
            return r;
        }
        std::copy(got.begin(), got.end(), bytes);
        return qmx::kOk;
    });
}

uint32_t DO_SetE2C(uint32_t mode, uint32_t count, const uint8_t* bytes)
{
    return RunOperation([&]() -> uint32_t {
        if (uint32_t r = ProtSendCmd(dport::kCmdSetE2C)) {
            return r;
        }
        if (uint32_t r = ProtPutParams({{0, 2}, {WriteUnitFlag(mode), 1}, {0, 1}, {count, 4}})) {
            return r;
        }
        if (count != 0) {
            if (uint32_t r = ProtPut(PutDataN(count, bytes))) {
                return r;
            }
        }
        // The status is read only after the data has gone out, so Start, which reads it right
        // after the parameters, cannot serve here.
        if (uint32_t r = ProtGetStatus(dport::kCmdSetE2C)) {
            return r;
        }
        return ProtRcvHaltCode();
    });
}

uint32_t DO_ClrC2EE2C(uint32_t selector)
{
    if (selector > 1) {
        return qmx::kErrArgument;
    }
    return RunOperation([&] { return ProtCommand(dport::kCmdClrC2EE2C, {{0, 2}, {selector, 1}, {2, 1}}); });
}
