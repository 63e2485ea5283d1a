/*
 * Erases, writes, verifies and reads address ranges in blocks. Each task wraps its loop in a begin
 * and end event, turns every range into an area type plus a base offset, and passes device
 * addresses to the area operations of UtilityMRL. Verify and read share one loop and differ in
 * what they do with a block. After each block the progress grows and a cancel request is honoured;
 * the first error ends the task, leaving earlier blocks done.
 */
#include <algorithm>
#include <vector>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/Utility.h"
#include "families/mrl/Tasks_MRL.h"
#include "families/mrl/UtilityMRL.h"
#include "image/HexBuffer.h"
#include "link/AbstractDriver.h"

namespace {

constexpr u32 EXTERNAL_BLOCK = 8192;

// One range of a task: its area, and the address the loader is given.
struct Span {
    u32 type;
    u32 offset;

    // With offset 0x32000000, address 0x32002000 becomes 0x2000. An address below the offset gives
    // 0 instead of wrapping around.
    u32 Device(u64 address) const { return address >= offset ? static_cast<u32>(address - offset) : 0; }
};

Span SpanOf(const MRLSession& s, const Address& r)
{
    // The type at the start address stands for the whole range, so a range has to lie within one
    // area.
    const u32 type = s.core.device->memory.GetAreaType(r.start);
    s.core.events->AreaNotice(type, r.start, r.end);
    return Span{type, UtilityMRL::GetMemoryAreaOffset(s, type)};
}

u32 StepDone(const MRLSession& s, u64 bytes)
{
    // Counts the finished block before looking for a cancel request, so a cancel takes effect
    // between blocks and not inside one.
    s.core.events->AddProgress(bytes);
    if (s.core.events->IsCancelRequested()) return SetResult(qvlerr::CANCELED);
    return 0;
}

u32 BlockLength(u64 address, u32 end, u32 block)
{
    // The end is inclusive: address 0x2000, end 0x2FFF and block 8192 give 4096 bytes. The 64-bit
    // sum keeps the full range up to 0xFFFFFFFF from wrapping to 0.
    return static_cast<u32>(std::min<u64>(block, u64{end} - address + 1));
}

// Reads every range block by block and hands each block to `use`.
template <class Use>
u32 ReadBlocks(const MRLSession& s, const AddressRange& range, Use use)
{
    const u32 block = s.core.driver->GetTransferSize();
    // A zero block would keep the loop below from advancing.
    if (block == 0) return SetResult(qvlerr::INVALID_STATE);
    std::vector<u8> buffer(block);
    for (const Address& r : range.GetList()) {
        const Span span = SpanOf(s, r);
        // The 64-bit counter can pass an end of 0xFFFFFFFF; a 32-bit one would wrap and the loop
        // would not stop.
        for (u64 a = r.start; a <= r.end; a += block) {
            const u32 n = BlockLength(a, r.end, block);
            s.core.events->SetProcAddress(static_cast<u32>(a));
            u32 result = UtilityMRL::Read(s, span.type, span.Device(a), span.Device(a + n - 1), buffer.data());
            if (result == 0) result = use(static_cast<u32>(a), n, buffer.data());
            if (result == 0) result = StepDone(s, n);
            if (result != 0) return result;
        }
    }
    return SetResult(0);
}

template <class Body>
u32 Reported(const MRLSession& s, u32 operation, const AddressRange& range, Body body)
{
    // The total is in bytes, the same unit in which the blocks add progress, so a complete run
    // reaches it.
    s.core.events->Begin(operation, range.GetTotalSize(), true);
    const u32 result = body();
    s.core.events->End(result);
    return result;
}

}  // namespace

