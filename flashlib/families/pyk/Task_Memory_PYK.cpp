/*
 * Erases, writes, verifies, blank-checks and sums address ranges on framed-protocol devices. The
 * session must be connected first, since the protocol code and the memory description steer the
 * work. Once a task has sent its Begin event, its paths lead to End with the final result, which
 * is why loops break instead of returning. Write and verify share CheckBlocks and TransferBlocks,
 * which send whole blocks and count progress, while long device operations raise the link's
 * timeout within a limited scope.
 */
#include "families/pyk/Task_Memory_PYK.h"

#include <array>
#include <vector>

#include "api/core/ApiConstants.h"
#include "families/pyk/BootPYKA.h"
#include "families/pyk/PYKTaskSupport.h"
#include "image/HexBuffer.h"
#include "link/TemporaryTimeout.h"

namespace {

constexpr u32 BLOCK = BootPYKA::BLOCK_SIZE;
// The waits are passed to PYKFrameWait, except SECURE_WRITE_WAIT, which is set on the link as it
// stands.
constexpr u32 ERASE_WAIT = 51;
constexpr u32 SECURE_WRITE_WAIT = 300;
constexpr u32 VERIFY_COMMAND_WAIT = 41;
constexpr u32 VERIFY_DATA_WAIT = 54;
constexpr u32 SUM_WAIT = 44;
constexpr u32 INTERNAL_VERIFY_TIMEOUT_MS = 15000;
constexpr u32 BLANK_CHECK_TIMEOUT_MS = 10000;
constexpr u32 CHECKSUM_TIMEOUT_MS = 60000;

// Transfers go in whole blocks: a range that is not made of them is refused
// before the device expects a block count that cannot be sent.
u32 CheckBlocks(const AddressRange& ranges)
{
    for (const Address& r : ranges.GetList()) {
        // Ends are inclusive: 0 to BLOCK - 1 passes, 0 to BLOCK does not. The sum is formed in 64
        // bits, so an end of 0xFFFFFFFF does not wrap to 0.
        if (r.end < r.start || r.start % BLOCK != 0 || (u64{r.end} + 1) % BLOCK != 0) {
            return SetResult(qvlerr::INVALID_ADDRESS);
        }
    }
    return 0;
}

// Sends the image over one range block by block; `afterLast` runs once the
// device has the last block, before its progress is counted.
template <class Send, class AfterLast>
u32 TransferBlocks(const FlashSession& session, const HexBuffer& image, const Address& r, Send send,
                   AfterLast afterLast)
{
    std::array<u8, BLOCK> block;
    // The counter has 64 bits because a 32-bit one would wrap to 0 after a range ending at
    // 0xFFFFFFFF, and the loop would not end.
    for (u64 a = r.start; a <= r.end; a += BLOCK) {
        // For a range of two blocks this is false at r.start and true at r.start + BLOCK.
        const bool last = a + BLOCK - 1 >= r.end;
        session.events->SetProcAddress(static_cast<u32>(a));
        u32 result = image.GetData(static_cast<u32>(a), BLOCK, block.data(), 0);
        if (result == 0) result = send(block.data(), last);
        if (result == 0 && last) result = afterLast();
        // A nonzero result of the progress step stops the transfer just as a device error does.
        if (result == 0) result = PYKStepDone(session, BLOCK);
        if (result != 0) return result;
    }
    return 0;
}

}  // namespace

// Erases those ranges that begin in an area of the given type, so Run can fix the order of the
// areas with two passes over the same list.
u32 Task_Erase_PYK::_EraseRangeArea(const FlashSession& session, u32 areaType)
{
    const MemoryInfo& memory = session.device->memory;
    PYKFrameWait(session, ERASE_WAIT);
    for (const Address& r : range_.GetList()) {
        const auto area = memory.GetAreaInfo(r.start);
        // The type is judged by the start address alone, so a range has to stay within one area.
        if (!area || area->type != areaType) continue;
        session.events->AreaNotice(areaType, r.start, r.end);
        std::vector<PYKEraseBlock> blocks;
        // The range is split by its own area's erase unit. Progress then grows by the size of each
        // block erased, not by a fixed step.
        UtilityPYK::GetEraseAddress(r.start, r.end, memory.GetEraseUnit(area->start), blocks);
        for (const PYKEraseBlock& b : blocks) {
            session.events->SetProcAddress(b.address);
            u32 result = BootPYKA::EraseBlock(session.driver, b.address);
            if (result == 0) result = PYKStepDone(session, b.unit);
            if (result != 0) return result;
        }
    }
    return SetResult(0);
}

u32 Task_Erase_PYK::Run(const FlashSession& session)
{
    const u64 total = range_.GetTotalSize();
    // An empty range succeeds without any events, and the security release is not sent either.
    if (total == 0) return SetResult(0);
    session.events->Begin(EVENT_OP_ERASE, total, true);
    SetResult(0);
    // Type D devices have their data flash erased before the code flash, the others the reverse.
    const bool dataFirst = session.device->protocolCode == UtilityPYK::PROTOCOL_TYPE_D;
    const u32 first = dataFirst ? AREA_DATA_FLASH_1 : AREA_CODE_FLASH_1;
    const u32 second = dataFirst ? AREA_CODE_FLASH_1 : AREA_DATA_FLASH_1;
    u32 result = _EraseRangeArea(session, first);
    if (result == 0) result = _EraseRangeArea(session, second);
    // Sent only after both passes have succeeded, so a failed erase leaves the security settings
    // alone.
    if (result == 0 && release_) {
        session.events->AreaNotice(AREA_SELECT_OPTIONS);
        PYKFrameWait(session, ERASE_WAIT);
        result = BootPYKA::SecurityRelease(session.driver);
    }
    session.events->End(result);
    return result;
}

