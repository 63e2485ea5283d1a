/*
 * Computes checksums of the program image and prints them beside those of the device. The two
 * tasks share the device description: the calculating task stores the kind and appends to
 * fileChecksums, and the output task later reads the kind and both result lists. The calculation
 * therefore has to run before the output.
 */
#include "api/Task_CheckSum_Common.h"

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "image/HexBuffer.h"

namespace {

// The 32-bit additive sum: its report lines carry no address span.
constexpr u32 KIND_ADDITIVE_32 = 1;

// Each valueFormat must consume exactly one u32, as ReportLines passes it the bare sum.
struct KindReport {
    u32 kind;
    const char* name;
    const char* valueFormat;
};

constexpr KindReport KIND_REPORTS[] = {
    {KIND_ADDITIVE_32, "32bit Additive", "%08X"}, {2, "CRC-32", "%08X"},        {4, "16bit Subtractive", "%04X"},
    {8, "CRC-16", "%04X"},                        {32, "16bit Additive", "%04X"},
};
constexpr KindReport OTHER_KIND = {0, "", "%08X"};

// Matches the whole value, not single bits: kind 8 finds CRC-16, while 3 finds no row and falls
// back to OTHER_KIND. The reference stays valid because the rows are static constants.
const KindReport& ReportOf(u32 kind)
{
    for (const KindReport& r : KIND_REPORTS)
        if (r.kind == kind) return r;
    return OTHER_KIND;
}

void ReportLines(EventControl& events, const MemoryInfo& memory, u32 kind,
                 const std::vector<TaskResult::CheckSumResult>& results)
{
    const KindReport& report = ReportOf(kind);
    for (const TaskResult::CheckSumResult& r : results) {
        const std::string label = string_Format("[%s] ", memory.GetAreaName(r.areaType).c_str());
        // The width is a minimum: under %04X a sum of 0x2A prints as 002A, while a sum above
        // 0xFFFF would print in full.
        const std::string value = string_Format(report.valueFormat, r.value);
        if (kind == KIND_ADDITIVE_32) {
            events.Message(EVENT_MESSAGE_CHECKSUM, string_Format("%-20s: %s", label.c_str(), value.c_str()));
        } else {
            const std::string span = string_Format("%08X - %08X", r.firstAddress, r.lastAddress);
            events.Message(EVENT_MESSAGE_CHECKSUM,
                           string_Format("%-20s %s: %s", label.c_str(), span.c_str(), value.c_str()));
        }
    }
}

}  // namespace

u32 Task_CalcHexCheckSum_Common::Run(const FlashSession& session)
{
    SetResult(0);
    DeviceInfo& device = *session.device;
    const MemoryInfo& memory = device.memory;
    device.checksumKind = checksumKind_;
    if (rangeMode_) {
        // Each span is labelled with the area of its start address, so a span should lie within
        // one area. If a sum fails, the results already appended stay in the list.
        for (const Address& r : ranges_.GetList()) {
            u32 sum = 0;
            const u32 result = image_->CalcChecksum(checksumKind_, r.start, r.end, sum);
            if (result != 0) return result;
            device.fileChecksums.push_back({memory.GetAreaType(r.start), r.start, r.end, sum});
        }
        return 0;
    }
    for (u32 type : areaTypes_) {
        u32 sum = 0;
        const u32 result = memory.CalcHexChecksum(*image_, checksumKind_, type, 0, &sum);
        if (result != 0) return result;
        // A type that sums has a writable span, so it has a span of any kind.
        const Address span = memory.GetAreaAddress(type, MemoryInfo::Any).GetList().front();
        device.fileChecksums.push_back({type, span.start, span.end, sum});
    }
    return 0;
}

u32 Task_OutputCheckSum_Common::Run(const FlashSession& session)
{
    SetResult(0);
    const DeviceInfo& device = *session.device;
    // With no results at all not even the heading is sent.
    if (device.deviceChecksums.empty() && device.fileChecksums.empty()) return 0;
    EventControl& events = *session.events;
    events.Message(EVENT_MESSAGE_CHECKSUM, "");
    events.Message(EVENT_MESSAGE_CHECKSUM,
                   string_Format("%s checksum result:", ReportOf(device.checksumKind).name));
    if (!device.deviceChecksums.empty()) {
        events.Message(EVENT_MESSAGE_CHECKSUM, "Device checksum:");
        // Both lists are formatted by the one stored kind, so the device sums must be of the same
        // kind as the file sums.
        ReportLines(events, device.memory, device.checksumKind, device.deviceChecksums);
    }
    if (!device.fileChecksums.empty()) {
        events.Message(EVENT_MESSAGE_CHECKSUM, "File checksum:");
        ReportLines(events, device.memory, device.checksumKind, device.fileChecksums);
    }
    return 0;
}
