/*
 * Drives an emulator through BFWCommand and turns each outcome, a success flag plus a 16-bit
 * status, into one result code with SetBFWResult. The value of tool_ selects command variants,
 * accepted voltages and transfer sizes. Long memory and monitor transfers are cut into pieces and
 * stop at the first failure. Monitor programming runs as MONPPRG_Open, MONPPRG_Send and
 * MONPPRG_Close, with checksum_ carried between them for TOOL_NOXA and TOOL_DURRA.
 */
#include "link/QMXInterface.h"

#include <algorithm>
#include <vector>

#include "api/core/AddressRange.h"
#include "api/core/Result.h"
#include "image/HexBuffer.h"
#include "link/AbstractDriver.h"
#include "link/InternalFile.h"

namespace {

constexpr u32 CPU_READ_PIECE = 2048;
constexpr u32 CPU_WRITE_PIECE_VESKA = 4096;
constexpr u32 CPU_WRITE_PIECE_NOXA = 2048;
constexpr u32 MONITOR_PIECE = 8192;
// The four trailer bytes fill 0x3FFFC to 0x3FFFF.
constexpr u32 NOXA_TRAILER_ADDRESS = 0x3FFFC;

// Default codes for SetBFWResult, chosen by the kind of command: setup, data exchange or monitor
// programming.
constexpr u32 INIT = qvlerr::TOOL_INITIALIZE;
constexpr u32 TRAFFIC = qvlerr::TOOL_COMMUNICATION;
constexpr u32 UPDATE = qvlerr::TOOL_FIRMWARE_UPDATE;

u32 EmulatorId(u32 tool)
{
    switch (tool) {
    case TOOL_NOXA: return 0x4E5841FF;
    case TOOL_DURRA: return 0x445241FF;
    case TOOL_VESKA: return 0x564BFFFF;
    // Serves TOOL_VESKA_LITE; MONPPRG_Open refuses values outside its tool range before it asks
    // for an id.
    default: return 0x564B4CFF;
    }
}

// Runs one command; its status is read only after the exchange.
template <class Command>
u32 Run(u32 defaultCode, Command&& command)
{
    u16 status = 0;
    // Kept as a statement of its own: C++ does not fix the order in which arguments are evaluated,
    // so a call nested in SetBFWResult could have its status read too early.
    const bool accepted = command(&status);
    return SetBFWResult(accepted, status, defaultCode);
}

}  // namespace

QMXInterface::QMXInterface(AbstractUsb& transport, u32 tool)
    : tool_(tool), command_(std::make_unique<BFWCommand>(transport))
{
}

bool QMXInterface::IsNoxaDurra() const
{
    return tool_ == TOOL_NOXA || tool_ == TOOL_DURRA;
}

u32 QMXInterface::GetEINF(EINFData* data)
{
    u16 status = 0;
    const bool ok = IsNoxaDurra() ? command_->GetEINF_Noxa(data, &status) : command_->GetEINF_Veska(data, &status);
    return SetBFWResult(ok, status, INIT);
}

u32 QMXInterface::DCNF(u32 length, const u8* bytes)
{
    u16 status = 0;
    bool ok = command_->DCNF_Init(&status);
    // The data goes out only after the first step was accepted with status 0. Otherwise the first
    // step's outcome is what gets reported.
    if (ok && status == 0) ok = command_->DCNF_Data(length, bytes, &status);
    return SetBFWResult(ok, status, INIT);
}

u32 QMXInterface::SetUSBT(u32 value)
{
    // The lambda captures by reference, which holds because Run calls it before returning. The
    // wrappers below rely on the same.
    return Run(INIT, [&](u16* status) { return command_->SetUSBT(value, status); });
}

u32 QMXInterface::GetUSBT(u32* value)
{
    return Run(INIT, [&](u16* status) { return command_->GetUSBT(value, status); });
}

u32 QMXInterface::GetUSBS(u16* value)
{
    return Run(INIT, [&](u16* status) { return command_->GetUSBS(value, status); });
}