u32 Task_Erase_MRL::Run(const FlashSession&)
{
    // An empty range succeeds without sending any event.
    if (range_.IsEmpty()) return SetResult(0);
    return Reported(s_, EVENT_OP_ERASE, range_, [this] {
        const MemoryInfo& memory = s_.core.device->memory;
        if (!memory.IsAlignedEraseUnitSize(range_)) return SetResult(qvlerr::INVALID_ADDRESS, "Wrong erase unit");
        const bool sectorList = s_.mrl.boot.flashConfiguration.GetVersion() == 2;
        for (const Address& r : range_.GetList()) {
            const Span span = SpanOf(s_, r);
            for (u64 a = r.start; a <= r.end;) {
                // External flash is erased in 8192-byte steps unless the configurations have
                // version 2. Then, and for other areas, the unit is looked up at each address,
                // since it may change within a range. A range of 0x3000 bytes in 8192-byte steps
                // takes an erase of 0x2000 and one of 0x1000.
                const u32 unit = span.type == AREA_EXTERNAL_FLASH && !sectorList
                                     ? EXTERNAL_BLOCK
                                     : memory.GetEraseUnit(static_cast<u32>(a));
                if (unit == 0) return SetResult(qvlerr::INVALID_ADDRESS, "Wrong erase unit");
                const u32 n = BlockLength(a, r.end, unit);
                u32 result = UtilityMRL::Erase(s_, span.type, span.Device(a), n);
                s_.core.events->SetProcAddress(span.Device(a));
                if (result == 0) result = StepDone(s_, n);
                if (result != 0) return result;
                a += n;
            }
        }
        return SetResult(0);
    });
}

u32 Task_Write_MRL::Run(const FlashSession&)
{
    return Reported(s_, EVENT_OP_WRITE, range_, [this] {
        const MemoryInfo& memory = s_.core.device->memory;
        // Checks all ranges before the first block is written, so a misaligned list leaves the
        // device untouched.
        if (!memory.IsAlignedWriteUnitSize(range_)) return SetResult(qvlerr::INVALID_ADDRESS, "Wrong write unit");
        std::vector<u8> buffer;
        for (const Address& r : range_.GetList()) {
            const Span span = SpanOf(s_, r);
            const u32 block = span.type == AREA_EXTERNAL_FLASH ? EXTERNAL_BLOCK : memory.GetWriteUnit(r.start);
            if (block == 0) return SetResult(qvlerr::INVALID_ADDRESS, "Wrong write unit");
            const u32 flags = span.type == AREA_CONFIG_OTP ? HEX_FLAG_DATA_REQUIRED : 0;
            // The block size can differ from range to range, so the buffer is fitted again for
            // each.
            buffer.resize(block);
            for (u64 a = r.start; a <= r.end; a += block) {
                const u32 n = BlockLength(a, r.end, block);
                u32 result = image_.GetData(static_cast<u32>(a), n, buffer.data(), flags);
                if (result == 0) result = UtilityMRL::Download(s_, span.type, span.Device(a), n, buffer.data());
                s_.core.events->SetProcAddress(span.Device(a));
                if (result == 0) result = StepDone(s_, n);
                if (result != 0) return result;
            }
        }
        return SetResult(0);
    });
}

u32 Task_ReadVerify_MRL::Run(const FlashSession&)
{
    return Reported(s_, EVENT_OP_VERIFY, range_, [this] {
        return ReadBlocks(s_, range_, [this](u32 address, u32 n, const u8* bytes) {
            u32 first = 0;
            // The unsigned zero matters: both returns of the lambda must have the same type for it
            // to be deduced.
            if (image_.Compare(bytes, address, n, first)) return 0u;
            return SetResult(qvlerr::DATA_MISMATCH, string_Format("Address: 0x%08X", first));
        });
    });
}

u32 Task_Read_MRL::Run(const FlashSession&)
{
    return Reported(s_, EVENT_OP_READ, range_, [this] {
        return ReadBlocks(s_, range_, [this](u32 address, u32 n, const u8* bytes) {
            // A block that cannot be stored ends the read; blocks stored before it stay in the
            // image.
            return image_.SetData(address, n, bytes, 0);
        });
    });
}
