/*
 * Connects to a device over a serial or SWD link and fills the session's device description from
 * its answers. Run wraps the attempt in begin and end events; _RunInternal brings the link up,
 * reads the boot code and picks the family's connect path from it. The steps share the
 * description, the endian flags and noResponse_, which tells a silent device from one that stopped
 * answering later. A description that was loaded beforehand is kept and checked against the
 * device, unless the task is authoritative. The inquiries build on each other, so their order
 * matters: selection first, ratios before frequencies, areas before the extension.
 */
#include "families/generic/Task_Connect_Generic.h"

#include <cmath>

#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "families/kilnf/BootKilnF.h"
#include "families/kilnf/UtilityKilnF.h"
#include "families/swd/ExternalMemory.h"
#include "families/swd/UtilitySWD_A.h"
#include "link/AbstractDriver.h"

namespace {

// Values of the third byte of the generic device code; two entries that differ just here are one
// device in its two byte orders.
constexpr u8 ENDIAN_LETTER_LITTLE = '0';
constexpr u8 ENDIAN_LETTER_BIG = 'B';
constexpr u8 SELECT_EXTENDED_BLOCKS = 0x46;
constexpr u32 KILNF_PROTOCOL_INFO = 0x1003;

// Where the SWD boot entry asks the device for its serial boot mode.
constexpr u32 SWD_BOOT_REQUEST_ADDRESS = 0x80011100;
constexpr u32 SWD_BOOT_REQUEST = 0xA5;
constexpr u32 SELECT_OCD_PORT = 0x01000000;

// Data-area bits of the device's area answer.
constexpr u8 DATA_AREA_PRESENT = 0x01;
constexpr u8 DATA_AREA_LOCKBITS = 0x02;
constexpr u8 DATA_AREA_PROG_SIZE = 0x04;
constexpr u8 DATA_AREA_FAW = 0x08;
// This bit has the opposite sense of DATA_AREA_LOCKBITS: set means the code area has no lock bits.
constexpr u8 CODE_AREA_NO_LOCKBITS = 0x10;
constexpr u8 DATA_AREA_AWPR = 0x40;
constexpr u8 DATA_AREA_EXTENSION = 0x80;

// round(value / divisor) as the device description keeps it; false when it
// does not fit 32 bits.
bool RoundDiv(double value, double divisor, u32* out)
{
    // Adding a half before floor rounds to the nearest integer with halves going up, so 10 / 4 =
    // 2.5 gives 3.
    const double rounded = std::floor(value / divisor + 0.5);
    // The test is written as a negated range check so that NaN, for which both comparisons are
    // false, is refused along with negative and oversized values. The output stays untouched on
    // failure.
    if (!(rounded >= 0 && rounded <= 0xFFFFFFFFu)) return false;
    *out = static_cast<u32>(rounded);
    return true;
}

tag_QVL_MemoryAreaInfo MakeArea(u32 type, u32 protocol, u32 start, u32 size, u32 eraseUnit, u32 writeUnit,
                                u32 attribute)
{
    tag_QVL_MemoryAreaInfo area = MemoryInfo::CreateMemoryArea(type, protocol);
    area.start = start;
    area.size = size;
    area.eraseUnit = eraseUnit;
    area.writeUnit = writeUnit;
    area.checksumUnit = 0;
    area.readUnit = 1;
    area.attribute = attribute;
    return area;
}

// Both ends are inclusive, as in AreaInfo, and an empty list matches nothing.
bool InAny(const std::vector<BootGeneric::AreaInfo>& areas, u32 address)
{
    for (const auto& a : areas) {
        if (a.start <= address && address <= a.end) return true;
    }
    return false;
}

}  // namespace

