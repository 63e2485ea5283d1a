/*
 * Carries out erase, write, read, verify and checksum on the device, reporting each run through
 * the session's events. Read and verify share ReadRange, which collects pieces from the device and
 * hands them to a callback that stores or compares them, while write takes its pieces from the
 * image and sends them. A nonzero result leaves the piece loop and then the range loop, and is
 * what End receives.
 */
#include "families/zant/Task_Memory_Zant.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "families/zant/BootZant.h"
#include "image/HexBuffer.h"
#include "link/TemporaryTimeout.h"

namespace {

constexpr u32 ERASE_TIMEOUT_MS = 120000;
constexpr u32 READ_TIMEOUT_MS = 15000;

void AreaNotice(const FlashSession& session, const Address& r)
{
    session.events->AreaNotice(session.device->memory.GetAreaType(r.start), r.start, r.end);
}

// The end of a piece: progress, then the caller's cancel request.
u32 PieceDone(const FlashSession& session, u64 bytes)
{
    session.events->AddProgress(bytes);
    // A cancel request becomes an ordinary error code, so the loops stop on it without an exit of
    // their own. The finished piece has been counted by then.
    return session.events->IsCancelRequested() ? SetResult(qvlerr::CANCELED) : 0;
}

// Walks the read of one range piece by piece. An answer without data moves
// the address on by the count the device gave; where the caller needs data
// (a verify) it fails at the current address. An answer that does not
// advance, or data beyond the range, is a data error: the loop must end, and
// nothing outside the range is stored.
u32 ReadRange(const FlashSession& session, const ZantFamily& family, const Address& r, bool mode, bool dataRequired,
              const std::function<u32(u32 address, u32 count, bool isData, const u8* bytes)>& onPiece)
{
    // One command opens the whole range; the loop then only collects answers until the range is
    // covered.
    u32 result = BootZant::ReadCommand(session.driver, r.start, r.end, mode);
    u8 buffer[BootZant::READ_PIECE_LIMIT];
    // The address is 64 bits wide because a range may end at 0xFFFFFFFF: a 32-bit address would
    // wrap to 0 there and never pass r.end.
    for (u64 address = r.start; result == 0 && address <= r.end;) {
        session.events->SetProcAddress(static_cast<u32>(address));
        u32 count = 0;
        bool isData = false;
        result = BootZant::ReadData(family, session.driver, mode, &count, &isData, buffer);
        if (result != 0) break;
        if (!isData && dataRequired) {
            result = SetResultAddress(qvlerr::DATA_MISMATCH, static_cast<u32>(address));
            break;
        }
        // At address 0x180 in a range ending at 0x1FF, 0x80 bytes remain, so 0x81 bytes of data
        // are refused. A count without data may go past the end, which merely finishes the loop.
        if (count == 0 || (isData && count > u64{r.end} - address + 1)) {
            result = SetResultAddress(qvlerr::RECEIVED_DATA_CORRUPTED, static_cast<u32>(address));
            break;
        }
        // The callback runs before the progress report, so a piece it rejects is not counted as
        // done.
        result = onPiece(static_cast<u32>(address), count, isData, buffer);
        if (result == 0) result = PieceDone(session, count);
        address += count;
    }
    return result;
}

}  // namespace

u32 Task_Erase_Zant::Run(const FlashSession& session)
{
    const u64 total = range_.GetTotalSize();
    // Nothing to erase is a success, and no Begin or End event is sent for it.
    if (total == 0) return SetResult(0);
    session.events->Begin(EVENT_OP_ERASE, total, true);
    TemporaryTimeout timeout(session.driver);
    u32 result = timeout.Set(ERASE_TIMEOUT_MS);
    for (const Address& r : range_.GetList()) {
        // Tested at the top so that a failed timeout setting also stops the task before the first
        // erase.
        if (result != 0) break;
        AreaNotice(session, r);
        session.events->SetProcAddress(r.start);
        result = BootZant::Erase(session.driver, r.start, r.end);
        // Each range is one command, so progress moves a whole range at a time. The 64-bit sum
        // matters for 0 to 0xFFFFFFFF, whose 0x100000000 bytes do not fit in 32 bits.
        if (result == 0) session.events->AddProgress(u64{r.end} - r.start + 1);
    }
    session.events->End(result);
    return result;
}

