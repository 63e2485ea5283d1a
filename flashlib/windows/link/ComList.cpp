// The serial ports of the device-setup database.
#include "windows/link/Win32.h"
#include <setupapi.h>

#include <vector>

#include "link/AbstractCom.h"
#include "windows/api/core/SystemText.h"
#include "windows/link/PortList.h"

namespace {

std::string ReadPortName(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return std::string();
    char name[64] = {};
    DWORD size = sizeof(name) - 1;
    DWORD type = 0;
    RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    return type == REG_SZ ? std::string(name) : std::string();
}

std::string ReadDescription(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    wchar_t text[128] = {};
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_DEVICEDESC, nullptr, reinterpret_cast<BYTE*>(text),
                                           sizeof(text) - sizeof(wchar_t), nullptr))
        return std::string();
    return Utf8FromWide(text, static_cast<int>(wcsnlen(text, 127)));
}

}  // namespace

u32 AbstractCom::GetCommList(u32 maximum, tag_QVL_CommListInfo* records)
{
    GUID classGuid;
    DWORD guidCount = 0;
    if (!SetupDiClassGuidsFromNameA("PORTS", &classGuid, 1, &guidCount) || guidCount == 0) return 0;
    std::vector<PortEntry> entries;
    HDEVINFO set = SetupDiGetClassDevsA(&classGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_PROFILE);
    if (set != INVALID_HANDLE_VALUE) {
        // Every port is read before the list is cut to the caller's count,
        // so that a short list holds the lowest port numbers.
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof(device);
        for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
            PortEntry entry;
            entry.name = ReadPortName(set, device);
            entry.number = ListedPortNumber(entry.name);
            if (entry.number == 0) continue;
            entry.description = ReadDescription(set, device);
            char instanceId[256] = {};
            if (SetupDiGetDeviceInstanceIdA(set, &device, instanceId, sizeof(instanceId), nullptr)) {
                CharUpperA(instanceId);
                std::string serial;
                ParseUsbInstanceId(instanceId, entry.vendorId, entry.productId, serial);
            }
            entries.push_back(std::move(entry));
        }
        SetupDiDestroyDeviceInfoList(set);
    }
    return WritePortList(std::move(entries), maximum, records);
}
