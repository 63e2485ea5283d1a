#include "windows/link/PortList.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/core/Utility.h"

bool IsComPortName(const std::string& name)
{
    if (name.size() < 4 || name.size() > 8) return false;
    if (std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(name[2])) != 'M')
        return false;
    if (!std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    return std::strtoul(name.c_str() + 3, nullptr, 10) != 0;
}

u32 ListedPortNumber(const std::string& name)
{
    if (name.compare(0, 3, "COM") != 0) return 0;
    const int number = std::atoi(name.c_str() + 3);
    return number > 0 ? static_cast<u32>(number) : 0;
}

bool ParseUsbInstanceId(const std::string& instanceId, u16& vendorId, u16& productId, std::string& serial)
{
    const std::vector<std::string> parts = string_Split(instanceId, "\\");
    if (parts.size() != 3 || parts[0] != "USB") return false;
    const std::string& ids = parts[1];
    if (ids.size() < 13 || ids.compare(0, 4, "VID_") != 0 || ids.compare(9, 4, "PID_") != 0) return false;
    unsigned vendor = 0;
    unsigned product = 0;
    if (std::sscanf(ids.substr(4, 4).c_str(), "%x", &vendor) != 1) return false;
    if (std::sscanf(ids.substr(13, 4).c_str(), "%x", &product) != 1) return false;
    vendorId = static_cast<u16>(vendor);
    productId = static_cast<u16>(product);
    serial = parts[2];
    return true;
}

std::string CutUtf8(const std::string& text, size_t most)
{
    if (text.size() <= most) return text;
    size_t end = most;
    // Back over continuation bytes to the start of the character that would be cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

u32 WritePortList(std::vector<PortEntry> entries, u32 count, tag_QVL_CommListInfo* records)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PortEntry& a, const PortEntry& b) { return a.number < b.number; });
    const u32 written = records == nullptr ? 0 : static_cast<u32>(std::min<u64>(count, entries.size()));
    for (u32 i = 0; i < written; ++i) {
        tag_QVL_CommListInfo& record = records[i];
        std::memset(&record, 0, sizeof(record));
        string_CopyTo(entries[i].name, record.name, sizeof(record.name), true);
        string_CopyTo(CutUtf8(entries[i].description, sizeof(record.description) - 1), record.description, sizeof(record.description), true);
        record.available = 1;
        record.reserved = static_cast<u32>(entries[i].vendorId) << 16 | entries[i].productId;
    }
    return written;
}
