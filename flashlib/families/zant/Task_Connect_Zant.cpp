/*
 * Takes a device from first contact to a configured session: ID check, signature, area table and
 * SVR parameters in one task, then separate tasks for the clocks, the rate and the boot command.
 * The connect task fills the session's DeviceInfo, or compares the device with it when a
 * description is already loaded. The rate task later reads the ID codes kept in that same object.
 * A nonzero result ends a task at the step that produced it.
 */
#include "families/zant/Task_Connect_Zant.h"

#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/Utility.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "families/zant/ZantIdCheck.h"
#include "families/zant/ZantPlan.h"
#include "image/HexBuffer.h"
#include "link/TemporaryTimeout.h"

namespace {

constexpr u32 CONNECT_TIMEOUT_MS = 90000;
constexpr u32 MAX_AREAS = 64;
// Clears the low 12 bits, so a configuration area starting at 0x2100 gives the base 0x2000 and a
// main block at 0x23E0.
constexpr u32 SVR_BASE_MASK = ~u32{0xFFF};
constexpr u32 SVR_MAIN_OFFSET = 0x3E0, SVR_MAIN_LENGTH = 32;
constexpr u32 SVR_EXTRA_OFFSETS[] = {0x404, 0x410};
constexpr u32 SVR_EXTRA_LENGTH = 4;

bool ConfigSet(const FlashSession& session, u32 byte)
{
    return session.settings->config[byte] != 0;
}

}  // namespace

const std::vector<u8>& ZantDefaultSvrBlock(u8 deviceCode)
{
    // The fixed blocks sent when the caller asks for the default parameters:
    // zero words, the last word (group 3) or three words (group 4) all ones.
    static const std::vector<u8> group3 = [] {
        std::vector<u8> b(32, 0x00);
        for (u32 i = 28; i < 32; ++i) b[i] = 0xFF;
        return b;
    }();
    static const std::vector<u8> group4 = [] {
        std::vector<u8> b(40, 0x00);
        for (u32 i = 28; i < 40; ++i) b[i] = 0xFF;
        return b;
    }();
    // _SetSvr asks only for codes 3 and 4. The reference stays valid after the call because both
    // blocks are function statics.
    return deviceCode == 4 ? group4 : group3;
}

u32 Task_Connect_Zant::_Authenticate(const FlashSession& session)
{
    // The timeout object is local, so it exists for the whole ID check and is gone before the
    // signature is read.
    TemporaryTimeout timeout(session.driver);
    const u32 result = timeout.Set(CONNECT_TIMEOUT_MS);
    if (result != 0) return result;
    return ZantCheckId(session, DeviceInfo::CONNECT_KIND_ID_CODE, 0);
}

u32 Task_Connect_Zant::RunSetup(const FlashSession& session)
{
    DeviceInfo& device = *session.device;
    AbstractDriver* link = session.driver;
    u32 result = _Authenticate(session);
    if (result != 0) return result;

    ZantSignature signature{};
    result = BootZant::GetSignature(link, &signature);
    if (result != 0) return result;
    // The device supplies this count, and it sizes the record list and becomes a one-byte index
    // below, so it is bounded to 1 to 64 first.
    if (signature.areaCount < 1 || signature.areaCount > MAX_AREAS) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);

    const std::vector<u8> code = {signature.deviceTypeCode};
    const bool checkOff = ConfigSet(session, CONFIG_DEVICE_CHECK_OFF);
    // A loaded description must name the same device code. With the check off, the loaded code is
    // kept on a mismatch and also selects the protocol below.
    if (!checkOff && device.IsLoadCompleted() && device.deviceCode != code) {
        return SetResult(qvlerr::DEVICE_MISMATCH);
    }
    if (!device.IsLoadCompleted()) device.deviceCode = code;
    const u32 protocol = device.deviceCode.empty() ? 0 : family_.protocolCode(device.deviceCode[0]);
    if (protocol == 0) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    device.protocolCode = protocol;

    // Limits and version text come from the connected device even when a description was loaded,
    // and replace what it held.
    device.oscFrequency = {signature.inputMin, signature.inputMax};
    device.cpuFrequency = {signature.cpuMin, signature.cpuMax};
    device.sciFrequency.maximum = signature.peripheralMax;
    device.bootCodeText = string_Format("%02X", signature.deviceTypeCode);
    device.bootFirmwareVersion =
        string_Format("V%d.%d.%d", signature.version[0], signature.version[1], signature.version[2]);

    result = SetResult(0);
    // With the check off no area records are read, so the memory map and the product name stay as
    // they were.
    if (!checkOff) {
        std::vector<ZantAreaInfo> records(signature.areaCount);
        for (u32 i = 0; i < records.size(); ++i) {
            result = BootZant::GetAreaInfo(link, static_cast<u8>(i), &records[i]);
            if (result != 0) return result;
        }
        result = _SetAreaInfoToDeviceInfo(session, records);
    }
    // This comes last because the image mode looks up the configuration area in the memory map,
    // which the step above may just have filled.
    if (result == 0 && family_.hasSvr && !ConfigSet(session, CONFIG_KEEP_COMM)) result = _SetSvr(session);
    return result;
}