u32 Task_Write_Zant::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_WRITE, range_.GetTotalSize(), true);
    AbstractDriver* link = session.driver;
    // Asked once per run; the buffer has this size and no piece below exceeds it.
    const u32 pieceSize = BootZant::GetWriteDataSize(link);
    std::vector<u8> buffer(pieceSize);
    u32 result = SetResult(0);
    for (const Address& r : range_.GetList()) {
        AreaNotice(session, r);
        result = BootZant::WriteCommand(link, r.start, r.end);
        for (u64 address = r.start; result == 0 && address <= r.end;) {
            // The last piece is cut to what is left: 1000 bytes with a piece size of 256 go out as
            // 256, 256, 256 and 232.
            const u32 count = static_cast<u32>(std::min<u64>(pieceSize, u64{r.end} - address + 1));
            session.events->SetProcAddress(static_cast<u32>(address));
            result = image_.GetData(static_cast<u32>(address), count, buffer.data(), 0);
            if (result == 0) result = BootZant::WriteData(link, count, buffer.data());
            if (result == 0) result = PieceDone(session, count);
            if (result == qvlerr::CANCELED) {
                // The write command announced the whole range, so a cancelled transfer is broken
                // off explicitly. The cancel result is set again afterwards, so that it is what
                // the task reports whatever the abort returned.
                BootZant::AbortSendData(link);
                result = SetResult(qvlerr::CANCELED);
            }
            address += count;
        }
        if (result != 0) break;
    }
    session.events->End(result);
    return result;
}

u32 Task_Read_Zant::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_READ, range_.GetTotalSize(), true);
    TemporaryTimeout timeout(session.driver);
    timeout.Set(READ_TIMEOUT_MS);
    u32 result = SetResult(0);
    const bool mode = (options_ & OPT_READ_COMMAND_14) != 0;
    for (const Address& r : range_.GetList()) {
        AreaNotice(session, r);
        result = ReadRange(session, family_, r, mode, false,
                           [&](u32 address, u32 count, bool isData, const u8* bytes) {
                               // Pieces reported without data leave the image untouched but still
                               // count as progress.
                               return isData ? image_.SetData(address, count, bytes, 0) : 0u;
                           });
        if (result != 0) break;
    }
    session.events->End(result);
    return result;
}

u32 Task_ReadVerify_Zant::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_VERIFY, range_.GetTotalSize(), true);
    TemporaryTimeout timeout(session.driver);
    timeout.Set(READ_TIMEOUT_MS);
    u32 result = SetResult(0);
    for (const Address& r : range_.GetList()) {
        AreaNotice(session, r);
        // Data is required here, so ReadRange fails on an answer without data before this callback
        // is reached; that is why the flag goes unused.
        result = ReadRange(session, family_, r, true, true, [&](u32 address, u32 count, bool, const u8* bytes) {
            u32 difference = 0;
            if (!image_.Compare(bytes, address, count, difference)) {
                // The address reported is the one Compare gave, not the start of the piece.
                return SetResultAddress(qvlerr::DATA_MISMATCH, difference);
            }
            return 0u;
        });
        if (result != 0) break;
    }
    session.events->End(result);
    return result;
}

u32 Task_CheckSum_Zant::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_CHECKSUM, 0, false);
    TemporaryTimeout timeout(session.driver);
    u32 result = timeout.Set(READ_TIMEOUT_MS);
    // If the timeout cannot be set, the device is not asked and the caller's CRC variable is not
    // written.
    if (result == 0) {
        session.events->AreaNotice(session.device->memory.GetAreaType(start_), start_, end_);
        result = BootZant::CheckCRC(session.driver, start_, end_, crc_);
    }
    session.events->End(result);
    return result;
}
