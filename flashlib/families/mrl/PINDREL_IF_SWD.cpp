/*
 * Runs a boot loader in target memory through a debug probe: it prepares the chip from a
 * per-family register table, copies the image over in pieces and exchanges commands through a
 * mailbox record found in that image. The mailbox addresses live in the session's pindrel record,
 * so SetPindrelInterface has to fill it before a command is sent. ProcessCommand then writes the
 * command, lets the core run and polls the acknowledge word, while bulk data moves separately
 * through the data buffer.
 */
#include "families/mrl/PINDREL_IF_SWD.h"

#include <algorithm>
#include <cstring>

#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/TimeSource.h"
#include "api/core/Utility.h"
#include "families/mrl/BootMRL_A.h"
#include "families/mrl/UtilityMRL.h"
#include "link/AbstractDriver.h"

namespace {

using Config = PINDREL_IF_SWD::DeviceRegisterConfig;

constexpr u32 BEEF = 0xDEADBEEF;
constexpr u32 LOCK = 0xDEAD10CC;
// The initialisers follow the field order of DeviceRegisterConfig: size limit, four addresses,
// their four values, trigger, then restore address and value. Here an image may hold up to
// 0x18000, that is 98304, bytes.
constexpr Config MRLPX = {0x18000, {0x20010000, 0x20010004, 0x20010008, 0x2001000C}, {BEEF, BEEF, BEEF, LOCK},
                          0x1A0C0050, 0x50000024, 0xC3};
constexpr Config MRLTX = {0x80000, {0x20010000, 0x20010004, 0x20010008, 0x2001000C}, {BEEF, BEEF, BEEF, LOCK},
                          0x100C0050, 0x50000024, 0xC3};
constexpr Config MRLVX = {0x180000, {0x0F001000, 0x0F001004, 0x0F001008, 0x0F00100C}, {BEEF, BEEF, BEEF, LOCK},
                          0x100C0050, 0x50000024, 0xC5};
constexpr Config MRLWX = {0x40000, {0x20010000, 0x20010004, 0x20010008, 0x2001000C}, {BEEF, BEEF, BEEF, LOCK},
                          0x100C0050, 0x50000024, 0x83};
constexpr Config LYX3Q7 = {0xB0000, {0x20010000, 0x20010004, 0x20010008, 0x2001000C}, {BEEF, BEEF, BEEF, LOCK},
                           0x0E010050, 0x400C0018, 0x93};

constexpr s32 RESET_HALT = 10;
constexpr s32 RESET_PULSE = 1;
constexpr s32 RESET_NORMAL = 0;
constexpr u32 LYX_SETTLE_MS = 500;

}  // namespace

// A family without a table, such as MRL_FAMILY_MRLKX, gets a null pointer, which ResetDevice and
// UploadBootloader turn into false. The tables are constants, so the caller has nothing to free.
void PINDREL_IF_SWD::GetDeviceRegisterConfig(MRLDeviceFamily family, const DeviceRegisterConfig** config)
{
    switch (family) {
    case MRL_FAMILY_MRLPX: *config = &MRLPX; break;
    case MRL_FAMILY_MRLTX: *config = &MRLTX; break;
    case MRL_FAMILY_MRLVX: *config = &MRLVX; break;
    case MRL_FAMILY_MRLWX: *config = &MRLWX; break;
    case MRL_FAMILY_LYX3Q7: *config = &LYX3Q7; break;
    default: *config = nullptr; break;
    }
}