// An authoritative task relies on the loaded description in place of the device's answers, so it
// is refused before the link is touched if none is loaded. The end event is sent on this path too,
// which keeps it paired with the begin event.
u32 Task_Connect_Generic::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_CONNECT, 0, false);
    u32 result;
    if (IsAuthoritative() && !session.device->IsLoadCompleted()) {
        result = SetResult(qvlerr::INVALID_ARGUMENT);
    } else {
        noResponse_ = false;
        result = _RunInternal(session);
        // Just a timeout is reworded, and just while the device has yet to answer; other errors,
        // and timeouts after the first answer, keep their own code.
        if (noResponse_ && result == qvlerr::TIMEOUT) result = SetResult(qvlerr::DEVICE_NOT_RESPONDING);
    }
    session.events->End(result);
    return result;
}

// Returns 0 with the description filled, or the first failing step's result. The boot code is
// stored through bootCode_ once it has been read, so it is available even when the family step
// then fails.
u32 Task_Connect_Generic::_RunInternal(const FlashSession& session)
{
    SetResult(0);
    DeviceInfo& device = *session.device;
    device.ClearConnectionState();
    AbstractDriver* link = session.driver;
    const u32 interfaceType = link->GetInterfaceType();
    u8 code = 0;
    u32 result;
    if (interfaceType == INTERFACE_SWD) {
        result = _DebuggerConnect(session);
        if (result != 0) {
            // _DebuggerConnect can fail after debug access was enabled, so the cleanup runs here
            // as well; it returns at once if dapEnabled is not set.
            _DebuggerCleanup(session);
            return result;
        }
        device.externalLoaderSetting = ExternalMemory::IsUsedLoaderSetting(device.swdTargetId);
        // These devices are finished at this point: the debug connection stays up, no boot mode is
        // entered and bootCode_ is not written.
        if (UtilitySWD_A::IsFlashLibraryDevice(device.swdTargetId)) {
            device.flashLibraryDevice = true;
            return SetResult(0);
        }
        result = _RunModeEntry_SwdBoot(session);
        if (result == 0) {
            link->SetMode(0, 0);
            result = BootGeneric::GetBootCodeWithRetry(link, &code);
        }
        if (result != 0) {
            _DebuggerCleanup(session);
            return result;
        }
    } else {
        result = _RunModeEntry_SerialBoot(session, device.deviceType, interfaceType);
        if (result == 0) result = BootGeneric::GetBootCode(link, &code);
        if (result != 0) return result;
    }
    *bootCode_ = code;
    // A boot code has arrived, so a timeout in the family steps below is reported as a plain
    // timeout.
    noResponse_ = false;

    // The boot code alone chooses the path. 0x41 and 0xAA are recognized but refused as
    // unsupported, while values not listed count as unrecognized; both messages carry the code.
    // The group from 0xC3 succeeds with nothing but the boot code stored.
    switch (code) {
    case 0x41: case 0xAA:
        result = SetResult(qvlerr::DEVICE_NOT_SUPPORTED, string_Format("BootCode: %02X", code));
        break;
    case 0xC1: case 0xC2: result = _ConnectKilnF(session, code); break;
    case 0xC3: case 0xC4: case 0xC5: case 0xC6: case 0xC8: case 0xC9: result = SetResult(0); break;
    case 0xE6: result = _ConnectORVGen1(session); break;
    default: result = SetResult(qvlerr::UNRECOGNIZED_RESPONSE, string_Format("BootCode: %02X", code)); break;
    }
    if (result != 0) _DebuggerCleanup(session);
    return result;
}

