/*
 * Runs a low-power device's whole-area commands over BootPYKB. Both tasks choose code or data
 * flash from the type of the area at the start address, and both require the size the device
 * reports to match the range. The checksum task ends there, while the erase-and-program task then
 * streams the image to the device block by block.
 */
#include <array>

#include "api/core/ApiConstants.h"
#include "families/pyk/BootPYKB.h"
#include "families/pyk/PYKTaskSupport.h"
#include "families/pyk/Task_Memory_PYK.h"
#include "image/HexBuffer.h"

namespace {

constexpr u32 BLOCK = 256;

bool IsCodeFlashAt(const FlashSession& session, u32 address)
{
    return MemoryInfo::IsCodeFlash(session.device->memory.GetAreaType(address));
}

// The device sizes the area itself; a range of another size is not the area
// the connection described.
u32 CheckSize(u32 size, u32 start, u32 end)
{
    // Widening to 64 bits keeps the sum from wrapping: 0 to 0xFFFFFFFF gives 0x100000000, not 0.
    // An area from 0 to 0xFFFF must be reported as 0x10000.
    return size == u64{end} - start + 1 ? 0 : SetResult(qvlerr::DEVICE_MISMATCH);
}

}  // namespace

u32 Task_ChipCRC_PYKLP::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_CHECKSUM, 0, false);
    PYKAreaNotice(session, Address{start_, end_});
    u32 size = 0;
    u32 result = BootPYKB::ChipCRC(session.driver, IsCodeFlashAt(session, start_), &size, crc_);
    if (result == 0) result = CheckSize(size, start_, end_);
    session.events->End(result);
    return result;
}

u32 Task_ChipEP_PYKLP::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_ERASE_PROGRAM, range_.GetTotalSize(), true);
    SetResult(0);
    std::array<u8, BLOCK> block;
    u32 result = 0;
    for (const Address& r : range_.GetList()) {
        PYKAreaNotice(session, r);
        const bool code = IsCodeFlashAt(session, r.start);
        u32 size = 0;
        result = BootPYKB::ChipEPCommand(session.driver, code, &size);
        if (result == 0) result = CheckSize(size, r.start, r.end);
        for (u32 o = 0; result == 0 && o < size; o += BLOCK) {
            const u32 address = r.start + o;
            session.events->SetProcAddress(address);
            result = image_->GetData(address, BLOCK, block.data(), 0);
            // The last argument marks the final block: with a size of 1024, it is true at offset
            // 768, since 768 + 256 reaches 1024.
            if (result == 0) result = BootPYKB::ChipEPData(session.driver, code, block.data(), BLOCK, o + BLOCK >= size);
            if (result == 0) result = PYKStepDone(session, BLOCK);
        }
        if (result != 0) break;
    }
    session.events->End(result);
    return result;
}
