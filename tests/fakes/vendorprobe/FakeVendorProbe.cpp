// Stand-in vendor probe library: carries the boot bytes to a device model
// in the test, logs every call and can make any call fail with a text.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "FakeVendorProbeControl.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Each error buffer a caller passes must have this much room, since an unterminated outcome fills
// all of it.
constexpr std::size_t ERROR_AREA = 512;

struct Outcome {
    int result = 0;
    std::string text;
    bool unterminated = false;
};

// Everything a test can change sits in this one object, so FakeVendor_Reset can restore it by
// assigning a fresh one, which also drops unread bytes and the SWD choice.
struct State {
    void (*target)(void*, const uint8_t*, uint32_t) = nullptr;
    void* context = nullptr;
    void (*reading)(void*) = nullptr;
    void* readingContext = nullptr;
    std::deque<uint8_t> toHost;
    bool swd = false;
    std::map<std::string, Outcome> outcomes;
    std::vector<std::string> calls;
};

State s;

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...)
{
    // A longer line is cut to 511 characters.
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s.calls.emplace_back(line);
}

// The scripted outcome of the function, if any, with its text in the area.
bool Scripted(const char* function, char* error, int* result)
{
    // The return value tells whether an outcome was scripted, as its result may itself be 0. The
    // outcome stays for later calls until it is replaced or reset.
    auto it = s.outcomes.find(function);
    if (it == s.outcomes.end()) return false;
    if (it->second.unterminated) {
        std::memset(error, 'E', ERROR_AREA);
    } else {
        std::snprintf(error, ERROR_AREA, "%s", it->second.text.c_str());
    }
    *result = it->second.result;
    return true;
}

}  // namespace

EXPORT int connectBootForLYX(const char* probe, int supplyVoltage, int speed, char* error)
{
    Log("connectBootForLYX %s %d %d", probe, supplyVoltage, speed);
    int result = 0;
    if (Scripted("connect", error, &result)) return result;
    // Success writes a text as well, so only the result tells a failure from a connection.
    std::snprintf(error, ERROR_AREA, "connected");
    return 0;
}

EXPORT int disconnectBootForLYX(char* error)
{
    Log("disconnectBootForLYX");
    int result = 0;
    return Scripted("disconnect", error, &result) ? result : 0;
}

// Leaves no line in the log, so polling does not show there. With fewer bytes waiting than asked
// for, it returns what there is, down to 0.
EXPORT int readDataBoot(unsigned char* buffer, unsigned int length, char* error)
{
    int result = 0;
    if (Scripted("read", error, &result)) return result;
    // Runs before the waiting bytes are counted, so what the line model sends now is returned by
    // this same read.
    if (s.reading != nullptr) s.reading(s.readingContext);
    const auto n = static_cast<unsigned int>(std::min<std::size_t>(length, s.toHost.size()));
    for (unsigned int i = 0; i < n; ++i) {
        buffer[i] = s.toHost.front();
        s.toHost.pop_front();
    }
    return static_cast<int>(n);
}

EXPORT int writeDataBoot(const unsigned char* data, unsigned int length, char* error)
{
    Log("writeDataBoot %u", length);
    int result = 0;
    if (Scripted("write", error, &result)) return result;
    // The device model runs inside the write, so its answer can be waiting before the host's first
    // read. A scripted result returns earlier, and the model then sees nothing.
    if (s.target != nullptr) s.target(s.context, data, length);
    return static_cast<int>(length);
}

EXPORT void selectBootInterface(int bootInterface)
{
    Log("selectBootInterface %d", bootInterface);
    s.swd = bootInterface == 1;
}

EXPORT void FakeVendor_Reset()
{
    s = State();
}

EXPORT void FakeVendor_SetTarget(void (*receive)(void*, const uint8_t*, uint32_t), void* context)
{
    s.target = receive;
    s.context = context;
}

EXPORT void FakeVendor_SetOnRead(void (*reading)(void*), void* context)
{
    s.reading = reading;
    s.readingContext = context;
}

EXPORT void FakeVendor_SendToHost(const uint8_t* bytes, uint32_t length)
{
    // With SWD selected, an answer of 3 bytes gains 5 zeros. The padding goes by the length of one
    // call, so a 10-byte answer sent as 5 and 5 would get zeros in its middle.
    s.toHost.insert(s.toHost.end(), bytes, bytes + length);
    // Over SWD the host reads eight bytes of every reply packet before its
    // length; shorter packets come padded. The lone boot-code byte does not.
    for (uint32_t n = length; s.swd && n > 1 && n < 8; ++n) s.toHost.push_back(0);
}

EXPORT void FakeVendor_SetResult(const char* function, int result, const char* text, int unterminated)
{
    // The key is the short name that Scripted is given, such as "connect", not the exported one.
    s.outcomes[function] = Outcome{result, text != nullptr ? text : "", unterminated != 0};
}

EXPORT uint32_t FakeVendor_GetCalls(char* out, uint32_t size)
{
    std::string text;
    for (const std::string& line : s.calls) text += line + "\n";
    if (out != nullptr && size > 0) {
        // Keeps one byte for the terminating zero, which the returned length leaves out: a log of
        // 21 characters needs a size of 22. Null out asks for the length alone.
        const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    return static_cast<uint32_t>(text.size());
}