// Drives the device into its serial boot mode with a pattern chosen by device type, interface and
// mode, then opens the port and sets the first speed for that interface.
u32 Task_Connect_Generic::_RunModeEntry_SerialBoot(const FlashSession& session, u32 deviceType, u32 interfaceType)
{
    AbstractDriver* link = session.driver;
    u16 words[MAX_PATTERN_WORDS];
    // The count is also the length passed on to the link; 0 means there is no pattern for this
    // combination.
    const u32 count = _GetModeEntryPattern(deviceType, interfaceType, mode_, words);
    if (count == 0) return SetResult(qvlerr::INVALID_ARGUMENT);
    u32 result = link->RunModeEntry(static_cast<u8>(count), words);
    if (result != 0) return result;
    // With an emulator tool the reset line can be read back. Level 0 after the entry pattern means
    // the device is still held in reset and could not answer, so this gives a clearer error than a
    // later timeout.
    if (IsEmulatorTool(link->GetType())) {
        tag_QVL_TargetStatus status = {};
        result = link->GetTargetStatus(&status);
        if (result != 0) return result;
        if (status.resetLevel == 0) return SetResult(qvlerr::RESET_RELEASE);
    }
    result = link->EnableCommPort(true);
    if (result != 0) return result;
    // From here on a timeout means that the device has not answered yet. Interfaces 1 and 2 clear
    // the flag when ZeroTransmission succeeds; 3 and 4 leave it set until the boot code is read.
    noResponse_ = true;
    switch (interfaceType) {
    case 1: case 2:
        result = link->SetBaudrate(9600);
        if (result != 0) return result;
        Wait_ms(1);
        result = BootGeneric::ZeroTransmission(link, interfaceType == INTERFACE_SERIAL_ECHO);
        if (result == 0) noResponse_ = false;
        return result;
    case 5:
        result = link->SetBaudrate(250000);
        if (result == 0) noResponse_ = false;
        return result;
    case 3: return link->SetBaudrate(10000);
    case 4: return SetResult(0);
    default: return SetResult(qvlerr::INVALID_ARGUMENT);
    }
}

// Brings up SWD and reads the target id. The id is stored after every step has succeeded, and
// _RunInternal then uses it to decide whether a boot mode is needed.
u32 Task_Connect_Generic::_DebuggerConnect(const FlashSession& session)
{
    AbstractDriver* link = session.driver;
    const u32 speed = speed_ != 0 ? speed_ : DEFAULT_SWD_SPEED;
    u32 result = link->EnableCommPort(true);
    if (result != 0) return result;
    noResponse_ = true;
    result = link->SetReset(0);
    if (result != 0) return result;
    Wait_ms(50);
    result = link->SetupSWD(speed);
    if (result == 0) result = UtilitySWD_A::EnableDAP(session);
    u32 id = 0;
    if (result == 0) result = UtilitySWD_A::GetTargetId(session, &id);
    if (result != 0) return result;
    session.device->swdTargetId = id;
    return SetResult(0);
}

void Task_Connect_Generic::_DebuggerCleanup(const FlashSession& session)
{
    if (!session.device->dapEnabled) return;
    // Cleanup runs after a failure, and its own results are ignored. Recording is off until the
    // function returns so that they do not replace the error being reported.
    ResultRecordingOff off;
    UtilitySWD_A::ClearAbort(session);
    session.driver->SetReset(0);
    Wait_ms(50);
    UtilitySWD_A::DisableDAP(session);
    // The SWD lines are released last because the steps above still work through the same session.
    session.driver->ReleaseSWD();
}

// Writes the boot request into the device over SWD and then resets it, so that it comes up in
// serial boot mode. The order is fixed: the debug port must select the right access port before
// the memory write, and the request must be in place before the reset.
u32 Task_Connect_Generic::_RunModeEntry_SwdBoot(const FlashSession& session)
{
    AbstractDriver* link = session.driver;
    u32 result = link->WriteAPDP(0x8, false, SELECT_OCD_PORT);
    if (result != 0) return result;
    // The cache has to mirror the value just written to the select register, or later code relying
    // on it would assume the wrong port.
    session.device->dpSelectCache = SELECT_OCD_PORT;
    result = link->WriteMemory32(SWD_BOOT_REQUEST_ADDRESS, SWD_BOOT_REQUEST);
    if (result != 0) return result;
    u32 readBack = 0;
    // The reset goes ahead if this read succeeds; the value itself is not compared.
    result = link->ReadMemory32(SWD_BOOT_REQUEST_ADDRESS, &readBack);
    if (result != 0) return result;
    result = link->SetReset(2);
    if (result != 0) return result;
    // Gives the device time to restart before the caller asks for its boot code.
    Wait_ms(200);
    return SetResult(0);
}

