/*
 * Checks device memory against an image in two ways: one task passes the image in pieces to
 * KilnFSendImage, the other reads memory back and compares it on the host. Both classify a range
 * by the area of its start address, stop at the first range that fails and hand the final result
 * to the End event. The read-back task picks its read call by area and device, and a mismatch
 * found in a piece leaves through the callback's return value.
 */
#include <algorithm>
#include <optional>
#include <vector>

#include "api/core/ApiConstants.h"
#include "families/kilnf/BootKilnF.h"
#include "families/kilnf/KilnFDevice.h"
#include "families/kilnf/KilnFTaskSupport.h"
#include "families/kilnf/Task_Memory_KilnF.h"
#include "image/HexBuffer.h"

namespace {

constexpr u32 VERIFY_PIECE = 1024;

}  // namespace

u32 Task_Verify_KilnF::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_VERIFY, range_.GetTotalSize(), true);
    AbstractDriver* link = session.driver;
    u32 result = 0;
    {
        // The inner block bounds the life of this object, so the raised time-out is gone before
        // End is reported.
        TemporaryTimeout timeout(link, KILNF_LONG_TIMEOUT_MS);
        for (const Address& r : range_.GetList()) {
            const u32 type = session.device->memory.GetAreaType(r.start);
            session.events->AreaNotice(type, r.start, r.end);
            if (MemoryInfo::IsConfigArea(type)) {
                result = SetResult(qvlerr::INVALID_ADDRESS);
                break;
            }
            result = KilnFSendImage(session, r, VERIFY_PIECE, *image_, false);
            if (result != 0) break;
        }
    }
    session.events->End(result);
    return result;
}

u32 Task_ReadVerify_KilnF::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_VERIFY, range_.GetTotalSize(), true);
    SetResult(0);
    AbstractDriver* link = session.driver;
    const DeviceInfo& device = *session.device;
    const u32 pieceSize = KilnFPieceSize(link);
    std::vector<u8> buffer(pieceSize);
    const bool readEx = IsKilnFInfo(device, UtilityKilnF::INFO_READ_EX);
    const bool orv = IsKilnFInfo(device, UtilityKilnF::INFO_ORV);
    // Only these devices tell blank from programmed memory in a read.
    const bool blankAware = readEx && !orv;
    // Being optional, the time-out is raised for READ_EX devices alone, yet it can span the whole
    // loop until the reset before End.
    std::optional<TemporaryTimeout> timeout;
    if (readEx) timeout.emplace(link, KILNF_LONG_TIMEOUT_MS);

    u32 result = 0;
    for (const Address& r : range_.GetList()) {
        const u32 type = device.memory.GetAreaType(r.start);
        session.events->AreaNotice(type, r.start, r.end);
        const bool config = MemoryInfo::IsConfigArea(type);
        // A unit of 0 rejects the range, except in configuration areas, whose read calls take no
        // unit.
        const u32 unit = KilnFReadUnit(device.memory, r.start, blankAware ? 4 : 16);
        if (unit == 0 && !config) {
            result = SetResult(qvlerr::INVALID_ADDRESS);
            break;
        }
        result = KilnFTransfer(session, r, pieceSize, [&](u32 pieceStart, u32 count, bool) {
            const u32 pieceEnd = pieceStart + count - 1;
            u32 got = 0;
            // With idFromImage_ set, ReadOptionMemory_ORVM6 takes the ID bytes from the image, so
            // the comparison below does not test the device's ID.
            if (config) {
                got = IsKilnF2Device(device)
                             ? BootKilnF::ReadConfig_ORV(link, pieceStart, pieceEnd, buffer.data())
                             : UtilityKilnF::ReadOptionMemory_ORVM6(session, pieceStart, pieceEnd, buffer.data(),
                                                                    idFromImage_ ? image_ : nullptr);
            } else if (blankAware) {
                std::fill(buffer.begin(), buffer.begin() + count, 0xFF);
                AddressRange data;
                got = BootKilnF::ReadEX(link, pieceStart, pieceEnd, unit, buffer.data(), data);
                if (got == 0) {
                    // Blank memory never matches, even where the image holds 0xFF.
                    const auto& list = data.GetList();
                    // For a piece 0x1000 to 0x13FF, a first data range starting at 0x1100 gives a
                    // mismatch at 0x1000, and a single range ending at 0x11FF gives one at 0x1200.
                    if (list.empty() || list.front().start != pieceStart) {
                        got = SetResultAddress(qvlerr::DATA_MISMATCH, pieceStart);
                    } else if (list.size() > 1 || list.front().end != pieceEnd) {
                        got = SetResultAddress(qvlerr::DATA_MISMATCH, list.front().end + 1);
                    }
                }
            } else {
                got = BootKilnF::Read(link, pieceStart, pieceEnd, buffer.data(), unit);
            }
            u32 difference = 0;
            // The comparison runs only after a good read and blank check, so it cannot replace the
            // address they recorded.
            if (got == 0 && !image_->Compare(buffer.data(), pieceStart, count, difference)) {
                got = SetResultAddress(qvlerr::DATA_MISMATCH, difference);
            }
            return got;
        });
        if (result != 0) break;
    }
    timeout.reset();
    session.events->End(result);
    return result;
}
