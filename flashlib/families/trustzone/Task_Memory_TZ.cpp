/*
 * Carries out the range operations and small link operations as separate tasks that share one
 * pattern: report the start, prepare external flash where the family needs it, work through the
 * address pieces, report the end. A running result code steers the loops; once it is nonzero, no
 * further step or piece is started. Piece ends are inclusive, and positions are held in 64 bits so
 * that a piece reaching the top of the 32-bit address space still ends its loop. Time-outs changed
 * for a slow operation are dropped before the closing event.
 */
#include "families/trustzone/Task_Memory_TZ.h"

#include <algorithm>
#include <optional>

#include "api/DeviceInfo.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "families/trustzone/LifecycleCodes.h"
#include "families/trustzone/TzTaskSupport.h"
#include "image/HexBuffer.h"
#include "link/AbstractDriver.h"
#include "link/TemporaryTimeout.h"

namespace {

constexpr u32 ERASE_TIMEOUT_MS = 120000;
constexpr u32 CHECKSUM_TIMEOUT_MS = 15000;
constexpr u32 INITIALIZE_TIMEOUT_MS = 120000;
constexpr u32 BAUDRATE_PAUSE_MS = 10;
// Both the size of the stack buffers and the upper limit of one transfer, so a larger transfer
// must not be requested without enlarging the buffers.
constexpr u32 BLOCK = 1024;

// Sets a temporary link time-out when `milliseconds` is not 0.
u32 SetTimeout(std::optional<TemporaryTimeout>& timeout, AbstractDriver* link, u32 milliseconds)
{
    // Zero leaves the optional empty, and the link keeps its current time-out.
    if (milliseconds == 0) return 0;
    timeout.emplace(link);
    return timeout->Set(milliseconds);
}

// Common exit for tasks with a time-out. The order matters: the time-out object goes first, then
// End reports the result.
u32 Finish(const FlashSession& session, std::optional<TemporaryTimeout>& timeout, u32 result)
{
    timeout.reset();
    session.events->End(result);
    return result;
}

// The family's preparation of external flash for a range task.
template <class F>
u32 PrepareExternalMemory(const FlashSession& session, const AddressRange& range)
{
    // Families without the external boot program do nothing here and just record success.
    if constexpr (F::EXTERNAL_MEMORY_BOOT) return UtilityLYX::SetupExternalMemoryBootCommand(session, range);
    return SetResult(0);
}

}  // namespace

template <class F>
u32 TzTask_Erase<F>::Run(const FlashSession& session)
{
    const u64 total = range_.GetTotalSize();
    // An empty range succeeds before Begin, so it produces no events at all.
    if (total == 0) return SetResult(0);
    session.events->Begin(EVENT_OP_ERASE, total, true);
    std::optional<TemporaryTimeout> timeout;
    u32 result = PrepareExternalMemory<F>(session, range_);
    if (result == 0) result = SetTimeout(timeout, session.driver, ERASE_TIMEOUT_MS);
    const MemoryInfo& memory = session.device->memory;
    for (const Address& piece : range_.GetList()) {
        if (result != 0) break;
        // The type is read once at the start address and then used for the whole piece, so a piece
        // is expected to lie within one area.
        const u32 type = memory.GetAreaType(piece.start);
        session.events->AreaNotice(type, piece.start, piece.end);
        for (u64 at = piece.start; result == 0 && at <= piece.end;) {
            // Starts as the whole rest of the piece and is then cut down, either to the erase unit
            // or, for external flash, to EXTERNAL_STEP. With a unit of 0x2000, a piece of 0x5000
            // bytes is erased as 0x2000, 0x2000 and 0x1000. Other areas go in a single command.
            u64 step = u64{piece.end} - at + 1;
            if (F::ERASE == TzEraseStep::ERASE_UNIT) {
                const u32 unit = memory.GetEraseUnit(static_cast<u32>(at));
                // A unit of 0 would keep the position from moving. The break leaves the inner loop
                // only; the nonzero result then stops the outer one.
                if (unit == 0) {
                    result = SetResultAddress(qvlerr::INVALID_ADDRESS, static_cast<u32>(at));
                    break;
                }
                step = std::min<u64>(step, unit);
            } else if (type == AREA_EXTERNAL_FLASH) {
                step = std::min<u64>(step, EXTERNAL_STEP);
            }
            const u32 start = static_cast<u32>(at);
            session.events->SetProcAddress(start);
            // The end address is inclusive, hence the minus one.
            result = F::Boot::Erase(session.driver, start, static_cast<u32>(at + step - 1));
            if (result == 0) result = TzTask::StepDone(session, step);
            at += step;
        }
    }
    return Finish(session, timeout, result);
}

