/*
 * Copies the requested device ranges into the image, taking them one at a time. Run sends
 * configuration areas to one of two helpers chosen by device family. Other ranges are read in
 * pieces, either whole or through a read that reports where data lies, or go to _PartialRead,
 * which checks block by block for blank flash. The helpers store what they read in image_ and
 * report finished sizes against the total given to Begin. A nonzero result stops the loop over the
 * ranges but still reaches End.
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

u32 Task_Read_KilnF::_PartialRead(const FlashSession& session, u32 start, u32 end, u32 unit)
{
    // Widens the range to whole blocks for the blank check. With a unit of 0x100, 0x1050 to 0x1210
    // becomes 0x1000 to 0x12FF, and the three parts count 176 + 256 + 17 = 449 bytes, the size of
    // the range. The bounds and the counter are 64-bit so that the loop also ends for a block at
    // the top of the address space, where a 32-bit counter would wrap to 0.
    const u64 first = u64{start} / unit * unit;
    const u64 last = (u64{end} / unit + 1) * unit - 1;
    // Only the part inside the range is kept: the read still asks the
    // device for the whole block, but no buffer grows with the unit.
    std::vector<u8> part;
    for (u64 b = first; b <= last; b += unit) {
        const u32 blockStart = static_cast<u32>(b);
        const u32 blockEnd = static_cast<u32>(std::min<u64>(b + unit - 1, 0xFFFFFFFFu));
        // The part of the block inside the range counts as done whether it
        // was read or found blank, so the progress reaches the range's size.
        const u32 partStart = std::max(start, blockStart);
        const u32 partEnd = std::min(end, blockEnd);
        const u64 partSize = u64{partEnd} - partStart + 1;
        session.events->SetProcAddress(blockStart);
        // Any nonzero answer leads to a read, whose own result then decides whether the task
        // fails. A blank block leaves nothing in the image.
        if (BootKilnF::BlankCheck(session.driver, blockStart, blockEnd) != 0) {
            part.resize(partSize);
            u32 result = BootKilnF::Read(session.driver, partStart, partEnd, part.data(), unit);
            if (result != 0) return result;
            result = image_->SetData(partStart, static_cast<u32>(partSize), part.data(), 0);
            if (result != 0) return result;
        }
        // A nonzero blank check is no failure here, so the task result goes back to success before
        // the progress is reported.
        SetResult(0);
        const u32 result = KilnFPieceDone(session, partSize);
        if (result != 0) return result;
    }
    return SetResult(0);
}

u32 Task_Read_KilnF::_ReadConfig_KilnF(const FlashSession& session, u32 start, u32 end)
{
    session.events->SetProcAddress(start);
    const u64 size = u64{end} - start + 1;
    // The limit is tested before the buffer is allocated, so its size stays bounded. A reversed
    // range is caught by the first test, whatever the subtraction above gave.
    if (end < start || size > KILNF_CONFIG_LIMIT) return SetResult(qvlerr::INVALID_ADDRESS);
    std::vector<u8> bytes(size);
    u32 result = UtilityKilnF::ReadOptionMemory_ORVM6(session, start, end, bytes.data(), nullptr);
    if (result == 0) result = image_->SetData(start, static_cast<u32>(size), bytes.data(), 0);
    if (result != 0) return result;
    return KilnFPieceDone(session, size);
}

u32 Task_Read_KilnF::_ReadConfig_KilnF2(const FlashSession& session, u32 start, u32 end)
{
    session.events->SetProcAddress(start);
    const u64 size = u64{end} - start + 1;
    if (end < start || size > KILNF_CONFIG_LIMIT) return SetResult(qvlerr::INVALID_ADDRESS);
    std::vector<u8> bytes(size);
    // Differs from _ReadConfig_KilnF in the command used: this one needs just the driver, not the
    // session.
    u32 result = BootKilnF::ReadConfig_ORV(session.driver, start, end, bytes.data());
    if (result == 0) result = image_->SetData(start, static_cast<u32>(size), bytes.data(), 0);
    if (result != 0) return result;
    return KilnFPieceDone(session, size);
}

u32 Task_Read_KilnF::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_READ, range_.GetTotalSize(), true);
    SetResult(0);
    AbstractDriver* link = session.driver;
    const DeviceInfo& device = *session.device;
    const u32 pieceSize = KilnFPieceSize(link);
    std::vector<u8> buffer(pieceSize);
    const bool skipBlank = (flags_ & READ_SKIP_BLANK) != 0;
    const bool readEx = IsKilnFInfo(device, UtilityKilnF::INFO_READ_EX);
    std::optional<TemporaryTimeout> timeout;
    // The longer timeout covers the whole loop, since both ways of skipping blank flash run under
    // it. Plain reads keep the timeout already set.
    if (skipBlank) timeout.emplace(link, KILNF_LONG_TIMEOUT_MS);

    u32 result = 0;
    for (const Address& r : range_.GetList()) {
        const u32 type = device.memory.GetAreaType(r.start);
        session.events->AreaNotice(type, r.start, r.end);
        // Configuration areas are read whole even when blank skipping is on.
        if (MemoryInfo::IsConfigArea(type)) {
            result = IsKilnF2Device(device) ? _ReadConfig_KilnF2(session, r.start, r.end)
                                            : _ReadConfig_KilnF(session, r.start, r.end);
            if (result != 0) break;
            continue;
        }
        const u32 unit = KilnFReadUnit(device.memory, r.start, 16);
        if (unit == 0) {
            result = SetResult(qvlerr::INVALID_ADDRESS);
            break;
        }
        if (skipBlank && !readEx) {
            result = _PartialRead(session, r.start, r.end, unit);
            if (result != 0) break;
            continue;
        }
        result = KilnFTransfer(session, r, pieceSize, [&](u32 pieceStart, u32 count, bool) {
            const u32 pieceEnd = pieceStart + count - 1;
            if (!skipBlank) {
                const u32 read = BootKilnF::Read(link, pieceStart, pieceEnd, buffer.data(), unit);
                return read != 0 ? read : image_->SetData(pieceStart, count, buffer.data(), 0);
            }
            AddressRange data;
            u32 got = BootKilnF::ReadEX(link, pieceStart, pieceEnd, unit, buffer.data(), data);
            // The buffer mirrors the piece, so a data range is found at its distance from
            // pieceStart. Gaps between the ranges are not stored. If ReadEX fails, the loop leaves
            // at once and its error is returned.
            for (const Address& d : data.GetList()) {
                if (got != 0) break;
                got = image_->SetData(d.start, d.end - d.start + 1, buffer.data() + (d.start - pieceStart), 0);
            }
            return got;
        });
        if (result != 0) break;
    }
    // Ends the temporary timeout before the end of the operation is reported, on success and
    // failure alike.
    timeout.reset();
    session.events->End(result);
    return result;
}
