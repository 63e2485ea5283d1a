// The serial ports of the device-setup database.
#include "windows/link/Win32.h"
#include <setupapi.h>

#include <cstring>
#include <string>

#include "link/AbstractCom.h"
#include "windows/link/PortList.h"

namespace {

std::string ReadPortName(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    // This call reports failure with INVALID_HANDLE_VALUE, not with a null key.
    if (key == INVALID_HANDLE_VALUE) return std::string();
    char name[64] = {};
    // A registry string may be stored without its terminator, so the last byte is held back and
    // stays zero.
    DWORD size = sizeof(name) - 1;
    RegQueryValueExA(key, "PortName", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    return std::string(name);
}

// The description in the system's code page; empty when there is none.
std::string ReadDescription(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    char text[128] = {};
    if (!SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_DEVICEDESC, nullptr, reinterpret_cast<BYTE*>(text),
                                           sizeof(text), nullptr))
        return std::string();
    // The length search is bounded by the buffer, so a text that fills it without a terminator is
    // not read past its end.
    return std::string(text, strnlen(text, sizeof(text)));
}

}  // namespace

u32 AbstractCom::GetCommList(u32 maximum, tag_QVL_CommListInfo* records)
{
    GUID classGuid;
    DWORD guidCount = 0;
    if (!SetupDiClassGuidsFromNameA("PORTS", &classGuid, 1, &guidCount) || guidCount == 0) return 0;
    // Limits the set to devices present now and in the current hardware profile. A failure is not
    // handled here: the reader below then finds no entry, and ListPorts still runs.
    HDEVINFO set = SetupDiGetClassDevsA(&classGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_PROFILE);
    const auto read = [set](u32 index, PortEntry& entry) {
        if (set == INVALID_HANDLE_VALUE) return false;
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof(device);
        // False means that there is no device at this index, which ends the enumeration; true
        // means that the entry was filled in as far as possible.
        if (!SetupDiEnumDeviceInfo(set, index, &device)) return false;
        entry.name = ReadPortName(set, device);
        entry.number = ListedPortNumber(entry.name);
        // Without a usable port number the entry still counts as read, and the slower lookups of
        // description and USB ids are skipped.
        if (entry.number == 0) return true;
        entry.description = ReadDescription(set, device);
        char instanceId[256] = {};
        if (SetupDiGetDeviceInstanceIdA(set, &device, instanceId, sizeof(instanceId), nullptr)) {
            CharUpperA(instanceId);
            std::string serial;
            // The serial is needed for the call alone and is dropped; vendor and product ids go
            // into the entry.
            ParseUsbInstanceId(instanceId, entry.vendorId, entry.productId, serial);
        }
        return true;
    };
    const u32 written = ListPorts(read, maximum, records);
    // The reader uses the set, so it is destroyed after ListPorts has returned.
    if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
    return written;
}
