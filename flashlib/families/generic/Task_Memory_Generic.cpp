/*
 * Erases, writes, reads, verifies, blank-checks and checksums device memory with BootGeneric
 * commands. Each Run opens an event phase with Begin, keeps the first nonzero result and passes it
 * to End, so nothing between the two may return directly. The range helpers walk the spans of
 * range_, take the area type from a span's start address, and after each block or piece report
 * progress and test for cancellation. Erasing and writing are bracketed by a prepare command and
 * an end marker. Reading and verifying share ReadRange and differ in what they do with each piece.
 */
#include "families/generic/Task_Memory_Generic.h"
#include "link/TemporaryTimeout.h"

#include <algorithm>
#include <vector>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "families/generic/BootGeneric.h"
#include "image/HexBuffer.h"
#include "link/AbstractDriver.h"

namespace {

constexpr u32 ERASE_TIMEOUT_MS = 10000;
constexpr const char* NOT_ALIGNED_TEXT = "Write size is not aligned to required unit";

// The blank-check and checksum command kind of an area type; false for other types.
bool AreaKind(u32 areaType, u32& kind)
{
    // The kinds 0 to 2 also index blankState in ReadRanges, so a further kind needs a larger array
    // there. On false, `kind` keeps its old value.
    switch (areaType) {
    case AREA_CODE_FLASH_1: kind = 1; return true;
    case AREA_DATA_FLASH_1: kind = 2; return true;
    case AREA_USER_BOOT_1: kind = 0; return true;
    default: return false;
    }
}

u32 CancelResult(const FlashSession& session)
{
    return session.events->IsCancelRequested() ? SetResult(qvlerr::CANCELED) : 0;
}

u32 EraseEndMarker(const FlashSession& session)
{
    // The marker must use the same addressing form as the block erases in EraseRanges.
    return session.device->extendedBlockAddressing
               ? BootGeneric::EraseBlockEX(session.driver, BootGeneric::END_ADDRESS)
               : BootGeneric::EraseBlock(session.driver, false, BootGeneric::ERASE_END_BLOCK);
}

// Reads one range piecewise into `buffer`, handing every piece to `use`.
template <class Use>
u32 ReadRange(const FlashSession& session, const Address& span, std::vector<u8>& buffer, Use&& use)
{
    // Decided once from the start address, so a span must not run from one area into another.
    const bool userBoot = session.device->memory.GetAreaType(span.start) == AREA_USER_BOOT_1;
    // 64 bits keep the exclusive end from wrapping: a span ending at 0xFFFFFFFF gives 0x100000000,
    // where 32 bits would give 0 and the loop would read nothing.
    const u64 end = u64{span.end} + 1;
    for (u64 address = span.start; address < end;) {
        // The last piece is cut to what is left: a span of 0xA00 bytes with a 0x400 buffer is read
        // as 0x400, 0x400 and 0x200. An empty buffer would give length 0 and never advance, so
        // callers allocate at least one byte.
        const u32 length = static_cast<u32>(std::min<u64>(buffer.size(), end - address));
        const u32 at = static_cast<u32>(address);
        session.events->SetProcAddress(at);
        u32 result = BootGeneric::Read(session.driver, buffer.data(), at, length, userBoot);
        // The next piece overwrites the buffer, so `use` has to finish with the data before it
        // returns. A nonzero result from it stops the reading at once.
        if (result == 0) result = use(at, length);
        if (result != 0) return result;
        session.events->AddProgress(length);
        if (CancelResult(session) != 0) return qvlerr::CANCELED;
        address += length;
    }
    return 0;
}

}  // namespace

u32 Task_Erase_Generic::Run(const FlashSession& session)
{
    // An empty range succeeds before any event or device command, so not even the erase phase is
    // opened.
    if (range_.GetTotalSize() == 0) return SetResult(0);
    session.events->Begin(EVENT_OP_ERASE, range_.GetTotalSize(), true);
    TemporaryTimeout timeout(session.driver);
    // Set before ErasePrepare, and `timeout` lives until Run returns, so the blocks and the end
    // marker are covered as well.
    u32 result = timeout.Set(ERASE_TIMEOUT_MS);
    if (result == 0) result = BootGeneric::ErasePrepare(session.driver);
    if (result == 0) {
        result = EraseRanges(session);
        if (result == 0) {
            result = EraseEndMarker(session);
        } else {
            // The phase is closed all the same; the failure stays the reported result.
            ResultRecordingOff off;
            EraseEndMarker(session);
        }
    }
    session.events->End(result);
    return result;
}