// Selecting the device and clock mode is needed on each connection, because it sets up the device
// itself. The inquiries after it just fill the description, so a loaded one ends the work early.
u32 Task_Connect_Generic::_ConnectORVGen1(const FlashSession& session)
{
    DeviceInfo& device = *session.device;
    device.protocolCode = DEVICE_PROTOCOL_ORV_GEN1;
    u32 result = _SetupDeviceType(session);
    if (result == 0) result = _SetupClockMode(session);
    if (result != 0) return result;
    if (device.IsLoadCompleted()) return SetResult(0);
    result = _InqueryCpuRatio(session);
    if (result == 0) result = _InqueryFrequency(session);
    if (result == 0) {
        result = _InquerySupportClock(session);
        // A device that does not know the clock type command is accepted, since the answer is
        // optional; other errors still stop the connect.
        if (result == qvlerr::DEVICE_UNKNOWN_COMMAND) result = SetResult(0);
    }
    if (result == 0) result = _InqueryAreaInformation(session);
    if (result != 0) return result;
    // extensionInquiry is set by _InqueryAreaInformation, so this test has to come after it.
    if (device.extensionInquiry) return _InqueryExtension(session);
    return SetResult(0);
}

std::string Task_Connect_Generic::_GetDeviceName(const std::string& name)
{
    // Without a '(' find returns npos and substr keeps the whole name; "ABC(x)" becomes "ABC".
    return name.substr(0, name.find('('));
}

// Works out which listed device is meant, checks or stores its code, and selects it. One entry
// fixes the byte order; two entries must be the same device in both byte orders, and the task's
// flags then choose. Other counts are refused.
u32 Task_Connect_Generic::_SetupDeviceType(const FlashSession& session)
{
    DeviceInfo& device = *session.device;
    AbstractDriver* link = session.driver;
    std::vector<BootGeneric::DeviceInfo> entries;
    u32 result = BootGeneric::GetDevice(link, entries);
    if (result != 0) return result;

    std::vector<u8> code;
    const BootGeneric::DeviceInfo* chosen = nullptr;
    if (entries.size() == 1) {
        device.supportESW = false;
        chosen = &entries[0];
        code.assign(chosen->code, chosen->code + 4);
    } else if (entries.size() == 2) {
        const u8* a = entries[0].code;
        const u8* b = entries[1].code;
        // The codes may differ in the third byte alone, and there one must be '0' and the other
        // 'B', in either order: 41 31 30 58 and 41 31 42 58 form a pair.
        const bool pair = a[0] == b[0] && a[1] == b[1] && a[3] == b[3] &&
                          ((a[2] == ENDIAN_LETTER_LITTLE && b[2] == ENDIAN_LETTER_BIG) ||
                           (a[2] == ENDIAN_LETTER_BIG && b[2] == ENDIAN_LETTER_LITTLE));
        if (!pair) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
        device.supportESW = true;
        u8 letter;
        // The little endian flag wins if both are set; with neither, the connect stops and asks
        // for a choice.
        if ((flags_ & FLAG_LITTLE_ENDIAN) != 0) {
            letter = ENDIAN_LETTER_LITTLE;
        } else if ((flags_ & FLAG_BIG_ENDIAN) != 0) {
            letter = ENDIAN_LETTER_BIG;
        } else {
            return SetResult(qvlerr::ENDIAN_REQUIRED);
        }
        code.assign(a, a + 4);
        code[2] = letter;
        chosen = a[2] == letter ? &entries[0] : &entries[1];
    } else {
        return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    }

    if (device.IsLoadCompleted()) {
        if (!IsAuthoritative()) {
            // The byte order is chosen per connection, so the letter is evened out on a copy
            // before comparing. A loaded 41 31 30 58 still matches a device selected as 41 31 42
            // 58, while a change in another byte is a mismatch.
            std::vector<u8> loaded = device.deviceCode;
            if (device.supportESW && loaded.size() > 2) loaded[2] = code[2];
            if (loaded != code) return SetResult(qvlerr::DEVICE_MISMATCH);
        }
    } else {
        device.deviceCode = code;
        device.productName = _GetDeviceName(chosen->name);
        device.deviceCodeText = string_Format("%02X %02X %02X %02X", code[0], code[1], code[2], code[3]);
    }
    u8 status = 0;
    result = BootGeneric::SelectDevice(link, &status, code.data());
    if (result != 0) return result;
    // The selection answer announces the form of the block list; _InqueryAreaInformation later
    // refuses a list in the other form.
    device.extendedBlockAddressing = status == SELECT_EXTENDED_BLOCKS;
    return 0;
}