// The whole area list is built before the map is touched, so a refused table leaves the map
// unchanged. A device without a loaded description takes over the list; a loaded one is only
// compared with it.
u32 Task_Connect_Zant::_SetAreaInfoToDeviceInfo(const FlashSession& session,
                                                const std::vector<ZantAreaInfo>& records)
{
    DeviceInfo& device = *session.device;
    device.productName = family_.productName;
    std::vector<tag_QVL_MemoryAreaInfo> areas;
    const u32 result = BuildZantAreas(family_, records, device.protocolCode, &areas);
    if (result != 0) return result;
    if (!device.IsLoadCompleted()) {
        device.memory.Clear();
        for (const tag_QVL_MemoryAreaInfo& area : areas) device.memory.AddArea(area);
        return SetResult(0);
    }
    // The count is compared as well, since the loop below would not notice an area that only the
    // loaded map has.
    if (areas.size() != device.memory.GetAreas().size()) return SetResult(qvlerr::DEVICE_MISMATCH);
    for (const tag_QVL_MemoryAreaInfo& area : areas) {
        if (!device.memory.CompareArea(area)) return SetResult(qvlerr::DEVICE_MISMATCH);
    }
    return SetResult(0);
}

// Collects the parameter block for the chosen mode, sends it if there is one, then enables SVR.
// Mode None leaves the block empty and goes straight to the enable command.
u32 Task_Connect_Zant::_SetSvr(const FlashSession& session)
{
    SetResult(0);
    const DeviceInfo& device = *session.device;
    // Passing this test means the code is exactly one byte, 3 or 4, so reading element 0 below is
    // in bounds.
    if (!IsZantW7KX(device.deviceCode)) return 0;
    const u8 code = device.deviceCode[0];
    AbstractDriver* link = session.driver;

    std::vector<u8> block;
    if (svrMode_ == ZantSvrMode::FromImage) {
        const AddressRange config = device.memory.GetAreaAddress(AREA_CONFIG, MemoryInfo::Any);
        if (image_ == nullptr || config.IsEmpty()) return SetResult(qvlerr::NO_SVR_PARAMETERS);
        const u64 base = config.GetList().front().start & SVR_BASE_MASK;
        struct Piece {
            u32 offset, length;
        };
        // Code 3 needs this one piece of 32 bytes; code 4 adds two of 4 bytes, giving 32 + 4 + 4 =
        // 40, the same sizes as the default blocks.
        std::vector<Piece> pieces = {{SVR_MAIN_OFFSET, SVR_MAIN_LENGTH}};
        if (code == 4) {
            for (u32 offset : SVR_EXTRA_OFFSETS) pieces.push_back({offset, SVR_EXTRA_LENGTH});
        }
        for (const Piece& piece : pieces) {
            const u64 at = base + piece.offset;
            std::vector<u8> bytes(piece.length);
            // The last address is tested in 64 bits before the cast could cut it. A failing piece
            // returns here, before any parameter has been sent.
            if (at + piece.length - 1 > 0xFFFFFFFFu ||
                image_->GetData(static_cast<u32>(at), piece.length, bytes.data(), HEX_FLAG_DATA_REQUIRED) != 0) {
                return SetResult(qvlerr::NO_SVR_PARAMETERS);
            }
            block.insert(block.end(), bytes.begin(), bytes.end());
        }
        // Image data is swapped in groups of four bytes. The default blocks need no swap, as their
        // words are all zeros or all ones and read the same in either order.
        SwapEndian4(block.data(), static_cast<u32>(block.size()));
    } else if (svrMode_ == ZantSvrMode::Default) {
        block = ZantDefaultSvrBlock(code);
    }
    if (!block.empty()) {
        const u32 result = BootZant::SVRSetParam(family_, link, block.data(), static_cast<u32>(block.size()));
        if (result != 0) return result;
    }
    return BootZant::SVREnable(family_, link);
}

