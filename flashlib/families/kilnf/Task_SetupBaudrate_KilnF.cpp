/*
 * Brings the link to its working baud rate, authenticates, and turns the device signature into a
 * memory map. Run goes through its steps in order, each one gated on the success of those before
 * it, and reports the outcome once through End. The signature passes to _SetSignatureToDeviceInfo,
 * which checks the device name and has BuildSignatureAreas lay out the areas. That function
 * collects them in a separate MemoryInfo through AreaBuilder, so a geometry that does not fit is
 * refused before StoreOrCompareAreas sees it. The version, special area and ICU mode are queried
 * last, when settings or device information ask for them.
 */
#include "families/kilnf/Task_SetupBaudrate_KilnF.h"

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/MemoryInfo.h"
#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "families/kilnf/UtilityKilnF.h"
#include "link/AbstractDriver.h"

namespace {

constexpr u32 NAME_LENGTH = 16;
constexpr u32 CONFIG_AREA_START = 0x00120040;
constexpr u32 CONFIG_AREA_SIZE = 64;
constexpr u32 KPX_DATA_FLASH_BLOCKS = 11;
constexpr u64 SPACE = u64{1} << 32;

// One size and count pair from the signature. The fields are 64-bit because a 32-bit block size
// times a 16-bit count can exceed 32 bits.
struct Entry {
    u64 blockSize;
    u64 count;
    u64 Size() const { return blockSize * count; }
};

class AreaBuilder {
public:
    AreaBuilder(MemoryInfo& memory, u32 protocolCode) : memory_(memory), protocolCode_(protocolCode) {}

    // False when the area does not fit the 32-bit space or is empty.
    bool Add(u32 type, u64 start, u64 size, u32 writeUnit, u64 eraseUnit, u32 checksumUnit, u32 attribute)
    {
        // Tested in 64 bits, before the values are narrowed to the 32-bit fields of the area.
        if (size == 0 || start + size > SPACE || eraseUnit > 0xFFFFFFFF) return false;
        tag_QVL_MemoryAreaInfo area = MemoryInfo::CreateMemoryArea(type, protocolCode_);
        area.start = static_cast<u32>(start);
        area.size = static_cast<u32>(size);
        area.writeUnit = writeUnit;
        area.eraseUnit = static_cast<u32>(eraseUnit);
        area.checksumUnit = checksumUnit;
        area.readUnit = 1;
        area.attribute = attribute;
        memory_.AddArea(area);
        return true;
    }

private:
    MemoryInfo& memory_;
    u32 protocolCode_;
};

// The memory areas a signature describes; false when its geometry does not fit.
bool BuildSignatureAreas(const std::vector<u8>& record, const BootKilnF::Signature& signature, u32 protocolCode,
                         MemoryInfo& memory)
{
    // A short signature carries six entries. The other two stay zero, and their zero counts make
    // the layout below skip them.
    const u32 entries = signature.length == BootKilnF::SIGNATURE_LONG ? 8 : 6;
    Entry e[8] = {};
    for (u32 k = 0; k < entries; ++k) {
        const u8* p = signature.bytes + NAME_LENGTH + 7 * k;
        // Entries are 7 bytes apart after the name, and the first byte of each is not used. Entry
        // 1 starts at byte 23, with its block size at byte 24 and its count at byte 28.
        e[k] = {UtilityKilnF::ByteToDword(p + 1), UtilityKilnF::ByteToWord(p + 5)};
    }
    auto info = [&](u32 type) { return UtilityKilnF::GetKilnFInfo(record, type); };
    const bool orv = info(UtilityKilnF::INFO_ORV) != 0;
    const bool kpx = info(UtilityKilnF::INFO_KPX) != 0;
    const u32 w1 = info(UtilityKilnF::INFO_CODE_WRITE_UNIT);
    const u32 w2 = info(UtilityKilnF::INFO_DATA_WRITE_UNIT);
    const u32 otp = info(UtilityKilnF::INFO_OTP) != 0 ? 8 : 0;
    const u32 orvBit = orv ? 2 : 0;
    const u32 codeAttribute = (info(UtilityKilnF::INFO_CODE_LOCKBIT) != 0 ? 4 : 0) + otp + orvBit;
    AreaBuilder b(memory, protocolCode);

    // Code flash grows downward from the top of the space on ORV devices, upward from 0 elsewhere.
    const u64 size1 = e[0].Size();
    // Must come before the subtraction below, which would wrap for a larger size. On ORV devices a
    // first area of 0x200000 bytes starts at 0xFFE00000, and a second of 0x80000 bytes then starts
    // at 0xFFD80000.
    if (size1 > SPACE) return false;
    u64 low = orv ? SPACE - size1 : 0;
    u64 high = low + size1;
    if (!b.Add(AREA_CODE_FLASH_1, low, size1, w1, e[0].blockSize, 1024, codeAttribute)) return false;
    if (e[1].count != 0) {
        const u64 size = e[1].Size();
        if (orv && size > low) return false;
        const u64 start = orv ? low - size : high;
        if (!b.Add(AREA_CODE_FLASH_1, start, size, w1, e[1].blockSize, 1024, codeAttribute)) return false;
        // Moves the edge that the next area is placed against: the low one when growing downward,
        // the high one otherwise.
        if (orv) low = start; else high = start + size;
    }
    if (e[3].count != 0) {
        const u64 size = e[3].Size();
        // Entry 2 adds no area of its own; its size is the distance between the code flash above
        // and this one. With low at 0xFFD80000, a gap of 0x10000 and a size of 0x40000, the area
        // starts at 0xFFD30000.
        const u64 gap = e[2].Size();
        if (orv && gap + size > low) return false;
        const u64 start = orv ? low - gap - size : high + gap;
        if (!b.Add(AREA_CODE_FLASH_2, start, size, w1, e[3].blockSize, 1024, codeAttribute)) return false;
    }
    if (e[5].count != 0) {
        // On KPX devices the first 11 blocks become a separate area with write and erase units of
        // 0. With 64-byte blocks that is 704 bytes, so the remaining data flash starts at
        // 0xFF2002C0.
        const u64 reserved = kpx ? e[5].blockSize * KPX_DATA_FLASH_BLOCKS : 0;
        if (reserved != 0 && !b.Add(AREA_DATA_FLASH_1, 0xFF200000, reserved, 0, 0, 1024, 0)) return false;
        const u64 start = orv ? 0x00100000 : 0xFF200000 + reserved;
        // Keeps the subtraction below from wrapping, and refuses data flash with nothing left
        // after the reserved blocks.
        if (e[5].Size() <= reserved) return false;
        const u64 size = e[5].Size() - reserved;
        if (!b.Add(AREA_DATA_FLASH_1, start, size, w2, e[5].blockSize, 1024, 0)) return false;
        if (kpx && e[7].count != 0) {
            const u64 d2 = start + size + e[6].Size();
            const u64 reserved2 = e[5].blockSize * KPX_DATA_FLASH_BLOCKS;
            if (e[7].Size() <= reserved2) return false;
            if (!b.Add(AREA_DATA_FLASH_2, d2, reserved2, 0, 0, 1024, 0)) return false;
            if (!b.Add(AREA_DATA_FLASH_2, d2 + reserved2, e[7].Size() - reserved2, w2, e[7].blockSize, 1024, 0)) {
                return false;
            }
        }
    }
    if (e[4].count != 0) {
        const u64 size = e[4].Size();
        if (orv && size > 0xFF800000) return false;
        // On ORV devices this area ends right below 0xFF800000, so 0x8000 bytes start at
        // 0xFF7F8000. The check above keeps the subtraction from wrapping.
        const u64 start = orv ? 0xFF800000 - size : 0x01000000;
        const u32 attribute = otp + (info(UtilityKilnF::INFO_USERBOOT_LOCKBIT) != 0 ? 4 : 0) + orvBit;
        if (!b.Add(AREA_USER_BOOT_1, start, size, w1, e[4].blockSize, 1024, attribute)) return false;
    }
    if (orv && !b.Add(AREA_CONFIG, CONFIG_AREA_START, CONFIG_AREA_SIZE, CONFIG_AREA_SIZE, 0, 0, 0)) return false;
    return true;
}

}  // namespace

