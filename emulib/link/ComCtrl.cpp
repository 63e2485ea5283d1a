#include "link/ComCtrl.h"

#include <algorithm>
#include <cstring>

#include "base/QmxResult.h"
#include "base/Variant.h"
#include "link/EmuInfo.h"

namespace {

QMX_COM_SendBlock s_sendBlock = nullptr;
QMX_COM_ReceiveBlock s_receiveBlock = nullptr;
QMX_COM_ReceiveBlockH s_receiveBlockH = nullptr;
QMX_COM_ReceivePolling s_receivePolling = nullptr;
QMX_COM_SetTimeOut s_setTimeOut = nullptr;
QMX_COM_Lock s_lock = nullptr;      // kept for the host, never called
QMX_COM_UnLock s_unlock = nullptr;  // kept for the host, never called
QMX_COM_SetTransferSize s_setTransferSize = nullptr;

uint8_t s_bySendData[kSendBufferSize];
uint32_t s_dwSendDataSize = 0;
uint8_t s_byRcvData[kReceiveBufferSize];
uint32_t s_dwRcvDataSize = 0;
uint32_t s_dwRcvDataPtr = 0;
uint32_t s_bCOMErrFlg = 0;
// Bytes the reply under way still brings, as its command declared them.
uint64_t s_replyDue = 0;
// Bytes of a broken reply still in the pipe, ahead of anything else.
uint64_t s_owed = 0;

void Latch()
{
    s_bCOMErrFlg = 1;
    s_owed += s_replyDue;
    s_replyDue = 0;
}

// Counts bytes the host delivered: against what a broken reply still owes
// first, then against the reply under way.
void Delivered(uint64_t bytes)
{
    const uint64_t owed = std::min(bytes, s_owed);
    s_owed -= owed;
    s_replyDue -= std::min(bytes - owed, s_replyDue);
}

uint32_t flashProtData()
{
    if (s_bCOMErrFlg != 0) {
        return qmx::kErrTransport;
    }
    if (s_dwSendDataSize == 0) {
        return 1;
    }
    if (s_sendBlock == nullptr) {
        // Nowhere to send: drop the bytes so that appends stay inside the buffer.
        s_dwSendDataSize = 0;
        return 1;
    }
    const int32_t result = s_sendBlock(s_bySendData, s_dwSendDataSize);
    s_dwSendDataSize = 0;
    if (result != 1) {
        Latch();
    }
    return uint32_t(result);
}

// Appends a value of `bytes` bytes, flushing first when more than
// 2048 - bytes are waiting.
uint32_t PutValue(uint32_t value, uint32_t bytes)
{
    if (s_dwSendDataSize > kSendBufferSize - bytes && flashProtData() != 1) {
        return 0;
    }
    for (uint32_t i = bytes; i-- > 0;) {
        s_bySendData[s_dwSendDataSize++] = uint8_t(value >> (8 * i));
    }
    return 1;
}

// Receives `bytes` bytes and assembles them high byte first.
uint32_t GetValue(uint32_t* value, uint32_t bytes)
{
    uint8_t raw[4] = {};
    const uint32_t result = GetDataN(bytes, raw);
    if (result != 1) {
        return result;
    }
    uint32_t assembled = 0;
    for (uint32_t i = 0; i < bytes; ++i) {
        assembled = (assembled << 8) | raw[i];
    }
    *value = assembled;
    return 1;
}

// One bulk call for up to `wanted` bytes; a reported count of 0 or more than
// asked is a transport failure.
bool ReceiveBulk(uint8_t* data, uint32_t wanted, uint32_t* received)
{
    long count = long(wanted);
    if (s_receiveBlockH(data, &count) != 1 || count <= 0 || count > long(wanted)) {
        Latch();
        return false;
    }
    *received = uint32_t(count);
    Delivered(*received);
    return true;
}

// The Windows build's receive: whole bulk transfers of up to 128 KB land in
// the receive buffer and the reads are served from there. A read takes only
// the bytes it asked for; what follows stays for the next read. A failed
// transfer, or one whose count cannot be true, is a transport failure even
// when part of the reply has arrived.
[[maybe_unused]] uint32_t BufferedReceive(uint32_t count, uint8_t* data)
{
    if (s_bCOMErrFlg != 0 || flashProtData() != 1) {
        return 0;
    }
    if (s_receiveBlockH == nullptr) {
        return 1;
    }
    while (count > 0) {
        if (s_dwRcvDataPtr >= s_dwRcvDataSize) {
            uint32_t received = 0;
            if (!ReceiveBulk(s_byRcvData, kReceiveBufferSize, &received)) {
                s_dwRcvDataPtr = 0;
                s_dwRcvDataSize = 0;
                return 0;
            }
            s_dwRcvDataPtr = 0;
            s_dwRcvDataSize = received;
        }
        const uint32_t buffered = s_dwRcvDataSize - s_dwRcvDataPtr;
        const uint32_t piece = count < buffered ? count : buffered;
        std::memcpy(data, s_byRcvData + s_dwRcvDataPtr, piece);
        s_dwRcvDataPtr += piece;
        data += piece;
        count -= piece;
    }
    return 1;
}

// One receive of the drain, or of the drop before a request, into the
// receive buffer, whose bytes are dropped anyway: the Windows build's bulk
// call, which brings up to `wanted` bytes of what has come, or the others'
// block receive of exactly `wanted` bytes. The bytes received; 0 when the
// receive failed.
uint32_t DrainReceive(uint32_t wanted)
{
    if constexpr (qmx::kWindowsBuild) {
        long count = long(wanted);
        if (s_receiveBlockH == nullptr || s_receiveBlockH(s_byRcvData, &count) != 1 || count <= 0 ||
            count > long(wanted)) {
            return 0;
        }
        return uint32_t(count);
    }
    return s_receiveBlock != nullptr && s_receiveBlock(s_byRcvData, wanted) == 1 ? wanted : 0;
}

// Fills count bytes by bulk calls of at most 4096 bytes each.
uint32_t ChunkedBulkRead(uint8_t* data, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        const uint32_t wanted = count - done < kBulkPieceSize ? count - done : kBulkPieceSize;
        uint32_t received = 0;
        if (!ReceiveBulk(data + done, wanted, &received)) {
            return 0;
        }
        done += received;
    }
    return 1;
}

