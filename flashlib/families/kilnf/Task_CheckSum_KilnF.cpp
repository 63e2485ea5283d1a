/*
 * Runs three device-side jobs: a blank check of ranges, a checksum or CRC, and the clearing of the
 * configuration. Each Run opens with Begin, sends its command under a lengthened link timeout, and
 * closes with End on success and failure alike. The work is done by the device, so the host only
 * passes addresses or an area selector and hands on the result code.
 */
#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "families/kilnf/BootKilnF.h"
#include "families/kilnf/KilnFDevice.h"
#include "families/kilnf/KilnFTaskSupport.h"
#include "families/kilnf/Task_Memory_KilnF.h"

namespace {

constexpr u32 CLEAR_CONFIG_TIMEOUT_MS = 120000;

}  // namespace

u32 Task_BlankCheck_KilnF::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_BLANK_CHECK, range_.GetTotalSize(), true);
    u32 result = SetResult(0);
    {
        TemporaryTimeout timeout(session.driver, KILNF_LONG_TIMEOUT_MS);
        for (const Address& r : range_.GetList()) {
            session.events->AreaNotice(session.device->memory.GetAreaType(r.start), r.start, r.end);
            session.events->SetProcAddress(r.start);
            result = BootKilnF::BlankCheck(session.driver, r.start, r.end);
            // Progress moves, and a cancel request is noticed, only between ranges. The u64 keeps
            // the size right for a full range: 0 to 0xFFFFFFFF gives 0x100000000, which 32 bits
            // would turn into 0.
            if (result == 0) result = KilnFPieceDone(session, u64{r.end} - r.start + 1);
            if (result != 0) break;
        }
    }
    session.events->End(result);
    return result;
}

u32 Task_CheckSum_KilnF::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_CHECKSUM, 0, false);
    u32 result = 0;
    {
        TemporaryTimeout timeout(session.driver, KILNF_LONG_TIMEOUT_MS);
        const MemoryInfo& memory = session.device->memory;
        // The CRC kind uses start_ and end_ and ignores areaType_; other kinds do the reverse.
        if (kind_ == KIND_RANGE_CRC) {
            session.events->AreaNotice(memory.GetAreaType(start_), start_, end_);
            result = BootKilnF::CheckCRC(session.driver, result_, start_, end_);
        } else {
            const AddressRange area = memory.GetAreaAddress(areaType_, MemoryInfo::Any);
            u8 selector = 0;
            if (area.IsEmpty()) {
                result = SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
            } else {
                const Address& first = area.GetList().front();
                session.events->AreaNotice(areaType_, first.start, first.end);
                // An area can exist in the memory map and still have no selector; it then gets the
                // same error as a missing area.
                result = KilnFAreaSelector(areaType_, selector)
                             ? BootKilnF::CheckSum(session.driver, result_, selector)
                             : SetResult(qvlerr::AREA_TYPE_NOT_SUPPORTED);
            }
        }
    }
    session.events->End(result);
    return result;
}

u32 Task_ClearConfig_KilnF::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_ERASE, 0, false);
    session.events->AreaNotice(IsKilnFInfo(*session.device, UtilityKilnF::INFO_ORV) ? AREA_CONFIG : AREA_SELECT_OPTIONS);
    u32 result = 0;
    {
        TemporaryTimeout timeout(session.driver, CLEAR_CONFIG_TIMEOUT_MS);
        result = BootKilnF::ClearConfig(session.driver);
        // A cleared configuration holds no ID any more.
        if (result == 0) session.device->idAuthenticationRequired = false;
    }
    session.events->End(result);
    return result;
}
