/*
 * Loads the programming firmware into target RAM through the probe and drives it by reading and
 * writing mailbox fields. UploadBootloader places and starts the image, and CheckReadyCommand then
 * waits for its ready mark. After that ProcessCommand runs one action at a time: SetActionCommand
 * waits for an idle mailbox and posts the request, and CheckRecievedCommandResponse polls the
 * status field. The mailbox has no queue, so a second action must not be posted while one is in
 * progress.
 */
#include "families/mrl/MISTREL_IF.h"

#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/TimeSource.h"
#include "api/core/Utility.h"
#include "families/mrl/BootMRL_B.h"
#include "families/mrl/PINDREL_IF_SWD.h"
#include "families/mrl/UtilityMRL.h"
#include "link/AbstractDriver.h"

namespace {

// Both chips share the load address and control register and differ in the RAM limit: 48 KB here,
// 64 KB for MRLK3.
constexpr MISTREL_IF::DeviceConfig MRLK1 = {0x07FC0000, 0xC000, 0x50000012};
constexpr MISTREL_IF::DeviceConfig MRLK3 = {0x07FC0000, 0x10000, 0x50000012};
constexpr u32 IDLE_TIMEOUT_MS = 5000;
constexpr u32 SETTLE_MS = 100;
constexpr u16 CONTROL_BIT = 0x2;

}  // namespace

// The pointer handed out refers to a constant with static lifetime, so the caller does not free
// it; other families get null.
void MISTREL_IF::GetDeviceConfig(u32 chipId, const DeviceConfig** config)
{
    if (UtilityMRL::GetDeviceFamily(chipId) != MRL_FAMILY_MRLKX) {
        *config = nullptr;
        return;
    }
    *config = UtilityMRL::IsMRLK3(chipId) ? &MRLK3 : &MRLK1;
}

void MISTREL_IF::SetMemoryInterface(u32 chipId, MistrelInterface* mailbox)
{
    // For other families the mailbox is left as it was, including its valid flag.
    if (UtilityMRL::GetDeviceFamily(chipId) != MRL_FAMILY_MRLKX) return;
    *mailbox = MistrelInterface{true, 0x07FC3C00, 0x07FC4000, 0x07FC3C00, 0x07FC3C02, 0x07FC3C04, 0x07FC3C08, 0x07FC3C0C};
}

u32 MISTREL_IF::CheckReadyCommand(AbstractDriver& link, const MistrelInterface& mailbox, u32 timeoutMs)
{
    const u64 start = SteadyClockMs();
    for (;;) {
        u8 status = 0;
        const u32 read = UtilityMRL::MemReadU08(link, mailbox.statusField, &status);
        if (read != 0) return read;
        if (status == READY) return SetResult(0);
        // Tested after the read, so the status is looked at once even with a timeout of 0.
        if (SteadyClockMs() - start > timeoutMs) return SetResult(qvlerr::TIMEOUT);
    }
}

bool MISTREL_IF::WriteBootloader(AbstractDriver& link, const std::vector<u8>& image, u32 address)
{
    return PINDREL_IF_SWD::WriteBootloader(link, image, address);
}

// The order matters: the control bit is set before the second reset, the image is written after
// it, and a third reset comes before the start. The config must not be null.
u32 MISTREL_IF::UploadBootloader(AbstractDriver& link, const std::vector<u8>& image, const DeviceConfig* config)
{
    link.Debugger_Reset(0);
    Wait_ms(SETTLE_MS);
    u16 control = 0;
    u32 result = UtilityMRL::MemReadU16(link, config->controlRegister, &control);
    if (result != 0) return result;
    // The value just read is written back with one bit added, so the other bits survive: 0x0101
    // becomes 0x0103.
    result = UtilityMRL::MemWriteU16(link, config->controlRegister, control | CONTROL_BIT);
    if (result != 0) return result;
    Wait_ms(SETTLE_MS);
    link.Debugger_Reset(0);
    if (!WriteBootloader(link, image, config->loadAddress)) return SetResult(qvlerr::PROGRAMMER_UPLOAD);
    link.Debugger_Reset(0);
    // A core still halted after the reset would never run the image, and the wait for READY would
    // time out.
    if (link.Debugger_IsHalted()) link.Debugger_Run();
    return SetResult(0);
}

