/*
 * Turns device-setup entries, handed over one at a time by a reader callback, into fixed-size port
 * records, and takes port names and instance IDs apart. ListPorts neither opens a port nor queries
 * device setup itself; each record it writes is marked available. The two parsers keep no state
 * and are independent of each other.
 */
#include "windows/link/PortList.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/core/Utility.h"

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
    // The size test comes first because compare throws when its start lies past the end of the
    // string. An ID of just 13 characters passes here but fails at the product scan, which finds
    // no digits.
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

u32 ListPorts(const PortReader& read, u32 count, tag_QVL_CommListInfo* records)
{
    if (records == nullptr) return 0;
    std::vector<PortEntry> entries;
    PortEntry entry;
    for (u32 index = 0; entries.size() < count && read(index, entry); ++index) {
        // Entries whose number stays 0 are skipped without using up count.
        if (entry.number != 0) entries.push_back(std::move(entry));
        // The reader relies on number starting at 0, and a moved-from entry has unspecified
        // strings, so the next read gets a fresh one.
        entry = PortEntry();
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PortEntry& a, const PortEntry& b) { return a.number < b.number; });
    for (size_t i = 0; i < entries.size(); ++i) {
        tag_QVL_CommListInfo& record = records[i];
        std::memset(&record, 0, sizeof(record));
        string_CopyTo(entries[i].name, record.name, sizeof(record.name), true);
        string_CopyTo(entries[i].description, record.description, sizeof(record.description), true);
        record.available = 1;
        // Vendor 0x1234 and product 0x5678 give 0x12345678; widening to u32 first keeps the shift
        // out of signed int.
        record.reserved = static_cast<u32>(entries[i].vendorId) << 16 | entries[i].productId;
    }
    return static_cast<u32>(entries.size());
}