// The host's transfer-size call without the latch test; a failure latches.
uint32_t HostTransferSize(uint32_t size)
{
    if (s_setTransferSize == nullptr || s_setTransferSize(size) != 1) {
        Latch();
        return qmx::kErrTransport;
    }
    return qmx::kOk;
}

}  // namespace

void SetCOMFuncAddr(QMX_COM_SendBlock sendBlock, QMX_COM_ReceiveBlock receiveBlock,
                    QMX_COM_ReceiveBlockH receiveBlockH, QMX_COM_ReceivePolling receivePolling,
                    QMX_COM_SetTimeOut setTimeOut, QMX_COM_Lock lock, QMX_COM_UnLock unlock,
                    QMX_COM_SetTransferSize setTransferSize)
{
    s_sendBlock = sendBlock;
    s_receiveBlock = receiveBlock;
    s_receiveBlockH = receiveBlockH;
    s_receivePolling = receivePolling;
    s_setTimeOut = setTimeOut;
    s_lock = lock;
    s_unlock = unlock;
    s_setTransferSize = setTransferSize;
}

void InitComctrlData()
{
    s_dwSendDataSize = 0;
    s_dwRcvDataSize = 0;
    s_dwRcvDataPtr = 0;
    s_bCOMErrFlg = 0;
    s_replyDue = 0;
}

void LatchComError() { Latch(); }

bool ComErrorLatched() { return s_bCOMErrFlg != 0; }

void ExpectReply(uint64_t bytes) { s_replyDue = bytes; }

bool DrainPipe(uint32_t limit)
{
    const uint32_t piece = qmx::kWindowsBuild ? kReceiveBufferSize
                                              : std::clamp(GetUsbTransferSize(), 1u, kReceiveBufferSize);
    bool came = false;
    // Receives still to ask for a single byte (block receives only). Where
    // the pipe may just have come empty, at the start and past what was
    // owed, one byte finds that out as cheaply as the host's time-out
    // allows; after a larger receive failed, its bytes are asked for one by
    // one, since they may have come short.
    uint32_t singles = 1;
    // A receive after `limit` bytes past the owed ones tells whether the pipe came empty.
    for (uint64_t unsolicited = 0; unsolicited <= limit;) {
        const uint64_t room = s_owed > 0 ? s_owed : limit - unsolicited + 1;
        const uint32_t wanted = !qmx::kWindowsBuild && singles > 0 ? 1 : uint32_t(std::min<uint64_t>(room, piece));
        const uint32_t received = DrainReceive(wanted);
        if (received == 0) {
            if (qmx::kWindowsBuild || wanted == 1) {
                return !came || s_owed == 0;
            }
            singles = wanted;
            continue;
        }
        came = true;
        if (singles > 0) {
            --singles;
        }
        const uint64_t owed = std::min<uint64_t>(received, s_owed);
        s_owed -= owed;
        unsolicited += received - owed;
        if (owed > 0 && s_owed == 0) {
            singles = std::max(singles, 1u);
        }
    }
    return false;
}

bool DropWaiting(uint32_t limit)
{
    if (s_bCOMErrFlg != 0) {
        return true;
    }
    if constexpr (qmx::kWindowsBuild) {
        // What the last bulk transfer brought past the reply it was read for.
        s_dwRcvDataPtr = 0;
        s_dwRcvDataSize = 0;
    }
    // What the host holds comes as the build receives: in bulk transfers on
    // Windows, byte by byte elsewhere.
    const bool receives = qmx::kWindowsBuild ? s_receiveBlockH != nullptr : s_receiveBlock != nullptr;
    if (s_receivePolling == nullptr || !receives) {
        return true;
    }
    for (uint32_t dropped = 0;;) {
        // A poll that fails tells nothing; the command's own transfers find
        // a broken link out.
        long status = 0;
        if (s_receivePolling(&status) != 1 || status != 1) {
            return true;
        }
        // A bulk transfer is asked for no more than the bound leaves, so
        // that the bound is one of bytes in both bodies.
        const uint32_t wanted = qmx::kWindowsBuild ? std::min(limit - dropped, kReceiveBufferSize) : 1;
        const uint32_t received = dropped == limit ? 0 : DrainReceive(wanted);
        if (received == 0) {
            Latch();
            return false;
        }
        Delivered(received);
        dropped += received;
    }
}

