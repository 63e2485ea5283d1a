/*
 * Runs a programming session from opening the link to closing it, and answers questions about the
 * device in between. Open builds the link, its wrapper, the session record and the protocol engine
 * in that order, since each needs the one before; Connect and the clock set-up then go through the
 * engine. Release drops these again, while the callbacks and the device description live as long
 * as the object. Two configuration bytes, open and connected, decide what Close still has to undo.
 * The image copy and the area checks work from the device description and need no open link.
 */
#include "api/Flash.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "api/AbstractProt.h"
#include "api/core/ApiConstants.h"
#include "api/core/SpanLoop.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "image/File.h"
#include "image/HexBuffer.h"
#include "link/AbstractDriver.h"
#include "link/Driver_Wrapper.h"

namespace {

// Device-information kinds the engine answers.
bool IsEngineDeviceInfoKind(u32 kind)
{
    return (kind >= 3 && kind <= 8) || (kind >= 10 && kind <= 20) || (kind >= 30 && kind <= 32) || kind == 50 ||
           kind == 200 || kind == 902;
}

// Links on interface 1 echo every byte for these protocols.
bool IsLoopbackProtocol(u32 protocol)
{
    return protocol == PROTOCOL_PYK || protocol == PROTOCOL_PYKLP || protocol == PROTOCOL_PYK_ALTERNATE ||
           protocol == PROTOCOL_PYK_COMMON;
}

constexpr u32 DEVICE_INFO_AREA_COUNT = 1;
constexpr u32 DEVICE_INFO_CLOCK_SETTABLE = 900;
constexpr u32 DEVICE_INFO_EXTERNAL_FLASH_SIZE = 911;

// Bytes copied at a time between images.
constexpr u32 COPY_CHUNK = 0x10000;

// Packs a ratio with its first number in the high byte: 3 and 2 give 0x0302.
u16 RatioWord(const Ratio& r)
{
    return static_cast<u16>(r.first << 8 | r.second);
}

}  // namespace

Flash::Flash() : events_(std::make_unique<EventControl>()), device_(std::make_unique<DeviceInfo>())
{
    settings_.executableDirectory = GetCurrentExecutableDirectory();
}

Flash::~Flash()
{
    {
        // Destruction must not overwrite the last result, which the caller may still ask for.
        ResultRecordingOff quiet;
        Close(0);
    }
}

u32 Flash::Open(u32 protocol, u32 tool, const char* port, u32 interfaceType, u32 flags)
{
    SetResult(qvlerr::FATAL);
    if (IsOpen()) return SetResult(qvlerr::INVALID_STATE);

    settings_.config[CONFIG_SKIP_SETUP] = (flags & OPEN_FLAG_NOTHING) != 0;
    settings_.config[CONFIG_KEEP_COMM] = (flags & OPEN_FLAG_KEEP_COMM) != 0;
    events_->SetMessageSwitch((flags & OPEN_FLAG_MESSAGES) != 0);

    u32 openFlags = flags;
    AbstractDriver* link = nullptr;
    if (tool == TOOL_JLINK && interfaceType == INTERFACE_SWD && protocol == PROTOCOL_MRL) {
        link = AbstractDriver::CreateDriver(TOOL_JLINK, PROTOCOL_MRL, events_.get());
        openFlags |= LINK_OPEN_JLINK_KEEP_RESET;
    } else {
        link = AbstractDriver::CreateDriver(tool, protocol, events_.get());
    }
    if (link == nullptr) {
        Release();
        return SetResult(qvlerr::TOOL_CONFIG_NOT_SUPPORTED);
    }
    // Holds the link while the wrapper is allocated, so a throw there frees it; once the wrapper
    // owns the link, this pointer must let go or it would be deleted twice.
    std::unique_ptr<AbstractDriver> owned(link);
    driver_ = std::make_unique<Driver_Wrapper>(link, events_.get());
    owned.release();
    driver_->SetLoopback(interfaceType == INTERFACE_SERIAL_ECHO && IsLoopbackProtocol(protocol));

    // The record carries the wrapper, not the bare link, so what engines send passes through it.
    // It must exist before CreateProt, which receives a reference to it.
    session_.reset(new FlashSession{events_.get(), driver_.get(), device_.get(), &settings_});
    engine_.reset(AbstractProt::CreateProt(protocol, *session_));
    if (engine_ == nullptr) {
        Release();
        return SetResult(qvlerr::TOOL_CONFIG_NOT_SUPPORTED);
    }
    device_->deviceType = protocol;

    u32 result = driver_->Open(port, interfaceType, openFlags);
    if (result != 0) {
        Release();
        return result;
    }
    // Set last, so an open session has a driver, a session record and an engine; the failures
    // above release them and leave this byte 0.
    settings_.config[CONFIG_OPEN] = 1;
    return SetResult(0);
}

