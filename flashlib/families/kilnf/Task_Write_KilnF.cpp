/*
 * Programs the image into the device range by range, choosing the path by the area type of the
 * start address. Configuration ranges are gathered whole and given to a writer that depends on the
 * device, while other ranges go through KilnFSendImage in pieces sized for the link. The first
 * failure ends the loop, and its code reaches both the End event and the caller.
 */
#include <vector>

#include "api/core/ApiConstants.h"
#include "families/kilnf/BootKilnF.h"
#include "families/kilnf/KilnFConfigArea.h"
#include "families/kilnf/KilnFDevice.h"
#include "families/kilnf/KilnFTaskSupport.h"
#include "families/kilnf/Task_Memory_KilnF.h"
#include "image/HexBuffer.h"

u32 Task_Write_KilnF::_WriteConfig_KilnF(const FlashSession& session, u32 start, u32 end)
{
    SetResult(0);
    // The area is written as one block of SIZE bytes, so a range covering only part of it is
    // refused.
    if (start != KilnFConfigArea::START || end != KilnFConfigArea::END) return SetResult(qvlerr::INVALID_ADDRESS);
    u8 area[KilnFConfigArea::SIZE];
    u32 result = image_->GetData(start, KilnFConfigArea::SIZE, area, 0);
    if (result != 0) return result;
    result = KilnFConfigArea::Write(session, area);
    if (result != 0) return result;
    return KilnFPieceDone(session, KilnFConfigArea::SIZE);
}

u32 Task_Write_KilnF::_WriteConfig_KilnF2(const FlashSession& session, u32 start, u32 end)
{
    // The 64-bit sum keeps a full span from wrapping: 0 to 0xFFFFFFFF gives 0x100000000, not 0.
    // The limit is tested before the vector is allocated.
    const u64 size = u64{end} - start + 1;
    if (end < start || size > KILNF_CONFIG_LIMIT) return SetResult(qvlerr::INVALID_ADDRESS);
    session.events->SetProcAddress(start);
    std::vector<u8> bytes(size);
    u32 result = image_->GetData(start, static_cast<u32>(size), bytes.data(), 0);
    if (result == 0) result = BootKilnF::WriteConfig_ORV(session.driver, start, end, bytes.data());
    if (result != 0) return result;
    // The area counts as one piece, and a non-zero value from KilnFPieceDone still ends the task
    // after a successful write.
    return KilnFPieceDone(session, size);
}

u32 Task_Write_KilnF::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_WRITE, range_.GetTotalSize(), true);
    AbstractDriver* link = session.driver;
    const u32 pieceSize = BootKilnF::GetWriteDataSize(link);
    SetResult(0);
    u32 result = 0;
    for (const Address& r : range_.GetList()) {
        const u32 type = session.device->memory.GetAreaType(r.start);
        session.events->AreaNotice(type, r.start, r.end);
        if (MemoryInfo::IsConfigArea(type)) {
            result = IsKilnF2Device(*session.device) ? _WriteConfig_KilnF2(session, r.start, r.end)
                                                     : _WriteConfig_KilnF(session, r.start, r.end);
            if (result != 0) break;
            continue;
        }
        result = KilnFSendImage(session, r, pieceSize, *image_, true);
        if (result != 0) break;
    }
    session.events->End(result);
    return result;
}