void ComInStep() { s_owed = 0; }

uint32_t SetCOMTimeOut(uint16_t timeout)
{
    if (s_bCOMErrFlg != 0) {
        return qmx::kErrTransport;
    }
    if (s_setTimeOut == nullptr || s_setTimeOut(timeout) != 1) {
        Latch();
        return qmx::kErrTransport;
    }
    return qmx::kOk;
}

uint32_t SetCOMTransferSize(uint32_t size)
{
    if (s_bCOMErrFlg != 0) {
        return qmx::kErrTransport;
    }
    return HostTransferSize(size);
}

uint32_t PutCmd(uint16_t word)
{
    s_replyDue = 0;
    return PutValue(word, 2);
}
uint32_t PutData1(uint8_t value) { return PutValue(value, 1); }
uint32_t PutData2(uint16_t value) { return PutValue(value, 2); }
uint32_t PutData3(uint32_t value) { return PutValue(value & 0xFFFFFF, 3); }
uint32_t PutData4(uint32_t value) { return PutValue(value, 4); }

uint32_t PutDataN(uint32_t count, const uint8_t* data)
{
    while (count > 0) {
        const uint32_t piece = count < kSendBufferSize ? count : kSendBufferSize;
        if (kSendBufferSize - piece < s_dwSendDataSize && flashProtData() != 1) {
            return 0;
        }
        std::memcpy(s_bySendData + s_dwSendDataSize, data, piece);
        s_dwSendDataSize += piece;
        data += piece;
        count -= piece;
    }
    return 1;
}

uint32_t GetData1(uint8_t* value)
{
    uint32_t wide = 0;
    const uint32_t result = GetValue(&wide, 1);
    if (result == 1) {
        *value = uint8_t(wide);
    }
    return result;
}

uint32_t GetData2(uint16_t* value)
{
    uint32_t wide = 0;
    const uint32_t result = GetValue(&wide, 2);
    if (result == 1) {
        *value = uint16_t(wide);
    }
    return result;
}

uint32_t GetData3(uint32_t* value) { return GetValue(value, 3); }
uint32_t GetData4(uint32_t* value) { return GetValue(value, 4); }

uint32_t GetDataN(uint32_t count, uint8_t* data)
{
    if constexpr (qmx::kWindowsBuild) {
        return BufferedReceive(count, data);
    }
    if (s_bCOMErrFlg != 0) {
        return qmx::kErrTransport;
    }
    if (flashProtData() != 1) {
        return 0;
    }
    if (s_receiveBlock == nullptr) {
        return 1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (s_receiveBlock(data + i, 1) != 1) {
            Delivered(i);
            Latch();
            return 0;
        }
    }
    Delivered(count);
    return 1;
}

uint32_t FlashProtDataForced() { return flashProtData(); }

uint32_t ReceiveCheck(uint32_t* waiting)
{
    if (s_bCOMErrFlg != 0 || flashProtData() != 1) {
        return 0;
    }
    uint32_t flag = 0;
    if (s_dwRcvDataPtr < s_dwRcvDataSize) {
        flag = 1;
    } else if (s_receivePolling != nullptr) {
        long status = 0;
        if (s_receivePolling(&status) != 1) {
            Latch();
            return 0;
        }
        flag = status == 1 ? 1 : 0;
    }
    *waiting = flag;
    return 1;
}

uint32_t GetDataN_H(uint32_t count, uint8_t* data)
{
    if (s_bCOMErrFlg != 0 || flashProtData() != 1) {
        return 0;
    }
    if (SetCOMTransferSize(count) != 0) {
        return 0;
    }
    // A host without the bulk callback cannot deliver the reply: that is a
    // failed receive, never a success with the buffer left unfilled.
    uint32_t received = 0;
    uint32_t result = 0;
    if (s_receiveBlockH == nullptr) {
        Latch();
    } else {
        result = ReceiveBulk(data, count, &received) ? 1 : 0;
    }
    // The configured size is restored even after a failed receive.
    return HostTransferSize(GetUsbTransferSize()) != 0 ? 0 : result;
}

uint32_t flashProtDataRcvDataN(uint32_t count)
{
    if (s_bCOMErrFlg != 0 || flashProtData() != 1) {
        return 0;
    }
    if (s_receiveBlockH == nullptr || s_dwRcvDataPtr < s_dwRcvDataSize) {
        return 1;
    }
    const uint32_t capped = count < kReceiveBufferSize ? count : kReceiveBufferSize;
    if (ChunkedBulkRead(s_byRcvData, capped) != 1) {
        return 0;
    }
    s_dwRcvDataPtr = 0;
    s_dwRcvDataSize = capped;
    return 1;
}