u32 Flash::Close(u32 closeType)
{
    // Disconnecting comes first, while the link is still open. Neither step's result is checked:
    // closing reports success, also for a session that was never opened.
    if (IsConnected()) {
        engine_->Disconnect();
        settings_.config[CONFIG_CONNECTED] = 0;
    }
    if (IsOpen()) {
        driver_->Close(closeType);
        settings_.config[CONFIG_OPEN] = 0;
    }
    Release();
    return SetResult(0);
}

void Flash::Release()
{
    // Keeps the teardown from replacing a result already recorded, such as that of a failed driver
    // open which Open is about to return.
    ResultRecordingOff quiet;
    driver_.reset();
    engine_.reset();
    session_.reset();
}

u32 Flash::Connect(u32 mode, u32 speed, u32 flags, const HexBuffer* image)
{
    if (engine_ == nullptr) return SetResult(qvlerr::INVALID_STATE);
    u32 result = engine_->Connect(mode, speed, flags, image);
    if (result == 0) settings_.config[CONFIG_CONNECTED] = 1;
    return result;
}

void Flash::SetFlashCallback(QVL_FLASHHANDLE* handle, QVL_INFORMATIONPROC information, QVL_QUERYPROC query)
{
    events_->SetCallback(handle, information, query);
}

void Flash::SetDriverCallback(QVL_FLASHHANDLE* handle, QVL_DRIVERLOGPROC log)
{
    if (IsOpen()) driver_->SetDriverCallback(handle, log);
}

AbstractDriver* Flash::GetDriver()
{
    return driver_.get();
}

u32 Flash::SetConnectInfo(u32 kind, u32 length, const u8* bytes)
{
    return device_->SetConnectInfo(kind, length, bytes);
}

u32 Flash::SetupClock(u8 clockKind, u32 value1, u32 value2, u32 value3)
{
    SetResult(0);
    if (engine_ == nullptr) return SetResult(qvlerr::INVALID_STATE);
    u32 result = engine_->SetClockInfo(clockKind, value1, value2, value3);
    // With the skip-setup open flag the engine only takes the clock values, and the set-up itself
    // is left out.
    if (result == 0 && settings_.config[CONFIG_SKIP_SETUP] == 0) result = engine_->SetupClock();
    return result;
}