u32 Task_Write_PYK::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_WRITE, range_.GetTotalSize(), true);
    AbstractDriver* link = session.driver;
    std::array<u8, BootPYKA::PASSWORD_SIZE> first;
    std::array<u8, BootPYKA::PASSWORD_SIZE> second;
    // The passwords are looked up for type D devices only. If the image does not yield them, the
    // plain write command is used and neither array is read.
    const bool secure = session.device->protocolCode == UtilityPYK::PROTOCOL_TYPE_D &&
                        image_->GetSecureLoaderPassword(BootPYKA::PASSWORD_SIZE, first.data(), second.data()) == 0;
    const bool internalVerify = !UtilityPYK::IsProtCCode(session.device->protocolCode);
    SetResult(0);
    u32 result = CheckBlocks(range_);
    for (const Address& r : range_.GetList()) {
        if (result != 0) break;
        PYKAreaNotice(session, r);
        if (secure) {
            link->SetFrameWait(SECURE_WRITE_WAIT);
            // The second password goes before the first here, the reverse of the order in which
            // they were fetched.
            result = BootPYKA::SecureWriteCommand(link, r.start, r.end, second.data(), first.data());
        } else {
            PYKFrameWait(session, ERASE_WAIT);
            result = BootPYKA::WriteCommand(link, r.start, r.end);
        }
        if (result != 0) break;
        result = TransferBlocks(
            session, *image_, r, [&](const u8* data, bool last) { return BootPYKA::WriteData(link, data, BLOCK, last, secure); },
            [&] {
                // The device's own verify may take longer than a normal answer, so up to 15000 ms
                // are allowed for this one status. The timeout object lives only until the lambda
                // returns, which keeps the limit away from the next range's commands.
                if (!internalVerify) return 0u;
                TemporaryTimeout timeout(link);
                const u32 set = timeout.Set(INTERNAL_VERIFY_TIMEOUT_MS);
                return set != 0 ? set : BootPYKA::GetInternalVerifyStatus(link, secure);
            });
    }
    // Reached after failures too, because the loop above breaks, so the passwords are overwritten
    // whatever the result.
    first.fill(0);
    second.fill(0);
    session.events->End(result);
    return result;
}

u32 Task_Verify_PYK::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_VERIFY, range_.GetTotalSize(), true);
    AbstractDriver* link = session.driver;
    SetResult(0);
    u32 result = CheckBlocks(range_);
    for (const Address& r : range_.GetList()) {
        if (result != 0) break;
        PYKAreaNotice(session, r);
        // Set anew for each range, because the data transfer of the previous one left the other
        // wait on the link.
        PYKFrameWait(session, VERIFY_COMMAND_WAIT);
        result = BootPYKA::VerifyCommand(link, r.start, r.end);
        if (result != 0) break;
        PYKFrameWait(session, VERIFY_DATA_WAIT);
        result = TransferBlocks(
            session, *image_, r, [&](const u8* data, bool last) { return BootPYKA::VerifyData(link, data, BLOCK, last); },
            [] { return 0u; });
    }
    session.events->End(result);
    return result;
}

u32 Task_BlankCheck_PYK::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_BLANK_CHECK, range_.GetTotalSize(), true);
    u32 result;
    {
        // The inner scope ends the timeout object's life before the End event goes out.
        TemporaryTimeout timeout(session.driver);
        result = timeout.Set(BLANK_CHECK_TIMEOUT_MS);
        if (result == 0) PYKFrameWait(session, ERASE_WAIT);
        for (const Address& r : range_.GetList()) {
            if (result != 0) break;
            PYKAreaNotice(session, r);
            result = BootPYKA::BlankCheck(session.driver, r.start, r.end, whole_ ? 1 : 0);
            // The size of an inclusive range: 0 to 0x3FF counts 1024. In 64 bits even the full
            // 32-bit address space does not overflow.
            if (result == 0) result = PYKStepDone(session, u64{r.end} - r.start + 1);
        }
    }
    session.events->End(result);
    return result;
}

u32 Task_CheckSum_PYK::Run(const FlashSession& session)
{
    // The sum comes from a single command, so there are no steps to count and the total is 0.
    session.events->Begin(EVENT_OP_CHECKSUM, 0, false);
    u32 result;
    {
        TemporaryTimeout timeout(session.driver);
        result = timeout.Set(CHECKSUM_TIMEOUT_MS);
        if (result == 0) {
            PYKAreaNotice(session, Address{start_, end_});
            PYKFrameWait(session, SUM_WAIT);
            result = BootPYKA::CheckSum(session.driver, start_, end_, sum_);
        }
        // Negates the device's sum modulo 0x10000: 0xFFF0 becomes 0x0010, and 0 stays 0. After a
        // failure the value is not touched here.
        if (result == 0 && additive_) *sum_ = static_cast<u16>(0u - *sum_);
    }
    session.events->End(result);
    return result;
}