template <class F>
u32 TzTask_Write<F>::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_WRITE, range_.GetTotalSize(), true);
    u32 result = PrepareExternalMemory<F>(session, range_);
    AbstractDriver* link = session.driver;
    std::optional<TemporaryTimeout> timeout;
    if (result == 0) result = SetTimeout(timeout, link, F::WRITE_TIMEOUT_MS);
    u8 buffer[BLOCK];
    for (const Address& piece : range_.GetList()) {
        if (result != 0) break;
        session.events->AreaNotice(session.device->memory.GetAreaType(piece.start), piece.start, piece.end);
        // Announces the whole piece once; the data blocks that follow carry no address of their
        // own.
        result = F::Boot::WriteCommand(link, piece.start, piece.end);
        for (u64 at = piece.start; result == 0 && at <= piece.end;) {
            // A piece of 2500 bytes goes out as 1024, 1024 and 452.
            const u32 count = static_cast<u32>(std::min<u64>(BLOCK, u64{piece.end} - at + 1));
            const u32 address = static_cast<u32>(at);
            session.events->SetProcAddress(address);
            // Clears what the previous block left behind, so a byte GetData does not fill cannot
            // carry old data to the device.
            std::fill(buffer, buffer + BLOCK, 0);
            result = image_->GetData(address, count, buffer, 0);
            if (result == 0) result = F::Boot::WriteData(link, count, buffer);
            if (result == 0) {
                session.events->AddProgress(count);
                if (session.events->IsCancelRequested()) {
                    // The device was promised the whole piece, so stopping early needs an explicit
                    // abort. The check also runs after the last block of a piece.
                    F::Boot::AbortSendData(link);
                    result = SetResult(qvlerr::CANCELED);
                }
            }
            at += count;
        }
    }
    return Finish(session, timeout, result);
}

// Handles one received block: verifying compares it with the image and reports the address of the
// difference, reading stores it in the image.
template <class F, bool VERIFY>
u32 TzTask_ReadBack<F, VERIFY>::_Block(u32 address, u32 count, const u8* bytes)
{
    if constexpr (VERIFY) {
        u32 difference = 0;
        if (!image_->Compare(bytes, address, count, difference)) {
            return SetResultAddress(qvlerr::DATA_MISMATCH, difference);
        }
        return 0;
    } else {
        return image_->SetData(address, count, bytes, 0);
    }
}

template <class F, bool VERIFY>
u32 TzTask_ReadBack<F, VERIFY>::Run(const FlashSession& session)
{
    session.events->Begin(VERIFY ? EVENT_OP_VERIFY : EVENT_OP_READ, range_.GetTotalSize(), true);
    u32 result = PrepareExternalMemory<F>(session, range_);
    AbstractDriver* link = session.driver;
    const u32 transferSize = link->GetTransferSize();
    // Decides the transfer style for the whole task. A link that can carry a full block gets one
    // read command per piece and a stream of data; a smaller one gets a complete read command for
    // each chunk.
    const bool streaming = transferSize >= BLOCK;
    u8 buffer[BLOCK];
    for (const Address& piece : range_.GetList()) {
        if (result != 0) break;
        session.events->AreaNotice(session.device->memory.GetAreaType(piece.start), piece.start, piece.end);
        for (u64 at = piece.start; result == 0 && at <= piece.end;) {
            const u64 rest = u64{piece.end} - at + 1;
            const u32 address = static_cast<u32>(at);
            session.events->SetProcAddress(address);
            u32 count = 0;
            if (streaming) {
                // The device streams the piece in blocks of its choice, none
                // larger than what is left of the piece.
                const u32 room = static_cast<u32>(std::min<u64>(BLOCK, rest));
                // The first block arrives with the answer to the read command, the later ones
                // through ReadData. `count` is set by the device's answer and moves the position
                // on.
                result = at == piece.start ? F::Boot::ReadCommand(link, piece.start, piece.end, room, &count, buffer)
                                           : F::Boot::ReadData(link, room, &count, buffer);
                // An empty block would leave the position unchanged and repeat the loop without
                // end.
                if (result == 0 && count == 0) result = SetResult(qvlerr::RECEIVED_DATA_CORRUPTED);
            } else {
                // A transfer size of 0 is taken as no stated limit and uses a full block. With
                // 256, a piece of 600 bytes is read as 256, 256 and 88.
                count = static_cast<u32>(std::min<u64>(rest, transferSize == 0 ? BLOCK : transferSize));
                result = F::Boot::Read(link, address, address + count - 1, buffer);
            }
            if (result == 0) result = _Block(address, count, buffer);
            if (result == 0) result = TzTask::StepDone(session, count);
            at += count;
        }
    }
    session.events->End(result);
    return result;
}