u32 Task_SetupClock_Zant::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_SETUP, 0, false);
    FreqSetInfo answer{};
    const u32 result = BootZant::SetFrequency(session.driver, input_, cpu_, &answer);
    // The session's clocks change only after the command succeeded, and not until a 50 ms pause
    // has passed; End gets the result in both cases.
    if (result == 0) {
        Wait_ms(50);
        session.device->systemClock = answer.cpuClock;
        session.device->peripheralClock = answer.peripheralClock;
    }
    session.events->End(result);
    return result;
}

// A kind must be in the family's list as well as in the table. Kind 14 gives 0x20 for ZANT_GEN2,
// but false for ZANT_DROV, whose list lacks it; idKind is then left unwritten.
bool Task_SetupBaudrate_Zant::_GetIDInfo(const ZantFamily& family, u32 kind, u8* idKind)
{
    static constexpr struct {
        u32 kind;
        u8 idKind;
    } KINDS[] = {{10, 1}, {12, 2}, {13, 3}, {20, 0x10}, {21, 0x11}, {22, 0x12}, {14, 0x20}};
    bool checked = false;
    for (u32 k : family.rateIdKinds) checked = checked || k == kind;
    for (const auto& entry : KINDS) {
        if (checked && entry.kind == kind) {
            *idKind = entry.idKind;
            return true;
        }
    }
    return false;
}

u32 Task_SetupBaudrate_Zant::RunSetup(const FlashSession& session)
{
    SetResult(0);
    AbstractDriver* link = session.driver;
    const u32 interface = link->GetInterfaceType();
    u32 result = 0;
    if (!ConfigSet(session, CONFIG_KEEP_COMM)) {
        // On the serial interfaces the device is told the new rate while both ends still use the
        // old one. Only then does the link switch, and the inquiry shows whether the two can talk
        // at the new rate.
        if (interface == INTERFACE_SERIAL_ECHO || interface == INTERFACE_SERIAL) {
            result = BootZant::SetBaudrate(link, rate_);
            if (result != 0) return result;
        }
        Wait_ms(10);
        result = link->SetBaudrate(rate_);
        if (result == 0) result = BootZant::Inquiry(link);
        if (result != 0) return result;
    }
    for (u32 kind : family_.rateIdKinds) {
        u8 idKind = 0;
        const std::vector<u8>* stored = session.device->GetConnectData(kind);
        // A kind with no stored code, or one of another length, is skipped and does not fail the
        // set-up. These checks run even when the rate was left alone.
        if (!_GetIDInfo(family_, kind, &idKind) || stored == nullptr || stored->size() != BootZant::ID_LENGTH) {
            continue;
        }
        result = ZantCheckId(session, kind, idKind);
        if (result != 0) return result;
    }
    return SetResult(0);
}

u32 Task_BootCommand_Zant::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_SETUP, 0, false);
    const u32 result =
        command_ == 0x1B ? BootZant::SWASRecover(session.driver) : SetResult(qvlerr::NOT_SUPPORTED);
    session.events->End(result);
    return result;
}