u32 Task_Connect_Generic::_SetupClockMode(const FlashSession& session)
{
    DeviceInfo& device = *session.device;
    std::vector<u8> modes;
    u32 result = BootGeneric::GetClockMode(session.driver, modes);
    if (result != 0) return result;
    // There is no way to choose between clock modes here, so exactly one must be offered.
    if (modes.size() != 1) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    if (!device.IsLoadCompleted()) device.clockMode = modes[0];
    // With a loaded description this sends the stored mode, not the one just reported.
    return BootGeneric::SelectClockMode(session.driver, device.clockMode);
}

// Turns a ratio byte into a numerator and denominator: 0x04 gives 4/1, and 0xFE gives 1/2 because
// 256 - 254 = 2. The value 0x80 belongs to neither range and is refused.
bool Task_Connect_Generic::_ConvertRatio(u8 code, Ratio& ratio)
{
    // A ratio of 0 would divide the frequencies by zero.
    if (code == 0x80 || code == 0x00) return false;
    if (code < 0x80) {
        ratio = Ratio{code, 1};
    } else {
        ratio = Ratio{1, static_cast<u8>(256 - code)};
    }
    return true;
}

// The first list holds the CPU ratios and the optional second one the SCI ratios. An empty first
// list passes here but is refused by _InqueryFrequency.
u32 Task_Connect_Generic::_InqueryCpuRatio(const FlashSession& session)
{
    DeviceInfo& device = *session.device;
    std::vector<BootGeneric::MultRatioInfo> lists;
    u32 result = BootGeneric::GetMultiplicationRatio(session.driver, lists);
    if (result != 0) return result;
    if (lists.empty() || lists.size() > 2) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    // One bad byte rejects the whole list and empties the output, so no partial list is left
    // behind.
    auto fill = [](const std::vector<u8>& codes, std::vector<Ratio>& out) {
        out.clear();
        for (u8 c : codes) {
            Ratio r;
            if (!_ConvertRatio(c, r)) {
                out.clear();
                return false;
            }
            out.push_back(r);
        }
        return true;
    };
    // Cleared up front so that an answer with a single list leaves no SCI ratios from before.
    device.sciRatios.clear();
    if (!fill(lists[0].ratios, device.cpuRatios)) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    if (lists.size() == 2 && !fill(lists[1].ratios, device.sciRatios)) {
        return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    }
    return SetResult(0);
}

// Derives the oscillator range from the CPU range and the ratios, so _InqueryCpuRatio must have
// run first; without ratios there is nothing to divide by.
u32 Task_Connect_Generic::_InqueryFrequency(const FlashSession& session)
{
    DeviceInfo& device = *session.device;
    std::vector<BootGeneric::FreqInfo> ranges;
    u32 result = BootGeneric::GetFrequency(session.driver, ranges);
    if (result != 0) return result;
    if (ranges.empty() || ranges.size() > 2 || device.cpuRatios.empty()) {
        return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    }
    device.cpuFrequency = FrequencyRange{ranges[0].minimum, ranges[0].maximum};
    // The search starts from the first ratio, so ratios above 15 give the true smallest.
    double smallest = 0;
    double largest = 0;
    for (size_t i = 0; i < device.cpuRatios.size(); ++i) {
        const double value = double(device.cpuRatios[i].first) / device.cpuRatios[i].second;
        if (i == 0 || value < smallest) smallest = value;
        if (i == 0 || value > largest) largest = value;
    }
    // A bound the description cannot hold is a device value the library cannot use.
    FrequencyRange osc;
    // CPU clock is oscillator times ratio, so the lowest usable input goes with the largest ratio
    // and the highest with the smallest. A CPU range of 10 to 50 MHz with ratios 2 and 4 gives 10
    // / 4 = 2.5 MHz up to 50 / 2 = 25 MHz.
    if (!RoundDiv(ranges[0].minimum, largest, &osc.minimum) || !RoundDiv(ranges[0].maximum, smallest, &osc.maximum)) {
        return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    }
    device.oscFrequency = osc;
    if (ranges.size() == 2) device.sciFrequency = FrequencyRange{ranges[1].minimum, ranges[1].maximum};
    return SetResult(0);
}