u32 Task_SetupBaudrate_KilnF::_SetSignatureToDeviceInfo(const FlashSession& session,
                                                        const BootKilnF::Signature& signature)
{
    DeviceInfo& device = *session.device;
    const std::string name = GetSignatureDeviceName(signature.bytes, NAME_LENGTH);
    // Once a load is completed, the connected device must carry the same name; before that, the
    // name is taken from the signature.
    if (device.IsLoadCompleted() && device.productName != name) return SetResult(qvlerr::DEVICE_MISMATCH);
    device.productName = name;
    MemoryInfo areas;
    if (!BuildSignatureAreas(device.deviceCode, signature, device.protocolCode, areas)) {
        return SetResult(qvlerr::DEVICE_NOT_SUPPORTED);
    }
    return UtilityKilnF::StoreOrCompareAreas(session, areas);
}

u32 Task_SetupBaudrate_KilnF::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_SETUP, 0, false);
    SetResult(0);
    DeviceInfo& device = *session.device;
    AbstractDriver* link = session.driver;
    auto info = [&](u32 type) { return UtilityKilnF::GetKilnFInfo(device.deviceCode, type); };
    const bool kpx = info(UtilityKilnF::INFO_KPX) != 0;
    const u32 interface = link->GetInterfaceType();
    u32 result = UtilityKilnF::SwitchBaudrateAndAuthenticate(session, baudrate_, interface != INTERFACE_SERIAL_SLOW && interface != INTERFACE_USB,
                                                            info(UtilityKilnF::INFO_ID_LENGTH), kpx);
    // With the device check off, the signature is not requested and this task leaves the product
    // name and memory areas as they are.
    if (result == 0 && session.settings->config[CONFIG_DEVICE_CHECK_OFF] == 0) {
        BootKilnF::Signature signature;
        result = BootKilnF::GetSignature(link, &signature, kpx);
        if (result == 0) result = _SetSignatureToDeviceInfo(session, signature);
    }
    if (result == 0 && session.settings->config[CONFIG_VALUE] != 0) {
        u8 version[3];
        result = BootKilnF::GetVersion(link, version);
        // The three bytes are printed as numbers, so 1, 2 and 3 give "V1.23".
        if (result == 0) device.versionText = string_Format("V%d.%d%d", version[0], version[1], version[2]);
    }
    if (result == 0 && info(UtilityKilnF::INFO_TRUSTED_MEMORY) != 0) {
        BootKilnF::TMData tm;
        result = BootKilnF::GetTMemory(link, &tm);
        if (result == 0) device.specialAreas = {{tm.enable == 0, tm.start, tm.end}};
    }
    if (result == 0 && info(UtilityKilnF::INFO_ICU_MODE) != 0) {
        // Starts at a nonzero value, so icuMode becomes true only if the check delivers 0x00.
        u8 accepted = 0xFF;
        result = BootKilnF::CheckICUMode(link, &accepted);
        if (result == 0) device.icuMode = accepted == 0x00;
    }
    session.events->End(result);
    return result;
}
