// Opening an emulator: boot firmware and FPGA design brought up to date from
// the carried images, then the switch to the flash-programming firmware.
#include <vector>

#include "api/core/Result.h"
#include "image/HexBuffer.h"
#include "link/Driver_NoxaVeska.h"
#include "link/InternalFile.h"

namespace {

// One byte read from here, for TOOL_VESKA_LITE alone, picks between the two image sets in the
// default case of UpdateInfoFor.
constexpr u32 VARIANT_ADDRESS = 0xFFFE8006;
constexpr u8 VARIANT_ON_BOARD = '2';

// The bounds first and last are both inclusive, and versionAddress must lie between them: the four
// big-endian bytes there in the image are what the emulator's reported firmware version is
// compared with.
struct UpdateInfo {
    const char* bootFirmware;
    const char* monitor;
    const char* fpga;  // null: the emulator has no FPGA design to load
    u32 first;
    u32 last;
    u32 versionAddress;
    u16 fpgaVersion;
};

// The variant counts only in the default case. That case also takes tools it does not know, so
// _UpdateEmulator turns unsupported ones away before asking for a table.
UpdateInfo UpdateInfoFor(u32 tool, u8 variant)
{
    switch (tool) {
    case TOOL_NOXA: return {"BfwDurraQVL.s", "tolvurin.s", "noxa_qvl.sbt", 0x30000, 0x3FFFB, 0x3FF80, 0x0802};
    case TOOL_DURRA: return {"BfwDurraQVL.s", "tolvurin.s", "durra_qvl.sbt", 0x30000, 0x3FFFB, 0x3FF80, 0x0802};
    case TOOL_VESKA:
        return {"BfwVeskaQVL.s", "tolvurin_veska.s", "veska_prg.bit", 0xFFF68000, 0xFFF87FFF, 0xFFF68000, 0x0806};
    default:
        if (variant == VARIANT_ON_BOARD) {
            return {"BfwVeskaOBMQVL.s", "tolvurin_veskaobm.s", nullptr, 0xFFF88000, 0xFFF9FFFF, 0xFFF88000, 0};
        }
        return {"BfwVeskaLQVL.s", "tolvurin_veskalite.s", nullptr, 0xFFF88000, 0xFFF9FFFF, 0xFFF88000, 0};
    }
}

u32 Get16(const u8* p)
{
    return (u32{p[0]} << 8) | p[1];
}

u32 Get32(const u8* p)
{
    // Widening comes before the shift: a promoted byte of 0x80 or more, moved up by 24, would not
    // fit a signed int.
    return (u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | p[3];
}

u32 Failed(u32 outer, u32 inner)
{
    return qvl_exception(inner, std::string()).SetResultWithInner(outer);
}

}  // namespace

// On success the data pointer points into the file buffer, so it lasts no longer than that buffer;
// on failure neither output is written.
bool SplitFpgaHdrData(const u8* file, u32 size, const u8** data, u32* length)
{
    // A 64-bit position keeps the bounds checks below from wrapping, even for a data length near
    // 0xFFFFFFFF.
    u64 at = 0;
    while (at < 64 && at < size && file[at] != 'a') ++at;
    if (at >= 64 || at >= size) return false;
    for (const char key : {'a', 'b', 'c', 'd'}) {
        if (at + 3 > size || file[at] != static_cast<u8>(key)) return false;
        // A field is its key, a two-byte big-endian length and that many bytes: an 'a' at 13 with
        // length 9 puts the 'b' at 13 + 3 + 9 = 25.
        at += 3 + u64{Get16(file + at + 1)};
    }
    // The last field differs from the others in having a four-byte length, hence 5 bytes ahead of
    // the data.
    if (at + 5 > size || file[at] != 'e') return false;
    const u32 dataLength = Get32(file + at + 1);
    if (dataLength % 4 != 0 || at + 5 + dataLength > size) return false;
    *data = file + at + 5;
    *length = dataLength;
    return true;
}

// The update has to finish before Trans(2) switches the emulator to flash programming. Failure at
// either step closes the link.
u32 Driver_NoxaVeska::_InitializeFirmware(bool force)
{
    interface_->SetUSBT(0x10000);
    interface_->Trans(0);
    SetTimeout(0);

    const u32 update = _UpdateEmulator(force);
    if (update != 0) {
        // Keeps Close from replacing the recorded cause of the update failure. The branch below
        // needs no such guard, as it records its result after closing.
        ResultRecordingOff quiet;
        Close(0);
        return update;
    }
    if (interface_->Trans(2) != 0) {
        Close(0);
        return SetResult(qvlerr::TOOL_INITIALIZE, "BFW_MODE_PRG");
    }
    return _InitializeEmulatorMode();
}

u32 Driver_NoxaVeska::_UpdateEmulator(bool force)
{
    EINFData info;
    u32 result = interface_->GetEINF(&info);
    if (result != 0) return result;
    u8 variant = 0;
    if (tool_ == TOOL_VESKA_LITE) {
        result = interface_->CPU_R(1, VARIANT_ADDRESS, &variant);
        if (result != 0) return result;
    }
    if ((tool_ == TOOL_VESKA && info.revision < 2) || !IsEmulatorTool(tool_)) {
        return SetResult(qvlerr::TOOL_NOT_SUPPORTED);
    }
    // Taken before the update, so it keeps the version found at opening even when a new firmware
    // is written.
    versionAtOpen_ = info.firmwareVersion;

    result = _UpdateBootFirmware(info, force, variant);
    if (result != 0) return result;
    // These emulators have a null design name in the table, so the FPGA stage must not be reached.
    if (tool_ == TOOL_VESKA_LITE) return SetResult(0);
    return _UpdateFpga(info, force);
}

u32 Driver_NoxaVeska::_UpdateBootFirmware(const EINFData& info, bool force, u8 variant)
{
    const UpdateInfo table = UpdateInfoFor(tool_, variant);
    u32 size = 0;
    const u8* bytes = GetInternalFile(table.bootFirmware, &size);
    if (bytes == nullptr) return Failed(qvlerr::TOOL_FIRMWARE_UPDATE, qvlerr::FATAL);
    HexBuffer image;
    u32 result = image.LoadFileFromMemory(bytes, size, 0);
    if (result != 0) return Failed(qvlerr::TOOL_FIRMWARE_UPDATE, result);

    u8 versionBytes[4];
    image.GetData(table.versionAddress, 4, versionBytes, 0);
    // A current firmware is kept; the FPGA stage still runs.
    if (!force && Get32(versionBytes) == info.firmwareVersion) return SetResult(0);

    result = interface_->MONPPRG_Open(table.monitor);
    if (result != 0) return Failed(qvlerr::TOOL_FIRMWARE_UPDATE, result);
    // Both ends count: 0x30000 to 0x3FFFB gives 0xFFFC bytes.
    const u32 length = table.last - table.first + 1;
    std::vector<u8> buffer(length, 0);
    image.GetData(table.first, length, buffer.data(), 0);
    result = interface_->MONPPRG_Send(table.first, length, buffer.data());
    if (result == 0) result = interface_->MONPPRG_Close();
    // The buffer is reused for the read-back, so the comparison below sets the emulator's own
    // contents against the image and not the bytes just sent.
    if (result == 0) result = interface_->CPU_R(length, table.first, buffer.data());
    if (result != 0) return Failed(qvlerr::TOOL_FIRMWARE_UPDATE, result);

    u32 difference = 0;
    if (!image.Compare(buffer.data(), table.first, length, difference)) {
        return Failed(qvlerr::TOOL_FIRMWARE_UPDATE, qvlerr::DATA_MISMATCH);
    }
    return SetResult(0);
}

u32 Driver_NoxaVeska::_UpdateFpga(const EINFData& info, bool force)
{
    const UpdateInfo table = UpdateInfoFor(tool_, 0);
    // A matching version alone is not enough: the design must also be reported as configured, or
    // it is loaded again.
    if (!force && info.fpgaConfigured && info.fpgaVersion == table.fpgaVersion) return SetResult(0);
    u32 size = 0;
    const u8* file = GetInternalFile(table.fpga, &size);
    if (file == nullptr) return Failed(qvlerr::TOOL_INITIALIZE, qvlerr::FATAL);
    const u8* data = nullptr;
    u32 length = 0;
    if (!SplitFpgaHdrData(file, size, &data, &length)) return Failed(qvlerr::TOOL_INITIALIZE, qvlerr::FILE_CORRUPTED);
    const u32 result = interface_->DCNF(length, data);
    if (result != 0) return Failed(qvlerr::TOOL_INITIALIZE, result);
    return SetResult(0);
}

u32 Driver_NoxaVeska::_InitializeEmulatorMode()
{
    SetResult(0);
    // Other protocols succeed here without a mode being sent.
    if (protocol_ == PROTOCOL_PYK || protocol_ == PROTOCOL_PYKLP || protocol_ == PROTOCOL_PYK_ALTERNATE ||
        protocol_ == PROTOCOL_PYK_COMMON) {
        if (interface_->SetMode(4, 1) != 0) {
            Close(0);
            return SetResult(qvlerr::TOOL_INITIALIZE, "MODE_RESET_DRIVE");
        }
    }
    return SetResult(0);
}