s32 Task_Connect_Generic::_ConvertClkType(u8 type)
{
    // Types 0, 1 and 2 become 1, 2 and 3, which leaves 0 free to mean an unknown type.
    return type <= 2 ? type + 1 : 0;
}

u32 Task_Connect_Generic::_InquerySupportClock(const FlashSession& session)
{
    DeviceInfo& device = *session.device;
    std::vector<u8> types;
    u32 result = BootGeneric::GetClockType(session.driver, types);
    if (result != 0) return result;
    device.supportedClocks.clear();
    for (u8 t : types) {
        const s32 clock = _ConvertClkType(t);
        if (clock == 0) {
            // One unknown type refuses the whole answer, and the list is emptied so that no half
            // of it remains.
            device.supportedClocks.clear();
            return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
        }
        device.supportedClocks.push_back(clock);
    }
    return SetResult(0);
}

u32 Task_Connect_Generic::_InqueryExtension(const FlashSession& session)
{
    u32 bits = 0;
    const u32 result = BootGeneric::GetExtensionExistence(session.driver, &bits);
    if (result != 0) return result;
    session.device->supportBANKSWP = (bits & 1) != 0;
    return 0;
}

// The first match wins in the order code, user boot, data. An address outside the lists gives 0,
// which the callers refuse as an area type.
u32 Task_Connect_Generic::_GetAreaType(const std::vector<BootGeneric::AreaInfo>& userAreas,
                                       const std::vector<BootGeneric::AreaInfo>& userBootAreas,
                                       const std::vector<BootGeneric::AreaInfo>& dataAreas, u32 address)
{
    if (InAny(userAreas, address)) return AREA_CODE_FLASH_1;
    if (InAny(userBootAreas, address)) return AREA_USER_BOOT_1;
    if (InAny(dataAreas, address)) return AREA_DATA_FLASH_1;
    return 0;
}

