/*
 * Builds the request and reply halves of a command exchange on the transport's puts and gets,
 * turning their 1 for success into result codes where 0 is success. A request drains old input,
 * then puts the word and its parameters; a reply is read as header, data and end code, in that
 * order. The three header readers differ in how they find the echo, then share StatusAfterEcho. A
 * wrong echo, or a scan that finds none, latches the communication error.
 */
#include "link/ProtCommon.h"

#include "base/QmxResult.h"
#include "base/WarningLatch.h"
#include "link/ComCtrl.h"
#include "link/TransError.h"

namespace {

constexpr uint16_t kStatusHalted = 0x1100;

uint32_t HaltCodeResult(uint16_t halt)
{
    switch (halt) {
    case 0x10:
        return qmx::kHalt10;
    case 0x11:
        return qmx::kHalt11;
    default:
        return qmx::kErrUnknownStatus;
    }
}

// Status word, halt code or translation, after the echo was read. With
// warningsAllowed a firmware warning lets the exchange go on. `failure` is the
// code of a failed read, and of an unknown halt code when it is not the plain
// transport code.
uint32_t StatusAfterEcho(bool warningsAllowed, uint32_t failure)
{
    uint16_t status = 0;
    if (GetData2(&status) != 1) {
        return failure;
    }
    // A halt or a failure ends the reply with one more word: no data follow.
    if (status == kStatusHalted) {
        ExpectReply(2);
        uint16_t halt = 0;
        if (GetData2(&halt) != 1) {
            return failure;
        }
        const uint32_t code = HaltCodeResult(halt);
        // Halt code 0x12, for example, is unknown: the transfer-size reader reports its own
        // failure code, the other two kErrUnknownStatus.
        return code == qmx::kErrUnknownStatus && failure != qmx::kErrTransport ? failure : code;
    }
    const uint32_t code = TransError(status);
    // A warning is recorded only where it is allowed; the exchange then goes on as if the status
    // were zero.
    if (code == 0 || (warningsAllowed && SetBFWWarning(code) == 1)) {
        return 0;
    }
    ExpectReply(2);
    // Read to take the last word out of the reply; its result is dropped so that the status error
    // is the one reported.
    ProtRcvHaltCode();
    return code;
}

}  // namespace

void ProtInit() {}

uint32_t ProtEnd() { return qmx::kOk; }

uint32_t ProtDropWaiting() { return DropWaiting(kResyncScanLimit) ? qmx::kOk : qmx::kErrTransport; }

uint32_t ProtSendCmd(uint16_t word)
{
    // Bytes left from an earlier reply would otherwise be read as this command's echo.
    if (uint32_t r = ProtDropWaiting()) {
        return r;
    }
    return ProtPut(PutCmd(word));
}

uint32_t ProtPut(uint32_t transportResult) { return transportResult == 1 ? qmx::kOk : qmx::kErrTransport; }

uint32_t ProtPutParams(std::initializer_list<ProtParam> params)
{
    for (const ProtParam& p : params) {
        // Narrow widths keep the low bytes: 0x12345 with width 2 goes as 0x2345. A width other
        // than 1 to 3 goes as four bytes.
        const uint32_t put = p.bytes == 1 ? PutData1(uint8_t(p.value))
                             : p.bytes == 2 ? PutData2(uint16_t(p.value))
                             : p.bytes == 3 ? PutData3(p.value)
                                            : PutData4(p.value);
        if (put != 1) {
            return qmx::kErrTransport;
        }
    }
    return qmx::kOk;
}

uint32_t ProtCommand(uint16_t word, std::initializer_list<ProtParam> params)
{
    if (uint32_t r = ProtSendCmd(word)) {
        return r;
    }
    if (uint32_t r = ProtPutParams(params)) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(word)) {
        return r;
    }
    // Reached only after a good header; a status error or halt has already had its closing word
    // read.
    return ProtRcvHaltCode();
}

uint32_t ProtGetStatus(uint16_t word)
{
    uint16_t echo = 0;
    if (GetData2(&echo) != 1) {
        return qmx::kErrTransport;
    }
    if (echo != word) {
        // The rest of the reply is still in the pipe: nothing after it can be trusted.
        LatchComError();
        return qmx::kErrEcho;
    }
    return StatusAfterEcho(true, qmx::kErrTransport);
}

uint32_t ProtGetStatus_1st(uint16_t word)
{
    const uint8_t high = uint8_t(word >> 8);
    const uint8_t low = uint8_t(word);
    bool armed = false;
    for (uint32_t scanned = 0;; ++scanned) {
        if (scanned == kResyncScanLimit) {
            LatchComError();
            return qmx::kErrTransport;
        }
        uint8_t byte = 0;
        if (GetData1(&byte) != 1) {
            return qmx::kErrTransport;
        }
        if (armed && byte == low) {
            break;
        }
        // Judged anew for each byte, so a repeated high byte stays armed: for word 0x1234 the
        // bytes 12 12 34 match at the third.
        armed = byte == high;
    }
    return StatusAfterEcho(false, qmx::kErrTransport);
}

uint32_t ProtGetStatus_SetUSBT(uint16_t word)
{
    // A failed send is a transport error; from here on a missing or wrong echo counts as a refused
    // transfer size.
    if (FlashProtDataForced() != 1) {
        return qmx::kErrTransport;
    }
    uint16_t echo = 0;
    if (GetData2(&echo) != 1) {
        return qmx::kErrUsbTransferSize;
    }
    if (echo != word) {
        LatchComError();
        return qmx::kErrUsbTransferSize;
    }
    return StatusAfterEcho(false, qmx::kErrUsbTransferSize);
}

uint32_t ProtRcvHaltCode()
{
    uint16_t end = 0;
    if (GetData2(&end) != 1) {
        return qmx::kErrTransport;
    }
    switch (end) {
    case 0x0000:
        return qmx::kOk;
    case 0x0010:
        return qmx::kHalt10;
    case 0x0011:
        return qmx::kHalt11;
    case 0x0020:
        return qmx::kHaltReport20;
    case 0x0021:
        return qmx::kHaltReport21;
    case 0x0310:
        return 0x02000100;
    case 0x0314:
        return 0x02000104;
    case 0x0321:
        return 0x02000201;
    default:
        break;
    }
    // Other end codes are translated; one that SetBFWWarning accepts as a warning counts as
    // success.
    const uint32_t code = TransError(end);
    return SetBFWWarning(code) == 1 ? qmx::kOk : code;
}

// The top bit is ignored: 0x7F000000 and 0xFF000000 both give 1, 0x01010102 gives 0.
int32_t CheckComError(uint32_t code) { return (code & 0x7F000000) == 0x7F000000 ? 1 : 0; }