// TOOL_VESKA takes 0 or any value from 165 to 550: 164 is refused, 165 is sent on. The other tools
// know only fixed values and ignore powerFlag.
u32 QMXInterface::SetPower(u16 voltage, u8 powerFlag)
{
    if (tool_ == TOOL_VESKA) {
        if (voltage != 0 && (voltage < 165 || voltage > 550)) return SetResult(qvlerr::VOLTAGE_NOT_SUPPORTED);
        return Run(INIT, [&](u16* status) {
            return command_->EXTPWR2(voltage != 0 ? 1 : 0, voltage, powerFlag, status);
        });
    }
    switch (voltage) {
    case 0:
        // TOOL_DURRA gets no power command at all: 0 succeeds without any exchange, and every
        // other value is refused.
        if (tool_ == TOOL_DURRA) return SetResult(0);
        return Run(INIT, [&](u16* status) { return command_->EXTPWR(0, 0, status); });
    case 330:
        if (tool_ == TOOL_DURRA) return SetResult(qvlerr::VOLTAGE_NOT_SUPPORTED);
        return Run(INIT, [&](u16* status) { return command_->EXTPWR(1, 1, status); });
    case 500:
        // TOOL_VESKA_LITE accepts 0 and 330 but not 500, which leaves 500 to TOOL_NOXA in this
        // switch.
        if (tool_ == TOOL_DURRA || tool_ == TOOL_VESKA_LITE) return SetResult(qvlerr::VOLTAGE_NOT_SUPPORTED);
        return Run(INIT, [&](u16* status) { return command_->EXTPWR(1, 2, status); });
    default: return SetResult(qvlerr::VOLTAGE_NOT_SUPPORTED);
    }
}

// Writes the named monitor image to the emulator with CPU_W, then starts it with two init
// commands. Any failure ends the sequence at once, so the init commands run only after the whole
// image was written.
u32 QMXInterface::MONPPRG_Open(const std::string& monitorName)
{
    u16 status = 0;
    if (IsNoxaDurra()) {
        NoxaDurra_SumData sum;
        const bool ok = command_->GetChksum_Noxa(&sum, &status);
        if (!ok || status != 0) return SetBFWResult(ok, status, UPDATE);
        // The running sum starts from the emulator's seed, not from 0. MONPPRG_Send adds to it and
        // MONPPRG_Close balances it.
        checksum_ = sum.seed;
    }
    if (tool_ < TOOL_NOXA || tool_ > TOOL_VESKA_LITE) return SetResult(qvlerr::FATAL);

    u32 size = 0;
    const u8* bytes = GetInternalFile(monitorName, &size);
    if (bytes == nullptr) return SetResult(qvlerr::FATAL);
    HexBuffer monitor;
    u32 result = monitor.LoadFileFromMemory(bytes, size, 0);
    if (result != 0) return result;

    // For TOOL_VESKA_LITE the unit equals the piece size CPU_W uses for that tool.
    const u32 unit = tool_ == TOOL_VESKA_LITE ? 4096 : 4;
    const AddressRange ranges = monitor.GetAlignedDataRange(0, 0xFFFFFFFF, unit);
    std::vector<u8> block;
    for (const Address& range : ranges.GetList()) {
        // Range ends are inclusive: 0x1000 to 0x1FFF is 4096 bytes. A range over the whole address
        // space would be 0x100000000 bytes, hence the 64-bit sum and the check below.
        const u64 length = u64{range.end} - range.start + 1;
        if (length > 0xFFFFFFFFu) return SetResult(qvlerr::INVALID_SIZE);
        block.resize(length);
        result = monitor.GetData(range.start, static_cast<u32>(length), block.data(), 0);
        if (result != 0) return result;
        result = CPU_W(static_cast<u32>(length), range.start, block.data());
        if (result != 0) return result;
    }

    bool ok = command_->MONPPRG_Init1(EmulatorId(tool_), &status);
    if (ok && status == 0) ok = command_->MONPPRG_Init2(&status);
    return SetBFWResult(ok, status, UPDATE);
}