// Builds the memory map in two stages: the inquiries gather areas, blocks, write sizes and feature
// bits, then the block list is turned into areas. The area lists serve to tell what type a block
// has, and the blocks supply the erase units.
u32 Task_Connect_Generic::_InqueryAreaInformation(const FlashSession& session)
{
    DeviceInfo& device = *session.device;
    AbstractDriver* link = session.driver;
    std::vector<BootGeneric::AreaInfo> userBoot, user, data;
    std::vector<BootGeneric::BlockInfo> blocks;
    bool extended = false;
    u32 result = BootGeneric::GetUserBootROM(link, userBoot);
    if (result != 0) return result;
    if (userBoot.size() >= 2) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    result = BootGeneric::GetUserROM(link, user);
    if (result == 0) result = BootGeneric::GetBlockInfo(link, blocks, &extended);
    if (result != 0) return result;
    if (extended != device.extendedBlockAddressing) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);

    u16 codeWriteSize = 0;
    u8 g = 0;
    result = BootGeneric::GetWriteSize(link, &codeWriteSize);
    if (result == 0) result = BootGeneric::GetDataAreaExistence(link, &g);
    if (result != 0) return result;
    device.supportFAW = (g & DATA_AREA_FAW) != 0;
    device.supportAWPR = (g & DATA_AREA_AWPR) != 0;
    device.extensionInquiry = (g & DATA_AREA_EXTENSION) != 0;
    // Data flash shares the code write size unless the device reports its own: with 256 for code
    // and a reported 4, data is written in units of 4.
    u32 dataWriteSize = codeWriteSize;
    if ((g & DATA_AREA_PRESENT) != 0) {
        result = BootGeneric::GetDataROM(link, data);
        if (result != 0) return result;
        if ((g & DATA_AREA_PROG_SIZE) != 0) {
            u8 size = 0;
            result = BootGeneric::GetDataAreaProgSize(link, &size);
            if (result != 0) return result;
            dataWriteSize = size;
        }
    }
    // Writes advance by the write size: a device reporting 0 would never finish one.
    if (codeWriteSize == 0 || dataWriteSize == 0) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    const u32 codeAttribute = (g & CODE_AREA_NO_LOCKBITS) != 0 ? AREA_ATTR_BLOCKS_FROM_TOP : (AREA_ATTR_BLOCKS_FROM_TOP | AREA_ATTR_LOCK_BITS);
    const u32 dataAttribute = (g & DATA_AREA_LOCKBITS) != 0 ? (AREA_ATTR_BLOCKS_FROM_TOP | AREA_ATTR_LOCK_BITS) : AREA_ATTR_BLOCKS_FROM_TOP;

    MemoryInfo& memory = device.memory;
    memory.Clear();
    const u32 protocol = device.protocolCode;
    auto addArea = [&](u32 type, u32 start, u64 size, u32 eraseUnit) {
        // The sum is taken in 64 bits so that it cannot wrap. An area may end exactly at the top
        // of the address space: 0xFFFF0000 + 0x10000 = 0x100000000 still passes.
        if (size == 0 || u64{start} + size > 0x100000000ull) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
        u32 writeUnit, attribute;
        switch (type) {
        case AREA_CODE_FLASH_1: writeUnit = codeWriteSize; attribute = codeAttribute; break;
        case AREA_DATA_FLASH_1: writeUnit = dataWriteSize; attribute = dataAttribute; break;
        case AREA_USER_BOOT_1: writeUnit = codeWriteSize; attribute = AREA_ATTR_BLOCKS_FROM_TOP; break;
        default: return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
        }
        memory.AddArea(MakeArea(type, protocol, start, static_cast<u32>(size), eraseUnit, writeUnit, attribute));
        return 0u;
    };

    // The short form lists single blocks, and neighbours in the list with equal size are merged
    // into one area. Blocks 0x0000-0x0FFF, 0x1000-0x1FFF and 0x2000-0x9FFF give an area of 0x2000
    // bytes with erase unit 0x1000 and one of 0x8000 bytes with erase unit 0x8000.
    if (!extended) {
        u32 runStart = 0;
        u32 runEnd = 0;
        for (size_t i = 0; i < blocks.size(); ++i) {
            const BootGeneric::BlockInfo& b = blocks[i];
            if (b.end < b.start) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
            const u64 size = u64{b.end} - b.start + 1;
            // The block's number is its position in the device's list, so the order of the answer
            // must be kept.
            memory.AddBlockInfo(static_cast<u16>(i), b.start, b.end);
            const bool first = i == 0 || (u64{blocks[i - 1].end} - blocks[i - 1].start + 1) != size;
            if (first) {
                runStart = b.start;
                runEnd = b.end;
            } else {
                // Minimum and maximum let the run grow in both directions, whether the device
                // lists its blocks upward or downward.
                runStart = std::min(runStart, b.start);
                runEnd = std::max(runEnd, b.end);
            }
            const bool last = i + 1 == blocks.size() || (u64{blocks[i + 1].end} - blocks[i + 1].start + 1) != size;
            if (!last) continue;
            // A block from 0 to 0xFFFFFFFF has a size of 0x100000000, which the 32-bit erase unit
            // cannot hold.
            if (size > 0xFFFFFFFFull) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
            // Blocks of this form are code or data; the user boot area follows them on its own.
            const u32 type = _GetAreaType(user, userBoot, data, b.start);
            if (type != AREA_CODE_FLASH_1 && type != AREA_DATA_FLASH_1) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
            result = addArea(type, runStart, u64{runEnd} + 1 - runStart, static_cast<u32>(size));
            if (result != 0) return result;
        }
        if (!userBoot.empty()) {
            const BootGeneric::AreaInfo& ub = userBoot[0];
            if (ub.end < ub.start) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
            const u64 size = u64{ub.end} - ub.start + 1;
            if (size > 0xFFFFFFFFull) return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
            // The user boot area is one block outside the numbered list, so it gets a reserved
            // number and its full size as the erase unit.
            memory.AddBlockInfo(MemoryInfo::USER_BOOT_BLOCK, ub.start, ub.end);
            result = addArea(AREA_USER_BOOT_1, ub.start, size, static_cast<u32>(size));
            if (result != 0) return result;
        }
    } else {
        // Each extended entry already describes a run, so it becomes one area: 8 blocks of 0x2000
        // bytes give 0x10000 bytes. Entries of size 0 are skipped, and no block numbers are
        // recorded in this form.
        for (const BootGeneric::BlockInfo& b : blocks) {
            const u64 size = u64{b.blockSize} * b.blockCount;
            if (size == 0) continue;
            result = addArea(_GetAreaType(user, userBoot, data, b.start), b.start, size, b.blockSize);
            if (result != 0) return result;
        }
    }
    return SetResult(0);
}

