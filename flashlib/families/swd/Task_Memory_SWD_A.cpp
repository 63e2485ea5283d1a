/*
 * Erases, programs, reads and verifies address ranges over SWD, using the flash library or the
 * external-memory loader in target RAM. Each Run selects the loader before it opens its progress
 * event, then walks the areas in units or chunks until one step returns a non-zero result. That
 * result passes through the release of the loader, where one is needed, and into the closing
 * event. The flags in the shared device description tell later tasks whether the library can be
 * used again.
 */
#include <algorithm>
#include <vector>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/TimeSource.h"
#include "families/swd/BootSWD_A.h"
#include "families/swd/ExternalMemory.h"
#include "families/swd/Task_SWD_A.h"
#include "families/swd/UtilitySWD_A.h"
#include "image/HexBuffer.h"
#include "link/AbstractDriver.h"

namespace {

// Progress, then the caller's cancel request.
u32 StepDone(const FlashSession& session, u64 bytes)
{
    // Progress is added first, so a finished chunk counts even when the caller has cancelled. The
    // cancel then travels as an ordinary error code, which makes the loops stop and the release
    // still run.
    session.events->AddProgress(bytes);
    if (session.events->IsCancelRequested()) return SetResult(qvlerr::CANCELED);
    return 0;
}

// Releases what the task placed in target RAM without hiding its own failure.
u32 Release(const FlashSession& session, bool external, u32 result)
{
    return external ? ExternalMemory::UnsetLibraryWithLoader(session, result)
                    : UtilitySWD_A::UnsetFLMArea(session, result);
}

// Waits for the flash library's running write.
u32 WaitWriteEnd(const FlashSession& session)
{
    const u64 start = SteadyClockMs();
    u32 result = 0;
    // The return value only says whether the write has ended; its outcome arrives in result. The
    // clock is checked after a poll, so at least one poll takes place.
    while (!BootSWD_A::CheckWriteEnd(session, &result)) {
        if (SteadyClockMs() - start > BootSWD_A::COMMAND_TIMEOUT_MS) {
            // After a timeout the state of the library is unknown. Clearing both flags makes the
            // next LoadFLM place it again and makes UnsetFLMArea skip UnInit, which would be one
            // more command to a library that does not answer.
            session.device->flmLoaded = false;
            session.device->flmInitialized = false;
            return SetResult(qvlerr::TIMEOUT);
        }
    }
    return result;
}

}  // namespace

u32 Task_Erase_SWD_A::Run(const FlashSession& session)
{
    // An empty range succeeds before a loader is placed or an event is opened.
    if (range_.GetTotalSize() == 0) return SetResult(0);
    u32 result = UtilitySWD_A::SelectRAMLoader(session, external_);
    if (result != 0) return result;
    EventControl& events = *session.events;
    const MemoryInfo& memory = session.device->memory;
    events.Begin(EVENT_OP_ERASE, range_.GetTotalSize(), true);
    // Checked after Begin so that the refusal is reported through End; the area loop leaves at
    // once on the non-zero result.
    if (!memory.IsAlignedEraseUnitSize(range_)) {
        result = SetResult(qvlerr::INVALID_ADDRESS, "Wrong erase unit");
    }
    const u32 eraseTimeout = session.device->externalLoader.GetParameter().eraseSectorTimeoutMs;
    for (const Address& r : range_.GetList()) {
        if (result != 0) break;
        const u32 type = memory.GetAreaType(r.start);
        events.AreaNotice(type, r.start, r.end);
        if (!external_) result = UtilitySWD_A::SetFLMArea(session, type);
        // The address is 64 bits wide so that the last unit of the address space cannot wrap:
        // 0xFFFFF000 plus a unit of 0x1000 gives 0x100000000 and ends the loop, where 32 bits
        // would restart at 0.
        for (u64 address = r.start; result == 0 && address < r.end;) {
            const u32 unit = memory.GetEraseUnit(static_cast<u32>(address));
            // The unit is looked up anew for each address, as it may change within an area. A unit
            // of 0 would never advance the loop.
            if (unit == 0) {
                result = SetResult(qvlerr::INVALID_ADDRESS, "Wrong erase unit");
                break;
            }
            result = external_ ? ExternalMemory::RunEraseSector(session, static_cast<u32>(address), unit, eraseTimeout)
                               : BootSWD_A::Erase(session, static_cast<u32>(address));
            if (result != 0) break;
            events.SetProcAddress(r.start);
            result = StepDone(session, unit);
            address += unit;
        }
    }
    result = Release(session, external_, result);
    events.End(result);
    return result;
}