// Tries every byte offset and stops at the first match. The loader sits at target address 0, so an
// offset in the image is also a target address: a record at 0x200 gives runField 0x204,
// commandNumberField 0x208 and ackField 0x214, while the two buffer addresses are read out of the
// words at 0x20C and 0x210. Without a match the mailbox stays as it was.
void PINDREL_IF_SWD::SetSwdInterfaceAddress(const std::vector<u8>& image, SwdInterface& mailbox)
{
    // Adding to i, not subtracting from size(), keeps the unsigned comparison right for an image
    // shorter than a record.
    for (size_t i = 0; i + RECORD_SIZE <= image.size(); ++i) {
        if (ByteToDwordLE(&image[i]) != MAGIC) continue;
        const u32 at = static_cast<u32>(i);
        mailbox.runField = at + 4;
        mailbox.commandNumberField = at + 8;
        mailbox.commandBuffer = ByteToDwordLE(&image[i + 12]);
        mailbox.dataBuffer = ByteToDwordLE(&image[i + 16]);
        mailbox.ackField = at + 20;
        return;
    }
}

// Starts from an empty mailbox, so an image without the record can't inherit the addresses of an
// earlier loader.
void PINDREL_IF_SWD::SetPindrelInterface(PindrelInterface* mailbox, const std::vector<u8>& image)
{
    *mailbox = PindrelInterface{};
    SetSwdInterfaceAddress(image, *mailbox);
}

// Returns false before any register is written if the family has no table or the core doesn't
// report a halt.
bool PINDREL_IF_SWD::ResetDevice(AbstractDriver& link, MRLDeviceFamily family)
{
    const DeviceRegisterConfig* config = nullptr;
    GetDeviceRegisterConfig(family, &config);
    if (config == nullptr) return false;
    char answer[512] = {};
    link.Debugger_ClearAllBreakPoint();
    link.JLink_ExecuteCommand("SetResetType = 0", answer, sizeof(answer));
    link.Debugger_Reset(RESET_HALT);
    link.Debugger_Halt();
    if (!link.Debugger_IsHalted()) return false;
    for (int i = 0; i < 4; ++i) UtilityMRL::MemWriteU32(link, config->address[i], config->value[i]);
    UtilityMRL::MemWriteU32(link, config->triggerAddress, 1);
    if (family == MRL_FAMILY_LYX3Q7) Wait_ms(LYX_SETTLE_MS);
    link.Debugger_Reset(RESET_PULSE);
    link.Debugger_Reset(RESET_NORMAL);
    // The write width depends on the family: one byte here, so the neighbouring byte is left
    // alone, and two bytes elsewhere, where 0xC3 goes out as 0x00C3.
    if (family == MRL_FAMILY_LYX3Q7) {
        UtilityMRL::MemWriteU08(link, config->restoreAddress, static_cast<u8>(config->restoreValue));
    } else {
        UtilityMRL::MemWriteU16(link, config->restoreAddress, static_cast<u16>(config->restoreValue));
    }
    return true;
}

// Stops at the first piece that fails, leaving the earlier ones in the target. An image of 20000
// bytes goes as 8192, 8192 and 3616; an empty one succeeds without a write.
bool PINDREL_IF_SWD::WriteBootloader(AbstractDriver& link, const std::vector<u8>& image, u32 address)
{
    for (size_t done = 0; done < image.size(); done += UPLOAD_PIECE) {
        const u32 piece = static_cast<u32>(std::min<size_t>(UPLOAD_PIECE, image.size() - done));
        if (UtilityMRL::MemWrite(link, address + static_cast<u32>(done), piece, &image[done]) != 0) return false;
    }
    return true;
}

bool PINDREL_IF_SWD::UploadBootloader(AbstractDriver& link, MRLDeviceFamily family, const std::vector<u8>& image,
                                      u32 address)
{
    const DeviceRegisterConfig* config = nullptr;
    GetDeviceRegisterConfig(family, &config);
    if (config == nullptr || image.size() > config->maxImage) return false;
    return WriteBootloader(link, image, address);
}

u32 PINDREL_IF_SWD::SetRunSwdField(AbstractDriver& link, PindrelInterface* mailbox, bool run)
{
    return UtilityMRL::MemWriteU32(link, mailbox->runField, run ? 1 : 0);
}

u32 PINDREL_IF_SWD::ContinueBootloader(AbstractDriver& link)
{
    link.Debugger_Step();
    return link.Debugger_Run();
}