u32 Task_Erase_Generic::EraseRanges(const FlashSession& session)
{
    const DeviceInfo& device = *session.device;
    const MemoryInfo& memory = device.memory;
    for (const Address& span : range_.GetList()) {
        const u32 type = memory.GetAreaType(span.start);
        session.events->AreaNotice(type, span.start, span.end);
        const bool userBoot = type == AREA_USER_BOOT_1;
        // Every block that starts within the range, its last byte included.
        for (u64 address = span.start; address <= span.end;) {
            const u32 at = static_cast<u32>(address);
            session.events->SetProcAddress(at);
            // Asked anew for each block, so blocks of different sizes may follow one another
            // within a span. A unit of 0 is rejected below because the address would never
            // advance.
            const u32 unit = memory.GetEraseUnit(at);
            u32 number = 0;
            // Numbers from 0x80 on name the user boot block on the wire.
            if (unit == 0 || (!device.extendedBlockAddressing &&
                              (!memory.GetBlockNumber(at, number) || (!userBoot && number >= 0x80)))) {
                return SetResult(qvlerr::INVALID_ADDRESS);
            }
            const u32 result =
                device.extendedBlockAddressing
                    ? BootGeneric::EraseBlockEX(session.driver, at)
                    : BootGeneric::EraseBlock(session.driver, userBoot, static_cast<u8>(number & 0x7F));
            if (result != 0) return result;
            session.events->AddProgress(unit);
            if (CancelResult(session) != 0) return qvlerr::CANCELED;
            address += unit;
        }
    }
    return 0;
}

u32 Task_Write_Generic::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_WRITE, range_.GetTotalSize(), true);
    u32 result = _WriteProcess(session, false);
    // User boot spans need their own prepare command, hence a second pass. It depends on the
    // device having such an area, not on the range touching it; without a matching span it sends
    // just the prepare command and the end marker.
    if (result == 0 && !session.device->memory.GetAreaAddress(AREA_USER_BOOT_1, MemoryInfo::Any).IsEmpty()) {
        result = _WriteProcess(session, true);
    }
    session.events->End(result);
    return result;
}

u32 Task_Write_Generic::_WriteProcess(const FlashSession& session, bool userBootPass)
{
    const MemoryInfo& memory = session.device->memory;
    AbstractDriver* link = session.driver;
    // Checked before WritePrepare, so a misaligned range fails before the device is told to expect
    // data.
    if (!memory.IsAlignedWriteUnitSize(range_)) return SetResult(qvlerr::INVALID_ADDRESS, NOT_ALIGNED_TEXT);
    u32 result = BootGeneric::WritePrepare(link, userBootPass);
    if (result != 0) return result;

    const AddressRange code = memory.GetAreaAddress(AREA_CODE_FLASH_1, MemoryInfo::Any);
    const u32 c = code.IsEmpty() ? 0 : memory.GetWriteUnit(code.GetStartAddress());
    // c is the step of the plain write loop, so 0 would never advance; a device without a code
    // area is refused here too.
    if (c == 0) return SetResult(qvlerr::FATAL);
    const AddressRange dataArea = memory.GetAreaAddress(AREA_DATA_FLASH_1, MemoryInfo::Any);
    const u32 d = dataArea.IsEmpty() ? 0 : memory.GetWriteUnit(dataArea.GetStartAddress());
    const bool pieceMode = d != 0 && d < c;
    // The largest multiple of the data unit within the limit, so full pieces end on a unit
    // boundary. With a limit of 1000 and a unit of 16, for example, 1000 % 16 = 8 and the piece is
    // 992.
    const u32 piece = pieceMode ? BootGeneric::WRITE_DATA_AREA_LIMIT - BootGeneric::WRITE_DATA_AREA_LIMIT % d : 0;
    // One buffer serves both write forms, so it takes the larger length.
    std::vector<u8> buffer(std::max(c, piece));

    for (const Address& span : range_.GetList()) {
        const u32 type = memory.GetAreaType(span.start);
        // Each pass leaves the other's spans alone, so no span is written twice.
        if ((type == AREA_USER_BOOT_1) != userBootPass) continue;
        session.events->AreaNotice(type, span.start, span.end);
        const bool pieces = pieceMode && type == AREA_DATA_FLASH_1;
        const u64 end = u64{span.end} + 1;
        for (u64 address = span.start; address < end;) {
            const u32 at = static_cast<u32>(address);
            session.events->SetProcAddress(at);
            // Pieces shrink at the end of the span: 2000 bytes in pieces of 992 go out as 992, 992
            // and 16. Plain writes always send a full c bytes and rely on the alignment check
            // above.
            const u32 length = pieces ? static_cast<u32>(std::min<u64>(piece, end - address)) : c;
            result = image_.GetData(at, length, buffer.data(), 0);
            if (result == 0) {
                result = pieces ? BootGeneric::WriteDataArea(link, at, length, buffer.data())
                                : BootGeneric::Write(link, at, length, buffer.data());
            }
            if (result != 0) return result;
            session.events->AddProgress(length);
            if (CancelResult(session) != 0) return qvlerr::CANCELED;
            address += length;
        }
    }
    // Zero bytes at END_ADDRESS close the write phase that WritePrepare opened for this pass.
    return BootGeneric::Write(link, BootGeneric::END_ADDRESS, 0, nullptr);
}