u32 MISTREL_IF::SetActionCommand(AbstractDriver& link, const MistrelInterface& mailbox, u8 action, u16 length,
                                 u32 address)
{
    const u64 start = SteadyClockMs();
    for (;;) {
        u8 current = 0;
        const u32 read = UtilityMRL::MemReadU08(link, mailbox.actionField, &current);
        if (read != 0) return read;
        // A nonzero action byte is taken as a request still pending, so the fields are not
        // overwritten until it reads 0.
        if (current == 0) break;
        if (SteadyClockMs() - start > IDLE_TIMEOUT_MS) return SetResult(qvlerr::PROGRAMMER_COMMUNICATION);
    }
    // Clears the previous action's status, which the poll would otherwise take for the answer to
    // this one.
    u32 result = UtilityMRL::MemWriteU08(link, mailbox.statusField, 0);
    if (result == 0) result = UtilityMRL::MemWriteU16(link, mailbox.lengthField, length);
    if (result == 0) result = UtilityMRL::MemWriteU32(link, mailbox.addressField, address);
    // Written last because it triggers the action: the length and address must already be in
    // place. An earlier write that failed means that nothing is started.
    if (result == 0) result = UtilityMRL::MemWriteU08(link, mailbox.actionField, action);
    return result;
}

u32 MISTREL_IF::WriteTargetMemory(AbstractDriver& link, const MistrelInterface& mailbox, u16 length, const u8* data)
{
    return UtilityMRL::MemWrite(link, mailbox.dataBuffer, length, data);
}

u32 MISTREL_IF::CheckRecievedCommandResponse(AbstractDriver& link, const MistrelInterface& mailbox, u32 timeoutMs,
                                             u8* answer)
{
    const u64 start = SteadyClockMs();
    for (;;) {
        u8 status = 0;
        const u32 read = UtilityMRL::MemReadU08(link, mailbox.statusField, &status);
        if (read != 0) return read;
        // FAILED also counts as a completed exchange; the caller decides what it means. Values not
        // listed here, such as the 0 written before the action, keep the loop polling.
        if (status == DONE_WITH_DATA || status == DONE || status == FAILED) {
            *answer = status;
            return SetResult(0);
        }
        if (status == FATAL) return SetResult(qvlerr::FATAL);
        if (SteadyClockMs() - start > timeoutMs) return SetResult(qvlerr::PROGRAMMER_COMMUNICATION);
    }
}

u32 MISTREL_IF::GetErrorCode(AbstractDriver& link, const MistrelInterface& mailbox, u32 result)
{
    u32 code = 0;
    // If the error code cannot be read, FFFFFFFF stands in for it and the caller's original
    // failure is still the one reported.
    if (UtilityMRL::MemReadU32(link, mailbox.errorField, &code) != 0) code = 0xFFFFFFFF;
    return SetResult(result, string_Format("Bootloader error code: %08X", code));
}

u32 MISTREL_IF::ProcessCommand(AbstractDriver& link, const MistrelInterface& mailbox, u8 action, u16 length,
                               u32 address, u8* answer, u32 timeoutMs)
{
    const u32 set = SetActionCommand(link, mailbox, action, length, address);
    if (set != 0) return set;
    *answer = 0;
    return CheckRecievedCommandResponse(link, mailbox, timeoutMs, answer);
}

bool MISTREL_IF::IsRunningBootloader(const MRLSession& s)
{
    std::string version;
    // Whether the firmware runs is judged by whether it answers a version request; the text is
    // thrown away. The mailbox addresses must be set beforehand, and a failed try leaves its error
    // as the recorded result.
    return BootMRL_B::ActionReadVersion(s, &version) == 0;
}