// Example: 20000 bytes go out as pieces of 8192, 8192 and 3616.
u32 QMXInterface::MONPPRG_Send(u32 address, u32 length, const u8* bytes)
{
    for (u32 done = 0; done < length;) {
        const u32 piece = std::min(length - done, MONITOR_PIECE);
        u16 status = 0;
        const bool ok = command_->MONPPRG_Send(address + done, piece, bytes + done, &status);
        if (!ok || status != 0) return SetBFWResult(ok, status, UPDATE);
        done += piece;
    }
    if (IsNoxaDurra()) {
        // Runs only once all pieces were accepted, so a failed call leaves checksum_ as it was.
        // The cast keeps the sum modulo 256.
        for (u32 i = 0; i < length; ++i) checksum_ = static_cast<u8>(checksum_ + bytes[i]);
    }
    return SetResult(0);
}

u32 QMXInterface::MONPPRG_Close()
{
    if (IsNoxaDurra()) {
        // The trailer makes the 8-bit sum of the seed, the data and the trailer 0.
        const u8 x = static_cast<u8>(3 - checksum_);
        checksum_ = x;
        // Three 0xFF bytes count as -3 modulo 256, which is why x is 3 minus the sum. Example: for
        // a sum of 0x10, x is 0xF3, and 0x10 + 0xFD + 0xF3 = 0x200, whose low byte is 0.
        const u8 trailer[4] = {0xFF, 0xFF, 0xFF, x};
        MONPPRG_Send(NOXA_TRAILER_ADDRESS, sizeof(trailer), trailer);
    }
    u16 status = 0;
    const bool ok = command_->MONPPRG_Close(&status);
    // After a clean close these tools are asked for their own verdict on the sum. A non-zero
    // failed field gives the update error whatever the status says.
    if (IsNoxaDurra() && ok && status == 0) {
        NoxaDurra_SumData sum;
        const bool read = command_->GetChksum_Noxa(&sum, &status);
        if (read && sum.failed != 0) return SetResult(UPDATE);
        return SetBFWResult(read, status, UPDATE);
    }
    return SetBFWResult(ok, status, UPDATE);
}

u32 QMXInterface::Trans(u8 level)
{
    return Run(INIT, [&](u16* status) { return command_->Trans(level, status); });
}

// A length of 0 succeeds without a command. After a failure, the pieces already read stay in the
// buffer.
u32 QMXInterface::CPU_R(u32 length, u32 address, u8* buffer)
{
    for (u32 done = 0; done < length;) {
        const u32 piece = std::min(length - done, CPU_READ_PIECE);
        u16 status = 0;
        const bool ok = command_->CPU_R(0, piece, address + done, buffer + done, &status);
        if (!ok || status != 0) return SetBFWResult(ok, status, TRAFFIC);
        done += piece;
    }
    return SetResult(0);
}

// Example: 5000 bytes go out as 2048, 2048 and 904 for TOOL_NOXA and TOOL_DURRA, and as 4096 and
// 904 otherwise. A failure leaves the earlier pieces written.
u32 QMXInterface::CPU_W(u32 length, u32 address, const u8* bytes)
{
    const u32 most = IsNoxaDurra() ? CPU_WRITE_PIECE_NOXA : CPU_WRITE_PIECE_VESKA;
    for (u32 done = 0; done < length;) {
        const u32 piece = std::min(length - done, most);
        u16 status = 0;
        const bool ok = command_->CPU_W(0, piece, address + done, bytes + done, &status);
        if (!ok || status != 0) return SetBFWResult(ok, status, TRAFFIC);
        done += piece;
    }
    return SetResult(0);
}

u32 QMXInterface::SetInterface(u16 code)
{
    return Run(INIT, [&](u16* status) { return command_->SetInterface(code, status); });
}