u32 Task_Write_SWD_A::Run(const FlashSession& session)
{
    u32 result = UtilitySWD_A::SelectRAMLoader(session, external_);
    if (result != 0) return result;
    EventControl& events = *session.events;
    const MemoryInfo& memory = session.device->memory;
    events.Begin(EVENT_OP_WRITE, range_.GetTotalSize(), true);
    if (!memory.IsAlignedWriteUnitSize(range_)) {
        // Refused before any area was initialised; the loader stays for its next use.
        result = SetResult(qvlerr::INVALID_ADDRESS, "Wrong write unit");
        events.End(result);
        return result;
    }
    const u32 programTimeout = session.device->externalLoader.GetParameter().programTimeoutMs;
    const u32 chunk = external_ ? ExternalMemory::GetDataBufferSize(session) : UtilitySWD_A::GetCmdDataBuffSize(session);
    // With no buffer size the vector is empty and the area loop is left before a chunk is
    // computed.
    if (chunk == 0) result = SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    std::vector<u8> bytes(chunk);
    for (const Address& r : range_.GetList()) {
        if (result != 0) break;
        events.AreaNotice(memory.GetAreaType(r.start), r.start, r.end);
        if (!external_) result = UtilitySWD_A::SetFLMArea(session, memory.GetAreaType(r.start));
        bool first = true;
        bool buffer = true;
        u32 pending = 0;
        // The end address is inclusive, hence the 1, and 64 bits hold even the full range of
        // 0x100000000 bytes. This count, not the address, decides when the area is done.
        u64 remaining = u64{r.end} - r.start + 1;
        u32 address = r.start;
        // Two target buffers overlap transfer and programming: one is filled while the other is
        // being programmed. With a chunk of 0x400 and an area of 0x900 bytes, the first pass fills
        // and starts 0x400. The second fills 0x400, waits for the first write and starts its own;
        // the third does the same with 0x100. A fourth pass has nothing to fill and only waits for
        // the last write.
        while (result == 0) {
            u32 n = 0;
            if (remaining != 0) {
                n = static_cast<u32>(std::min<u64>(chunk, remaining));
                result = image_->GetData(address, n, bytes.data(), 0);
                if (result == 0) {
                    result = external_ ? ExternalMemory::SetupProgramData(session, n, bytes.data(), buffer)
                                       : BootSWD_A::SetupWriteData(session, n, bytes.data(), buffer);
                }
                if (result != 0) break;
            } else if (first) {
                // Nothing was started for this area, so there is no write to wait for.
                break;
            }
            if (!first) {
                result = external_ ? ExternalMemory::CheckStatusProgramData(session, pending, programTimeout)
                                   : WaitWriteEnd(session);
                // Counts the chunk whose programming was just confirmed, not the n bytes that have
                // only been placed in the other buffer.
                if (result == 0) result = StepDone(session, pending);
                if (result != 0 || remaining == 0) break;
            }
            pending = n;
            events.SetProcAddress(address);
            result = external_ ? ExternalMemory::RunProgramData(session, address, n, buffer)
                               : BootSWD_A::Write(session, address, n, buffer);
            buffer = !buffer;
            remaining -= n;
            address += n;
            first = false;
        }
    }
    result = Release(session, external_, result);
    events.End(result);
    return result;
}

u32 Task_Read_SWD_A::Run(const FlashSession& session)
{
    u32 result = UtilitySWD_A::SelectRAMLoader(session, external_);
    if (result != 0) return result;
    EventControl& events = *session.events;
    const bool verify = reference_ != nullptr;
    events.Begin(verify ? EVENT_OP_VERIFY : EVENT_OP_READ, range_.GetTotalSize(), true);
    // External reads are bounded by the loader's data buffer, plain ones by what the link can
    // transfer at once.
    const u32 chunk = external_ ? ExternalMemory::GetDataBufferSize(session) : session.driver->GetTransferSize();
    if (chunk == 0) result = SetResult(qvlerr::INVALID_SIZE, "The link names no transfer size");
    std::vector<u8> bytes(chunk);
    bool buffer = true;
    for (const Address& r : range_.GetList()) {
        if (result != 0) break;
        events.AreaNotice(session.device->memory.GetAreaType(r.start), r.start, r.end);
        // The inclusive test needs the 64-bit address: for an area ending at 0xFFFFFFFF a 32-bit
        // one would satisfy it forever.
        for (u64 address = r.start; result == 0 && address <= r.end;) {
            const u32 at = static_cast<u32>(address);
            const u32 n = static_cast<u32>(std::min<u64>(chunk, u64{r.end} - address + 1));
            events.SetProcAddress(at);
            // The external read takes a length and a buffer choice, the plain one an inclusive
            // last address: 0x100 bytes at 0x1000 end at 0x10FF.
            result = external_ ? ExternalMemory::RunReadData(session, at, bytes.data(), n, buffer)
                               : BootSWD_A::Read(session, at, at + n - 1, bytes.data());
            buffer = !buffer;
            if (result != 0) break;
            u32 difference = 0;
            if (!verify) {
                result = target_->SetData(at, n, bytes.data(), 0);
            } else if (!reference_->Compare(bytes.data(), at, n, difference)) {
                // The first chunk that differs ends the run, and the position found by Compare is
                // recorded with the error.
                result = SetResultAddress(qvlerr::DATA_MISMATCH, difference);
            }
            if (result == 0) result = StepDone(session, n);
            address += n;
        }
    }
    // A plain read never sets a flash area through SetFLMArea, so only the external loader has to
    // be released.
    if (external_) result = ExternalMemory::UnsetLibraryWithLoader(session, result);
    events.End(result);
    return result;
}