u32 Task_Connect_Generic::_ConnectKilnF(const FlashSession& session, u8 bootCode)
{
    DeviceInfo& device = *session.device;
    AbstractDriver* link = session.driver;
    BootKilnF::TypeCode type = {};
    BootKilnF::FreqRangeInfo ranges = {};
    u32 result = BootKilnF::GetDeviceType(link, &type, &ranges);
    if (result != 0) return result;
    // The first byte is set before the code is compared or stored, so both use the same value. As
    // '0' is 0x30, it also falls in the range below that requires a byte order.
    if (bootCode == 0xC2) type.bytes[0] = ENDIAN_LETTER_LITTLE;
    const std::vector<u8> code(type.bytes, type.bytes + sizeof type.bytes);
    if (device.IsLoadCompleted()) {
        if (!IsAuthoritative() && device.deviceCode != code) return SetResult(qvlerr::DEVICE_MISMATCH);
    } else {
        device.deviceCode = code;
        device.cpuFrequency = FrequencyRange{ranges.systemMin, ranges.systemMax};
        device.oscFrequency = FrequencyRange{ranges.inputMin, ranges.inputMax};
    }
    // This reads the stored code, so it must follow the block above; for an authoritative task
    // that is the loaded code, not the one the device sent.
    device.protocolCode = UtilityKilnF::GetKilnFInfo(device.deviceCode, KILNF_PROTOCOL_INFO);
    if (bootCode == 0xC1) {
        const u8* c = code.data();
        device.deviceCodeText =
            string_Format("%02X%02X%02X%02X%02X%02X%02X%02X", c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    }
    device.supportESW = true;
    const u8 first = code[0];
    // Devices in this range must be told the byte order. bigEndian changes after the device has
    // accepted the notice, so a failed exchange leaves it as it was; outside the range the flags
    // are not consulted.
    if (first >= 0x20 && first <= 0x3F) {
        if ((flags_ & FLAG_LITTLE_ENDIAN) != 0) {
            result = BootKilnF::NoticeEndian(link, 1);
            if (result != 0) return result;
            device.bigEndian = false;
        } else if ((flags_ & FLAG_BIG_ENDIAN) != 0) {
            result = BootKilnF::NoticeEndian(link, 0);
            if (result != 0) return result;
            device.bigEndian = true;
        } else {
            return SetResult(qvlerr::ENDIAN_REQUIRED);
        }
    }
    return SetResult(0);
}