u32 Flash::GetClockInfo(tag_QVL_ClockInfo* info)
{
    if (engine_ == nullptr) return SetResult(qvlerr::INVALID_STATE);
    // Asks the engine directly, since GetDeviceInfo refuses kind 900.
    info->clockSettable = engine_->GetDeviceInfo(DEVICE_INFO_CLOCK_SETTABLE) != 0 ? 1 : 0;
    info->oscMin = device_->oscFrequency.minimum;
    info->oscMax = device_->oscFrequency.maximum;
    info->cpuMin = device_->cpuFrequency.minimum;
    info->cpuMax = device_->cpuFrequency.maximum;
    // Both limits must be nonzero; if one is missing, both are reported as 0 rather than half a
    // range.
    const bool sciKnown = device_->sciFrequency.minimum != 0 && device_->sciFrequency.maximum != 0;
    info->sciMin = sciKnown ? device_->sciFrequency.minimum : 0;
    info->sciMax = sciKnown ? device_->sciFrequency.maximum : 0;
    // A description from a file may list more than the record holds.
    const size_t clocks = std::min<size_t>(device_->supportedClocks.size(), QVL_CLOCK_MAX);
    info->clockCount = static_cast<u8>(clocks);
    for (size_t i = 0; i < clocks; ++i) info->clocks[i] = static_cast<u8>(device_->supportedClocks[i]);
    const size_t cpu = std::min<size_t>(device_->cpuRatios.size(), QVL_CPU_RATIO_MAX);
    info->cpuRatioCount = static_cast<u8>(cpu);
    for (size_t i = 0; i < cpu; ++i) info->cpuRatios[i] = RatioWord(device_->cpuRatios[i]);
    const size_t sci = std::min<size_t>(device_->sciRatios.size(), QVL_SCI_RATIO_MAX);
    info->sciRatioCount = static_cast<u8>(sci);
    for (size_t i = 0; i < sci; ++i) info->sciRatios[i] = RatioWord(device_->sciRatios[i]);
    return SetResult(0);
}

u32 Flash::GetDeviceString(u32 kind, char* text)
{
    const DeviceInfo& d = *device_;
    std::string value;
    switch (kind) {
    case 100: value = d.productName; break;
    case 101: value = d.bootFirmwareVersion; break;
    case 903: value = d.bootCodeText; break;
    case 904: value = d.identificationText; break;
    case 910:
        if (d.externalMemory) value = d.externalFlashName;
        break;
    case 912:
    case 913:
    case 914:
        // Kinds 912 to 914 select bytes 0 to 2, so 913 reads jedecId[1], and a byte of 10 becomes
        // 0A. Without external memory the text is empty and the call still succeeds.
        if (d.externalMemory) value = string_Format("%02X", d.jedecId[kind - 912]);
        break;
    default: return SetResult(qvlerr::INVALID_ARGUMENT, string_Format("Device string kind %u", kind));
    }
    string_CopyTo(value, text, 64, false);
    return SetResult(0);
}

u32 Flash::GetDeviceInfo(u32 kind, u32* value)
{
    // An unknown kind, or an engine kind before Open, fails and leaves the caller's value
    // untouched.
    if (kind == DEVICE_INFO_AREA_COUNT) {
        *value = device_->memory.GetAreaNum();
    } else if (IsEngineDeviceInfoKind(kind)) {
        if (engine_ == nullptr) return SetResult(qvlerr::INVALID_STATE);
        *value = engine_->GetDeviceInfo(kind);
    } else if (kind == DEVICE_INFO_EXTERNAL_FLASH_SIZE) {
        *value = device_->externalFlashSize;
    } else {
        return SetResult(qvlerr::INVALID_ARGUMENT, string_Format("Device information kind %u", kind));
    }
    return SetResult(0);
}

u32 Flash::GetMemoryInfo(tag_QVL_MemoryAreaInfo* areas) const
{
    return device_->memory.GetMemoryInfo(areas);
}

void Flash::SetConfiguration(u32 identifier, u32 value)
{
    if (identifier == FLASH_CONFIG_ID_BOOT_FIRMWARE_VERSION) settings_.config[CONFIG_VALUE] = value == 1;
}

u32 Flash::LoadBootImageFile(u32 kind, const char* file)
{
    DeviceInfo& d = *device_;
    if (kind == 0) {
        d.bootImageKind = 0;
        d.bootImage.clear();
        d.bootImageLoaded = false;
        return SetResult(0);
    }
    // Read into a local buffer first, so a file that cannot be read leaves the earlier boot image
    // in place.
    std::vector<u8> bytes;
    u32 result = File::ReadAllData(file, bytes);
    if (result != 0) return result;
    d.bootImageKind = kind;
    d.bootImage = std::move(bytes);
    d.bootImageLoaded = true;
    return result;
}

