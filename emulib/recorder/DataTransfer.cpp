#include "recorder/DataTransfer.h"

#include "base/Variant.h"
#include "link/CmdWords.h"
#include "link/ComCtrl.h"
#include "link/EmuInfo.h"
#include "link/ProtCommon.h"
#include "recorder/FacilityCode.h"

namespace recorder {

namespace {

template <class Exchange>
uint32_t OnVeska(Exchange&& exchange)
{
    if (CachedEmulatorType() != emu::kVeska) {
        return ktw::kErrUndefinedCommand;
    }
    return RunOperation(exchange);
}

constexpr uint32_t kTrailerBytes = 6;

// The 6-byte trailer: echoed word, status and a trailing word. The Windows
// build, whose receives read through the receive buffer, arms that buffer
// with exactly the trailer first; the other builds read every reply byte by
// byte, past the buffer, so a trailer taken into it would be lost to them.
// An error status has already taken its end code, so nothing more is read.
uint32_t ReceiveTrailer(uint16_t word)
{
    if constexpr (qmx::kWindowsBuild) {
        // A failed arming latches the link, and the status read then fails.
        flashProtDataRcvDataN(kTrailerBytes);
    }
    if (const uint32_t r = ProtGetStatus(word)) {
        return r;
    }
    uint16_t trailing = 0;
    return ProtPut(GetData2(&trailing));
}

}  // namespace

uint32_t QynInExchange(uint32_t count, uint8_t* data)
{
    return OnVeska([&]() -> uint32_t {
        if (ProtSendCmd(cmd::QYN_IN) != 0 || PutData4(count) != 1) {
            return ktw::kErrCom;
        }
        ExpectReply(uint64_t(count) + kTrailerBytes);
        FlashProtDataForced();
        // No block makes no bulk call; a latched link or a failing flush
        // still fails the receive, as the bulk receive's first step would.
        const uint32_t received = count == 0 ? FlashProtDataForced() : GetDataN_H(count, data);
        if (received != 1) {
            return ktw::kErrCom;
        }
        return ReceiveTrailer(cmd::QYN_IN);
    });
}

uint32_t QynOutExchange(uint32_t count)
{
    return OnVeska([&]() -> uint32_t {
        if (ProtSendCmd(cmd::QYN_OUT) != 0 || PutData4(count) != 1) {
            return ktw::kErrCom;
        }
        FlashProtDataForced();
        uint32_t ready = 0;
        if (GetData4(&ready) != 1 || ready != kQynOutReady) {
            return ktw::kErrCom;
        }
        // No block follows the announcement in this build.
        if (const uint32_t r = ProtGetStatus(cmd::QYN_OUT)) {
            return r;
        }
        ProtRcvHaltCode();
        return ktw::kOk;
    });
}

uint32_t QynControlExchange(uint8_t a, uint8_t b)
{
    return OnVeska([&]() -> uint32_t {
        if (ProtSendCmd(cmd::QYN_CTRL) != 0 || PutData1(a) != 1 || PutData1(b) != 1) {
            return ktw::kErrCom;
        }
        FlashProtDataForced();
        return ReceiveTrailer(cmd::QYN_CTRL);
    });
}

}  // namespace recorder