// Though the session is const, it refers to the mutable MRL state, so lastCommandNumber is kept
// there. A number of 7 read from the target is written back as 8.
u32 PINDREL_IF_SWD::SendCommandHeader(const MRLSession& session, u32 length, const u8* command)
{
    AbstractDriver& link = *session.core.driver;
    PindrelInterface& mailbox = session.mrl.boot.pindrel;
    u32 result = UtilityMRL::MemWrite(link, mailbox.commandBuffer, length, command);
    // The old answer has to be cleared before the new number is written; afterwards it could wipe
    // out the reply to this command, and left alone it could pass for that reply.
    if (result == 0) result = UtilityMRL::MemWriteU32(link, mailbox.ackField, 0);
    u32 number = 0;
    if (result == 0) result = UtilityMRL::MemReadU32(link, mailbox.commandNumberField, &number);
    if (result != 0) return result;
    mailbox.lastCommandNumber = number + 1;
    return UtilityMRL::MemWriteU32(link, mailbox.commandNumberField, mailbox.lastCommandNumber);
}

// Polls without a pause until the low byte of the word is ACK (0x06) or NAK (0x15); other values
// count as no answer yet. The clock is checked after the read, so even a timeout of 0 gets one
// look. A failed read ends the wait with the link's own code.
u32 PINDREL_IF_SWD::CheckReceivedACK(AbstractDriver& link, const PindrelInterface& mailbox, u32 timeoutMs,
                                     u32 nakResult)
{
    const u64 start = SteadyClockMs();
    for (;;) {
        u32 answer = 0;
        const u32 read = UtilityMRL::MemReadU32(link, mailbox.ackField, &answer);
        if (read != 0) return read;
        if ((answer & 0xFF) == 0x06) return SetResult(0);
        if ((answer & 0xFF) == 0x15) return SetResult(nakResult);
        if (SteadyClockMs() - start > timeoutMs) return SetResult(qvlerr::TIMEOUT);
    }
}

u32 PINDREL_IF_SWD::ReadDataBufferField(const MRLSession& session, u32 length, u8* bytes)
{
    return UtilityMRL::MemRead(*session.core.driver, session.mrl.boot.pindrel.dataBuffer, length, bytes);
}

// The length must fit the loader's data buffer, because the record gives its address but not its
// size.
u32 PINDREL_IF_SWD::WriteDataBufferField(const MRLSession& session, u32 length, const u8* bytes)
{
    return UtilityMRL::MemWrite(*session.core.driver, session.mrl.boot.pindrel.dataBuffer, length, bytes);
}

u32 PINDREL_IF_SWD::ProcessCommand(const MRLSession& session, u32 length, const u8* command, u32 nakResult,
                                   u32 timeoutMs)
{
    const u32 sent = SendCommandHeader(session, length, command);
    if (sent != 0) return sent;
    // The run result isn't used: a loader that doesn't get going shows up as a timeout in the wait
    // below.
    ContinueBootloader(*session.core.driver);
    return CheckReceivedACK(*session.core.driver, session.mrl.boot.pindrel, timeoutMs, nakResult);
}

// The checks go from passive to active: first the record and its run flag are read from the
// target, and a command is sent just when both are there. Otherwise the mailbox writes would land
// in memory that may hold something else.
bool PINDREL_IF_SWD::IsRunningBootloader(const MRLSession& session)
{
    const PindrelInterface& mailbox = session.mrl.boot.pindrel;
    // An image without the record leaves the mailbox empty: nothing to ask.
    if (mailbox.runField < 4) return false;
    u8 head[5] = {};
    if (UtilityMRL::MemRead(*session.core.driver, mailbox.runField - 4, sizeof(head), head) != 0) return false;
    if (ByteToDwordLE(head) != MAGIC || head[4] == 0) return false;
    u8 reply[4] = {};
    return BootMRL_A::Dummy(session, reply) == 0 && std::memcmp(reply, "Live", 4) == 0;
}