u32 Task_Read_Generic::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_READ, range_.GetTotalSize(), true);
    SetResult(0);
    TemporaryTimeout timeout(session.driver);
    u32 result = 0;
    // Only the blank check asks for this timeout; once set, it applies to the reads that follow as
    // well.
    if ((options_ & OPTION_SKIP_BLANK) != 0) result = timeout.Set(ERASE_TIMEOUT_MS);
    if (result == 0) result = ReadRanges(session);
    session.events->End(result);
    return result;
}

u32 Task_Read_Generic::ReadRanges(const FlashSession& session)
{
    const MemoryInfo& memory = session.device->memory;
    std::vector<u8> buffer(std::max<u32>(1, session.driver->GetTransferSize()));
    // Per blank-check kind: 0 not asked yet, 1 blank, 2 holds data.
    u8 blankState[3] = {};
    for (const Address& span : range_.GetList()) {
        const u32 type = memory.GetAreaType(span.start);
        session.events->AreaNotice(type, span.start, span.end);
        if (type == 0) return SetResult(qvlerr::INVALID_ARGUMENT);
        u32 kind = 0;
        if ((options_ & OPTION_SKIP_BLANK) != 0 && AreaKind(type, kind)) {
            // The check covers a whole area kind, not a span, so its answer is kept and reused for
            // later spans of that kind.
            if (blankState[kind] == 0) {
                const u32 result = BootGeneric::AreaBlankCheck(session.driver, kind);
                if (result == 0) {
                    blankState[kind] = 1;
                } else if (result == qvlerr::DEVICE_BLANK) {
                    // Here this code is an answer rather than a failure, so the recorded result
                    // goes back to 0 and the span is read normally.
                    SetResult(0);
                    blankState[kind] = 2;
                } else {
                    return result;
                }
            }
            // The image receives no SetData call for a span in a blank area.
            if (blankState[kind] == 1) continue;
        }
        const u32 result = ReadRange(session, span, buffer, [&](u32 at, u32 length) {
            return image_.SetData(at, length, buffer.data(), 0);
        });
        if (result != 0) return result;
    }
    return 0;
}

u32 Task_ReadVerify_Generic::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_VERIFY, range_.GetTotalSize(), true);
    SetResult(0);
    const u32 result = VerifyRanges(session);
    session.events->End(result);
    return result;
}

u32 Task_ReadVerify_Generic::VerifyRanges(const FlashSession& session)
{
    const MemoryInfo& memory = session.device->memory;
    std::vector<u8> buffer(std::max<u32>(1, session.driver->GetTransferSize()));
    for (const Address& span : range_.GetList()) {
        session.events->AreaNotice(memory.GetAreaType(span.start), span.start, span.end);
        const u32 result = ReadRange(session, span, buffer, [&](u32 at, u32 length) {
            u32 difference = 0;
            // The u suffix matters: both returns of the lambda must have the same type for its
            // return type to be deduced.
            if (image_.Compare(buffer.data(), at, length, difference)) return 0u;
            return SetResultAddress(qvlerr::DATA_MISMATCH, difference);
        });
        if (result != 0) return result;
    }
    return 0;
}

u32 Task_BlankCheck_Generic::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_BLANK_CHECK, 0, false);
    TemporaryTimeout timeout(session.driver);
    u32 result = timeout.Set(ERASE_TIMEOUT_MS);
    u32 kind = 0;
    if (result == 0) {
        if (AreaKind(areaType_, kind)) {
            session.events->AreaNotice(areaType_);
            result = BootGeneric::AreaBlankCheck(session.driver, kind);
        } else {
            // No command is sent for a type without a kind.
            result = SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
        }
    }
    session.events->End(result);
    return result;
}

u32 Task_CheckSum_Generic::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_CHECKSUM, 0, false);
    // Clears the recorded result first, as reading and verifying do; unlike the blank check, this
    // task keeps the current driver timeout.
    SetResult(0);
    u32 kind = 0;
    u32 result;
    if (AreaKind(areaType_, kind)) {
        session.events->AreaNotice(areaType_);
        result = BootGeneric::CheckSum(session.driver, sum_, kind);
    } else {
        result = SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
    }
    session.events->End(result);
    return result;
}