u32 QMXInterface::SetBaudrateCnt(u32 divisor)
{
    return Run(INIT, [&](u16* status) { return command_->SetBaudrateCnt(divisor, status); });
}

u32 QMXInterface::SetReset(u8 drive, u8 level)
{
    return Run(INIT, [&](u16* status) { return command_->SetReset(drive, level, status); });
}

u32 QMXInterface::SetPort(u16 mask, u16 drive, u16 level)
{
    return Run(INIT, [&](u16* status) { return command_->SetPort(mask, drive, level, status); });
}

u32 QMXInterface::GetPort(u16* first, u16* drive, u16* level, u16* input)
{
    return Run(INIT, [&](u16* status) { return command_->GetPort(first, drive, level, input, status); });
}

u32 QMXInterface::ExConfig(u8 count, const u16* words)
{
    return Run(INIT, [&](u16* status) { return command_->ExConfig(count, words, status); });
}

u32 QMXInterface::SetMode(u32 kind, u32 value)
{
    return Run(INIT, [&](u16* status) { return command_->SetMode(kind, value, status); });
}

// One command per call with no splitting; the 16-bit lengths limit each direction to 65535 bytes.
u32 QMXInterface::SendRecv(const u8* send, u16 sendLength, u8* recv, u16 recvLength)
{
    return Run(TRAFFIC, [&](u16* status) { return command_->SendRecv(send, sendLength, recv, recvLength, status); });
}

u32 QMXInterface::SendRecvBurst(const u8* send, u32 sendLength, u8* recv, u16 replyLength, u16 unit,
                                const u8* expected, bool* stopped)
{
    // Refused before any exchange for other tools, and *stopped is then left untouched.
    if (tool_ != TOOL_VESKA) return SetResult(qvlerr::INVALID_STATE);
    u16 status = 0;
    const bool ok = command_->SendRecvBurst(send, sendLength, recv, replyLength, unit, expected, stopped, &status);
    return SetBFWResult(ok, status, TRAFFIC);
}

u32 QMXInterface::SetTimeout(u32 milliseconds)
{
    return Run(INIT, [&](u16* status) { return command_->SetTimeout(milliseconds, status); });
}

u32 QMXInterface::GetTimeout(u32* milliseconds)
{
    return Run(INIT, [&](u16* status) { return command_->GetTimeout(milliseconds, status); });
}

// Both waits travel in one command, so a caller that changes one must pass the current value of
// the other as well.
u32 QMXInterface::SetIntervalTime(u32 dataWait, u32 frameWait)
{
    return Run(INIT, [&](u16* status) { return command_->SetIntervalTime(dataWait, frameWait, status); });
}

u32 QMXInterface::JTAGtoSWD(bool toSwd)
{
    return Run(TRAFFIC, [&](u16* status) { return command_->JTAGtoSWD(toSwd, status); });
}

u32 QMXInterface::WriteApDp(u8 reg, bool accessPort, u32 value)
{
    return Run(TRAFFIC, [&](u16* status) { return command_->WriteApDp(reg, accessPort, value, status); });
}

u32 QMXInterface::ReadApDp(u8 reg, bool accessPort, u32* value)
{
    return Run(TRAFFIC, [&](u16* status) { return command_->ReadApDp(reg, accessPort, value, status); });
}

// Unlike CPU_W, this sends the whole count in a single command, so any splitting is up to the
// caller. ReadMemory works the same way.
u32 QMXInterface::WriteMemory(u32 address, u8 unit, u32 count, const u8* bytes)
{
    return Run(TRAFFIC, [&](u16* status) { return command_->WriteMemory(address, unit, count, bytes, status); });
}

u32 QMXInterface::ReadMemory(u32 address, u8 unit, u32 count, u8* buffer)
{
    return Run(TRAFFIC, [&](u16* status) { return command_->ReadMemory(address, unit, count, buffer, status); });
}