u32 Flash::RangeCopyHex(const HexBuffer& source, HexBuffer& destination, u32 count, const u32* starts,
                        const u32* ends, u32 fillFlags) const
{
    AddressRange ranges;
    for (u32 i = 0; i < count; ++i) ranges.AddTail(starts[i], ends[i]);
    const MemoryInfo& memory = device_->memory;
    // Checked before the first write, so a refused request leaves the destination unchanged.
    if (memory.IsStrideOverArea(ranges)) return SetResult(qvlerr::INVALID_ADDRESS);

    const AddressRange copy = memory.GetAddressList(source, ranges, fillFlags);
    std::vector<u8> bytes(COPY_CHUNK);
    for (const Address& r : copy.GetList()) {
        // A failed write does not stop the copy of the rest.
        ForEachSpan(r, COPY_CHUNK, [&](u32 at, u32 n, bool) {
            // The buffer is reused, so it is reset for each span; bytes that GetData leaves alone
            // are written as 0xFF and not as leftovers from the span before.
            std::fill(bytes.begin(), bytes.begin() + n, 0xFF);
            source.GetData(at, n, bytes.data(), 0);
            destination.SetData(at, n, bytes.data(), HEX_FLAG_OVERWRITE);
            return 0u;
        });
    }
    source.CopyExceptMemoryTo(destination);
    return SetResult(0);
}

u32 Flash::LoadParameter(const char* file)
{
    const u32 result = device_->LoadParameter(file);
    if (result == 0 && engine_ != nullptr) {
        // The load's result is the one reported.
        ResultRecordingOff quiet;
        engine_->FinishSetup();
    }
    return result;
}

u32 Flash::SaveParameter(const char* file) const
{
    return device_->SaveParameter(file);
}

// Walks the image block by block and stops at the first one that does not fit, recording the
// address where it leaves the permitted areas.
u32 Flash::CheckAreaOver(const HexBuffer& image) const
{
    const MemoryInfo& memory = device_->memory;
    // One past the last address of the first span of an area type.
    const auto pastEnd = [&](u32 type) { return memory.GetAreaAddress(type, MemoryInfo::Any).GetEndAddress() + 1; };
    bool seen = false;
    u32 cursor = 0;
    u32 start = 0;
    u64 size = 0;
    while (image.Find(cursor, 0xFFFFFFFF, start, size)) {
        seen = true;
        // Kept in 64 bits: a block ending at 0xFFFFFFFF gives 0x100000000, which ends the walk
        // below, where a 32-bit cursor would wrap to 0 and start over.
        const u64 next = u64{start} + size;
        const u32 first = memory.GetAreaType(start);
        const u32 last = memory.GetAreaType(static_cast<u32>(next - 1));
        if (first == 0) return SetResultAddress(qvlerr::DATA_OUTSIDE_AREA, start);
        // The block's end lies in no area, so the address reported is the first one past the area
        // it starts in: 0x10000 if that area ends at 0xFFFF.
        if (last == 0) return SetResultAddress(qvlerr::DATA_OUTSIDE_AREA, pastEnd(first));
        // A block may run on into the area that begins right after its first area.
        if (first != last && pastEnd(first) != memory.GetAreaAddress(last, MemoryInfo::Any).GetStartAddress())
            return SetResultAddress(qvlerr::DATA_OUTSIDE_AREA, pastEnd(first));
        if (first == AREA_INTERNAL && !image.IsROMMode()) return SetResultAddress(qvlerr::DATA_OUTSIDE_AREA, start);
        if (next > 0xFFFFFFFFull) return SetResult(0);
        cursor = static_cast<u32>(next);
    }
    // An image without data blocks still passes when it carries user keys or secure factory data.
    if (seen || !image.GetUserKeys().empty() || !image.GetSecureFactoryData().empty()) return SetResult(0);
    return SetResult(qvlerr::NO_DATA_IN_RANGE);
}

u32 Flash::HasAreaData(const HexBuffer& image, u32 areaType) const
{
    return SetResult(device_->memory.HasAreaData(image, areaType, 0) ? 0 : qvlerr::NO_DATA_IN_RANGE);
}
