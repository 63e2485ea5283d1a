/*
 * Carries out the rate change, erase, write, read, verify and CRC tasks by sending boot commands
 * over the link and reporting to the session's events. Write, read and verify share ForEachBlock,
 * which cuts the ranges into blocks and handles progress and cancelling; read and verify also
 * share ReadEachBlock and differ only in what they do with the bytes. Each Begin is matched by one
 * End with the final result, on failure too, so errors are carried to the end of Run rather than
 * returned midway.
 */
#include <algorithm>
#include <vector>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/Utility.h"
#include "families/halcyra/BootHalcyra.h"
#include "families/halcyra/Task_Halcyra.h"
#include "image/HexBuffer.h"
#include "link/AbstractDriver.h"
#include "link/TemporaryTimeout.h"

namespace {

constexpr u32 ERASE_TIMEOUT_MS = 90000;
constexpr u32 CRC_TIMEOUT_MS = 15000;
constexpr u32 BAUDRATE_SETTLE_MS = 10;

void NoticeArea(const FlashSession& session, const Address& r)
{
    session.events->AreaNotice(session.device->memory.GetAreaType(r.start), r.start, r.end);
}

// Walks the ranges in blocks of at most `blockSize` bytes: an area notice and
// `open` per range, then per block its address, `step`, the progress and the
// caller's cancel request, which `cancel` answers.
template <class Open, class Step, class Cancel>
u32 ForEachBlock(const FlashSession& session, const AddressRange& ranges, u32 blockSize, Open open, Step step,
                 Cancel cancel)
{
    for (const Address& r : ranges.GetList()) {
        NoticeArea(session, r);
        u32 result = open(r);
        if (result != 0) return result;
        // The 64-bit address lets a range that ends at 0xFFFFFFFF finish: a 32-bit one would wrap
        // to 0 and start over. `blockSize` must not be 0, or the address would never advance.
        for (u64 address = r.start; address <= r.end;) {
            // The last block takes what is left: 0x1000 to 0x15FF in blocks of 1024 gives 1024 and
            // then 512 bytes.
            const u32 count = static_cast<u32>(std::min<u64>(blockSize, u64{r.end} - address + 1));
            session.events->SetProcAddress(static_cast<u32>(address));
            result = step(static_cast<u32>(address), count);
            if (result != 0) return result;
            session.events->AddProgress(count);
            // Asked after every successful block, the last one included, so a request that arrives
            // during the last block still ends the operation as canceled.
            if (session.events->IsCancelRequested()) return cancel();
            address += count;
        }
    }
    return 0;
}

u32 NoOpen(const Address&)
{
    return 0;
}

u32 Canceled()
{
    return SetResult(qvlerr::CANCELED);
}

// The read block: the link's transfer size, or one frame's data where the link names none.
u32 ReadBlockSize(const AbstractDriver& link)
{
    const u32 size = link.GetTransferSize();
    return size != 0 ? size : BootHalcyra::WRITE_BLOCK;
}

// An operation over the ranges that reads them block by block and hands
// each block read to `use`.
template <class Use>
u32 ReadEachBlock(const FlashSession& session, const AddressRange& ranges, u32 operation, Use use)
{
    session.events->Begin(operation, ranges.GetTotalSize(), true);
    // Ranges without a block would otherwise leave the result code of an earlier operation on
    // record while this one returns 0.
    SetResult(0);
    AbstractDriver& link = *session.driver;
    const u32 blockSize = ReadBlockSize(link);
    std::vector<u8> block(blockSize);
    const u32 result = ForEachBlock(
        session, ranges, blockSize, NoOpen,
        [&](u32 address, u32 count) {
            // Read takes an inclusive end, hence the minus one; `block` is large enough because
            // the count never exceeds blockSize.
            const u32 got = BootHalcyra::Read(link, address, address + count - 1, block.data());
            return got != 0 ? got : use(address, count, block.data());
        },
        Canceled);
    session.events->End(result);
    return result;
}

}  // namespace

u32 Task_SetupBaudrate_Halcyra::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_SETUP, 0, false);
    u32 result = BootHalcyra::SetBaudrate(*session.driver, rate_);
    if (result == 0) {
        // The order is fixed: the command has to travel at the old rate, the device gets time to
        // switch, and only then does the link follow. If the device refuses, the link keeps its
        // rate and the two can still talk.
        Wait_ms(BAUDRATE_SETTLE_MS);
        result = session.driver->SetBaudrate(rate_);
    }
    session.events->End(result);
    return result;
}

u32 Task_Erase_Halcyra::Run(const FlashSession& session)
{
    // Returns before Begin, so an empty erase raises no events.
    if (range_.IsEmpty()) return SetResult(0);
    session.events->Begin(EVENT_OP_ERASE, range_.GetTotalSize(), true);
    u32 result;
    {
        // The long timeout lasts only for this block and is over before End is reported. If it
        // cannot be set, the loop stops before the first erase command.
        TemporaryTimeout timeout(session.driver);
        result = timeout.Set(ERASE_TIMEOUT_MS);
        for (const Address& r : range_.GetList()) {
            if (result != 0) break;
            NoticeArea(session, r);
            result = BootHalcyra::Erase(*session.driver, r.start, r.end);
        }
    }
    session.events->End(result);
    return result;
}

u32 Task_Write_Halcyra::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_WRITE, range_.GetTotalSize(), true);
    SetResult(0);
    AbstractDriver& link = *session.driver;
    std::vector<u8> block(BootHalcyra::WRITE_BLOCK);
    const u32 result = ForEachBlock(
        session, range_, BootHalcyra::WRITE_BLOCK,
        [&](const Address& r) { return BootHalcyra::WriteCommand(link, r.start, r.end); },
        [&](u32 address, u32 count) {
            const u32 got = image_->GetData(address, count, block.data(), 0);
            return got != 0 ? got : BootHalcyra::WriteData(link, count, block.data());
        },
        [&] {
            // The device still expects the rest of the announced range, so the transfer is ended
            // first. Canceled comes second so that its code is the one left on record.
            BootHalcyra::AbortSendData(link);
            return Canceled();
        });
    session.events->End(result);
    return result;
}

u32 Task_ReadVerify_Halcyra::Run(const FlashSession& session)
{
    return ReadEachBlock(session, range_, EVENT_OP_VERIFY, [&](u32 address, u32 count, const u8* data) {
        u32 difference = 0;
        // The suffix keeps both returns of the lambda at the same type, which its deduced return
        // type requires.
        if (image_->Compare(data, address, count, difference)) return 0u;
        return SetResultAddress(qvlerr::DATA_MISMATCH, difference);
    });
}

u32 Task_Read_Halcyra::Run(const FlashSession& session)
{
    return ReadEachBlock(session, range_, EVENT_OP_READ, [&](u32 address, u32 count, const u8* data) {
        // Blocks stored before a failure or a cancel stay in the image.
        return image_->SetData(address, count, data, 0);
    });
}

u32 Task_CheckSum_Halcyra::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_CHECKSUM, 0, false);
    u32 result;
    {
        TemporaryTimeout timeout(session.driver);
        result = timeout.Set(CRC_TIMEOUT_MS);
        // Without the longer timeout the command is not sent, and `crc_` stays untouched.
        if (result == 0) {
            NoticeArea(session, Address{first_, last_});
            result = BootHalcyra::CheckCRC(*session.driver, first_, last_, crc_);
        }
    }
    session.events->End(result);
    return result;
}