template <class F>
u32 TzTask_CheckSum<F>::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_CHECKSUM, 0, false);
    DeviceInfo& device = *session.device;
    std::optional<TemporaryTimeout> timeout;
    u32 result = PrepareExternalMemory<F>(session, range_);
    // Leaves before the clear below, so a failed preparation keeps the checksums of the previous
    // run.
    if (result != 0) return Finish(session, timeout, result);
    device.deviceChecksums.clear();
    result = SetTimeout(timeout, session.driver, CHECKSUM_TIMEOUT_MS);
    device.checksumKind = CHECKSUM_KIND_CRC32;
    for (const Address& piece : range_.GetList()) {
        if (result != 0) break;
        const u32 type = device.memory.GetAreaType(piece.start);
        session.events->AreaNotice(type, piece.start, piece.end);
        u32 value = 0;
        result = F::Boot::CheckCRC(session.driver, piece.start, piece.end, &value);
        // One entry per piece, in range order. If a later piece fails, the entries gathered so far
        // remain, so the task's result must be checked before using the list.
        if (result == 0) device.deviceChecksums.push_back({type, piece.start, piece.end, value});
    }
    return Finish(session, timeout, result);
}

template <class F>
u32 TzTask_SetupBaudrate<F>::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_SETUP, 0, false);
    u32 result = SetResult(0);
    AbstractDriver* link = session.driver;
    // A nonzero setting skips the rate change and the inquiry together.
    if (session.settings->config[CONFIG_KEEP_COMM] == 0) {
        const u32 type = link->GetInterfaceType();
        // Interface type 2 always gets the device command, type 1 only in families that ask for
        // it. For other types just the link's own rate changes.
        if (type == 2 || (type == 1 && F::BAUDRATE_COMMAND_ON_TYPE_1)) result = F::Boot::SetBaudrate(link, rate_);
        if (result == 0) {
            // The command goes out at the old rate; after the pause the link follows, and the
            // inquiry then shows whether both sides meet at the new one.
            Wait_ms(BAUDRATE_PAUSE_MS);
            result = link->SetBaudrate(rate_);
        }
        if (result == 0) result = F::Boot::Inquiry(link);
    }
    // A failed switch ends the task; a device that answers at its rate, or
    // whose switch was skipped, gets the boot program again.
    if constexpr (F::EXTERNAL_MEMORY_BOOT) {
        if (result == 0) UtilityLYX::InitExternalMemoryBootCommand(session);
    }
    session.events->End(result);
    return result;
}

template <class F>
u32 TzTask_Initialize<F>::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_INITIALIZE, 0, false);
    std::optional<TemporaryTimeout> timeout;
    u32 result = SetTimeout(timeout, session.driver, INITIALIZE_TIMEOUT_MS);
    const u32 code = session.device->protocolCode;
    // Codes 40 and 45 are initialized to DLM_SSD, all others to DLM_DPL.
    const u8 target = code == TZ_CODE_40 || code == TZ_CODE_45 ? DLM_SSD : DLM_DPL;
    if (result == 0) result = F::Boot::Initialize(session.driver, target);
    return Finish(session, timeout, result);
}

// Sends nothing to the device; it clears the recorded result and reports an empty setup operation.
u32 Task_Disconnect_LYXTZ_B::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_SETUP, 0, false);
    SetResult(0);
    session.events->End(0);
    return 0;
}

u32 Task_DownloadUserImage_LYXTZ_B::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_SETUP, 0, false);
    {
        // The download's result is the task's, whatever enabling the port gave.
        ResultRecordingOff quiet;
        session.driver->EnableCommPort(true);
    }
    const u32 result = UtilityLYX_B::DownloadUserImage(session);
    session.events->End(result);
    return result;
}

// A new family needs its lines here, since the template bodies are not visible to other sources.
// The erase task has no ORVPZ instance in this list.
template class TzTask_Erase<TzFamilyLYXTZ>;
template class TzTask_Erase<TzFamilyLYXTZ_B>;
template class TzTask_Write<TzFamilyLYXTZ>;
template class TzTask_Write<TzFamilyLYXTZ_B>;
template class TzTask_Write<TzFamilyORVPZ>;
template class TzTask_ReadBack<TzFamilyLYXTZ, false>;
template class TzTask_ReadBack<TzFamilyLYXTZ_B, false>;
template class TzTask_ReadBack<TzFamilyORVPZ, false>;
template class TzTask_ReadBack<TzFamilyLYXTZ, true>;
template class TzTask_ReadBack<TzFamilyLYXTZ_B, true>;
template class TzTask_ReadBack<TzFamilyORVPZ, true>;
template class TzTask_CheckSum<TzFamilyLYXTZ>;
template class TzTask_CheckSum<TzFamilyLYXTZ_B>;
template class TzTask_CheckSum<TzFamilyORVPZ>;
template class TzTask_SetupBaudrate<TzFamilyLYXTZ>;
template class TzTask_SetupBaudrate<TzFamilyLYXTZ_B>;
template class TzTask_SetupBaudrate<TzFamilyORVPZ>;
template class TzTask_Initialize<TzFamilyLYXTZ>;
template class TzTask_Initialize<TzFamilyLYXTZ_B>;
template class TzTask_Initialize<TzFamilyORVPZ>;
