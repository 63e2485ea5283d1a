// Stand-in flash-programming library: the exported functions the partition
// core binds, over a scripted trust-zone device, logging every call.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <sstream>
#include <string>

#include "FakeQvlState.h"
#include "api/core/QVL.h"

// Serves as a session's identity: the calls below work on the one shared state, so two sessions
// open at once see the same options, memory and scripted failures.
struct QVL_FLASHHANDLE {
    std::uint32_t protocol;
};

// An image kept sparse by address: a missing key is a byte that was not set and reads as 0xFF.
// Options are held apart from the data, as whole byte strings by number.
struct QVL_HEXHANDLE {
    std::map<std::uint32_t, std::uint8_t> data;
    std::map<std::uint32_t, std::vector<std::uint8_t>> options;
};

namespace {

constexpr std::uint32_t RESULT_ARGUMENT = 0xE2000001;
constexpr std::uint32_t RESULT_UNSUPPORTED = 0xE2000105;
constexpr std::uint32_t RESULT_VERIFY = 0xE3000201;
constexpr std::uint32_t RESULT_OVERLAP = 0xE3000101;

// No call here resets this record, so scripted failures, memory and logged calls carry over until
// the test changes them through the pointer from FakeQvl_State.
FakeQvlState state;
// Sessions belong to the stand-in, so one a test leaves open is freed at exit
// rather than reported as a leak of the code under test.
std::list<std::unique_ptr<QVL_FLASHHANDLE>> sessions;

// Null bytes give an empty text whatever the length; 0x01 and 0xAB give "01AB".
std::string hex(const std::uint8_t* bytes, std::uint32_t length)
{
    std::string text;
    char pair[3];
    for (std::uint32_t i = 0; bytes && i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

std::string flagText(std::uint32_t value)
{
    // Room for "0x", eight digits and the terminating zero: 2 + 8 + 1 = 11.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The separator starts as a space and becomes a comma after the first argument, so mode 1, speed 2
// and flags 0 give "QVL_Connect 1,2,0". FakeQvlState::callNames cuts each line at its first space
// and depends on this form.
template <typename... Arguments>
void record(const char* name, const Arguments&... arguments)
{
    std::ostringstream line;
    line << name;
    if constexpr (sizeof...(Arguments) > 0) {
        const char* separator = " ";
        ((line << separator << arguments, separator = ","), ...);
    }
    state.calls.push_back(line.str());
    // The hook is a weak symbol, whose address is null when no definition is linked in, hence the
    // test. As the calls record themselves before they ask outcome, the hook can still script the
    // failure of the call just logged.
    if (FakeQvl_OnCall) FakeQvl_OnCall(state);
}

// The scripted failure of this call, recorded as the last result.
std::uint32_t outcome(const std::string& name, const std::string& number = "")
{
    // An entry for "Name number" outranks one for the plain name. A test can thus fail
    // "QVL_GetDeviceInfo 200" alone, or fail all kinds and let one through with an entry of 0.
    auto failure = state.failures.find(name + " " + number);
    if (failure == state.failures.end()) failure = state.failures.find(name);
    // Success leaves the last error as it was, so QVL_GetLastError tells of the latest failure,
    // not of the latest call.
    if (failure == state.failures.end()) return 0;
    state.lastError = failure->second;
    state.lastFailure = name;
    return failure->second;
}

std::uint32_t fail(std::uint32_t code, const std::string& name)
{
    state.lastError = code;
    state.lastFailure = name;
    return code;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) FakeQvlState* FakeQvl_State()
{
    return &state;
}

// Leaves no line in the log, unlike QVL_GetLastErrorString.
QVL_API uint32_t QVL_GetLastError(void)
{
    return state.lastError;
}

QVL_API uint32_t QVL_GetLastErrorString(uint32_t language, char* buffer, uint32_t size)
{
    record("QVL_GetLastErrorString", language, size);
    // Closing a null handle, for instance, gives "EN: QVL_Close failed with 0xE2000001".
    const std::string text =
        (language == 1041 ? "JA: " : "EN: ") + state.lastFailure + " failed with " + flagText(state.lastError);
    if (buffer && size) {
        // Fills the whole buffer without an end when the text is long.
        std::memset(buffer, 'x', size);
        // The extra byte is the terminating zero, copied only when it fits: a text of 40
        // characters needs a size of 41.
        std::memcpy(buffer, text.c_str(), std::min<std::size_t>(text.size() + 1, size));
    }
    return state.lastError;
}

// The list owns the session and the caller only borrows the pointer, which stays valid until
// QVL_Close, whatever other sessions come and go. A scripted failure returns null and leaves the
// count alone.
QVL_API QVL_FLASHHANDLE* QVL_Open(uint32_t protocol, uint32_t tool, const char* port, uint32_t interfaceType,
                                  uint32_t flags, QVL_INFORMATIONPROC information, QVL_QUERYPROC query)
{
    record("QVL_Open", protocol, tool, port ? port : "(none)", interfaceType, flagText(flags),
           information ? "info" : "-", query ? "query" : "-");
    if (outcome("QVL_Open")) return nullptr;
    ++state.openSessions;
    return sessions.emplace_back(std::make_unique<QVL_FLASHHANDLE>(QVL_FLASHHANDLE{protocol})).get();
}

QVL_API uint32_t QVL_Close(QVL_FLASHHANDLE* handle, uint32_t mode)
{
    record("QVL_Close", mode);
    if (!handle) return fail(RESULT_ARGUMENT, "QVL_Close");
    // A scripted failure returns before the count and the list change, so the session stays open
    // and a later close can still end it.
    if (const std::uint32_t result = outcome("QVL_Close")) return result;
    --state.openSessions;
    sessions.remove_if([handle](const auto& session) { return session.get() == handle; });
    return 0;
}

QVL_API uint32_t QVL_SetPowerSupply(QVL_FLASHHANDLE*, uint16_t voltage)
{
    record("QVL_SetPowerSupply", voltage);
    // A refused voltage outranks a scripted failure, and lets a test turn down single values while
    // others pass.
    if (state.refusedVoltages.count(voltage)) return fail(0xE4000101, "QVL_SetPowerSupply");
    return outcome("QVL_SetPowerSupply");
}

QVL_API uint32_t QVL_Connect(QVL_FLASHHANDLE*, uint32_t mode, uint32_t speed, uint32_t flags)
{
    record("QVL_Connect", mode, speed, flags);
    return outcome("QVL_Connect");
}

QVL_API uint32_t QVL_GetBaudrateInfo(QVL_FLASHHANDLE*, tag_QVL_BaudrateInfo* info, uint32_t* speeds)
{
    record("QVL_GetBaudrateInfo");
    if (!info) return fail(RESULT_ARGUMENT, "QVL_GetBaudrateInfo");
    if (const std::uint32_t result = outcome("QVL_GetBaudrateInfo")) return result;
    *info = tag_QVL_BaudrateInfo{};
    info->settable = state.rateSettable;
    info->count = static_cast<std::uint32_t>(state.rates.size());
    info->defaultRate = state.defaultRate;
    // Null speeds are for a caller that wants only the count. At most 64 rates are copied, while
    // the count above gives their full number.
    for (std::size_t i = 0; speeds && i < state.rates.size() && i < 64; ++i) speeds[i] = state.rates[i];
    return 0;
}

QVL_API uint32_t QVL_SetupBaudrate(QVL_FLASHHANDLE*, uint32_t speed)
{
    record("QVL_SetupBaudrate", speed);
    return outcome("QVL_SetupBaudrate");
}

QVL_API uint32_t QVL_GetDeviceInfo(QVL_FLASHHANDLE*, uint32_t kind, uint32_t* value)
{
    record("QVL_GetDeviceInfo", kind);
    if (const std::uint32_t result = outcome("QVL_GetDeviceInfo", std::to_string(kind))) return result;
    const auto found = state.deviceInfo.find(kind);
    // A kind the test did not script and a null value both end as unsupported.
    if (found == state.deviceInfo.end() || !value) return fail(RESULT_UNSUPPORTED, "QVL_GetDeviceInfo");
    *value = found->second;
    return 0;
}

QVL_API uint32_t QVL_ReadDeviceOption(QVL_FLASHHANDLE*, QVL_HEXHANDLE* image, uint32_t options, uint32_t flags)
{
    record("QVL_ReadDeviceOption", options, flags);
    if (const std::uint32_t result = outcome("QVL_ReadDeviceOption", std::to_string(options))) return result;
    const auto found = state.options.find(options);
    if (found == state.options.end()) return fail(RESULT_UNSUPPORTED, "QVL_ReadDeviceOption");
    // Replaces the image's earlier bytes for this option; its data bytes stay as they were.
    image->options[options] = found->second;
    return 0;
}

QVL_API uint32_t QVL_WriteDeviceOption(QVL_FLASHHANDLE*, QVL_HEXHANDLE* image, uint32_t options, uint32_t flags)
{
    record("QVL_WriteDeviceOption", options, flags);
    if (const std::uint32_t result = outcome("QVL_WriteDeviceOption", std::to_string(options))) return result;
    // An option the image lacks is written as an empty one, since the lookup adds it.
    state.options[options] = image->options[options];
    return 0;
}

QVL_API uint32_t QVL_VerifyDeviceOption(QVL_FLASHHANDLE*, QVL_HEXHANDLE* image, uint32_t options, uint32_t flags)
{
    record("QVL_VerifyDeviceOption", options, flags);
    if (const std::uint32_t result = outcome("QVL_VerifyDeviceOption", std::to_string(options))) return result;
    // Compares length as well as bytes; an option absent on one side counts as empty.
    return state.options[options] == image->options[options] ? 0 : fail(RESULT_VERIFY, "QVL_VerifyDeviceOption");
}

QVL_API uint32_t QVL_RangeWrite(QVL_FLASHHANDLE*, QVL_HEXHANDLE* image, uint32_t start, uint32_t end,
                                uint32_t flags)
{
    record("QVL_RangeWrite", flagText(start), flagText(end), flagText(flags));
    if (const std::uint32_t result = outcome("QVL_RangeWrite")) return result;
    // The end address is included: 0x1000 to 0x10FF is 256 bytes. The counter has 64 bits because
    // a 32-bit one would wrap to 0 after an end of 0xFFFFFFFF and never leave the loop.
    for (std::uint64_t address = start; address <= end; ++address) {
        const auto byte = image->data.find(static_cast<std::uint32_t>(address));
        // Gaps in the image overwrite the device with 0xFF rather than keep what it held.
        state.memory[static_cast<std::uint32_t>(address)] = byte == image->data.end() ? 0xFF : byte->second;
    }
    return 0;
}

QVL_API uint32_t QVL_RangeVerify(QVL_FLASHHANDLE*, QVL_HEXHANDLE* image, uint32_t start, uint32_t end,
                                 uint32_t flags)
{
    record("QVL_RangeVerify", flagText(start), flagText(end), flagText(flags));
    if (const std::uint32_t result = outcome("QVL_RangeVerify")) return result;
    for (std::uint64_t address = start; address <= end; ++address) {
        const auto a = static_cast<std::uint32_t>(address);
        // Asking count first keeps the lookup from adding entries, so a verify changes neither the
        // device nor the image.
        const std::uint8_t device = state.memory.count(a) ? state.memory[a] : 0xFF;
        const std::uint8_t wanted = image->data.count(a) ? image->data[a] : 0xFF;
        if (device != wanted) return fail(RESULT_VERIFY, "QVL_RangeVerify");
    }
    return 0;
}

QVL_API uint32_t QVL_RangeRead(QVL_FLASHHANDLE*, QVL_HEXHANDLE* image, uint32_t start, uint32_t end,
                               uint32_t flags)
{
    record("QVL_RangeRead", flagText(start), flagText(end), flagText(flags));
    if (const std::uint32_t result = outcome("QVL_RangeRead")) return result;
    for (std::uint64_t address = start; address <= end; ++address) {
        const auto a = static_cast<std::uint32_t>(address);
        // Unwritten bytes are stored too, so the whole range counts as set in the image
        // afterwards, and QVLHex_SetData over it needs the 0x200 flag.
        image->data[a] = state.memory.count(a) ? state.memory[a] : 0xFF;
    }
    return 0;
}

QVL_API uint32_t QVL_SetConnectInfo(QVL_FLASHHANDLE*, uint32_t kind, uint32_t length, const uint8_t* data)
{
    record("QVL_SetConnectInfo", kind, length, hex(data, length));
    return outcome("QVL_SetConnectInfo");
}

// Logs and answers only: the bytes in state.memory stay, so a range read after an erase still
// returns them.
QVL_API uint32_t QVL_Erase(QVL_FLASHHANDLE*, uint32_t area, uint32_t flags)
{
    record("QVL_Erase", flagText(area), flags);
    return outcome("QVL_Erase");
}

#ifndef FAKE_QVL_WITHOUT_BOOT_IMAGE
// Defining the macro above leaves this export out, so a program looking it up by name finds none.
QVL_API uint32_t QVL_LoadBootImageFile(QVL_FLASHHANDLE*, uint32_t kind, const char* file)
{
    record("QVL_LoadBootImageFile", kind, file ? file : "(none)");
    return outcome("QVL_LoadBootImageFile");
}
#endif

// The caller owns the image until QVLHex_Delete; unlike sessions, images are in no list here, and
// liveImages shows a test how many are still held.
QVL_API QVL_HEXHANDLE* QVLHex_Create(void)
{
    record("QVLHex_Create");
    if (outcome("QVLHex_Create")) return nullptr;
    ++state.liveImages;
    return new QVL_HEXHANDLE;
}

QVL_API void QVLHex_Delete(QVL_HEXHANDLE* handle)
{
    record("QVLHex_Delete");
    // A null handle is logged but not counted.
    if (!handle) return;
    --state.liveImages;
    delete handle;
}

// Returns a size, not a result code: 0 means either an empty option or none, and the last error
// stays unchanged.
QVL_API uint32_t QVLHex_GetOptionSize(QVL_HEXHANDLE* handle, uint32_t type)
{
    record("QVLHex_GetOptionSize", type);
    const auto found = handle->options.find(type);
    return found == handle->options.end() ? 0 : static_cast<std::uint32_t>(found->second.size());
}

QVL_API uint32_t QVLHex_GetOption(QVL_HEXHANDLE* handle, uint32_t type, uint32_t size, void* data)
{
    record("QVLHex_GetOption", type, size);
    const auto found = handle->options.find(type);
    // The size is the room in the caller's buffer, so a larger one is accepted. The copied length
    // is not reported; QVLHex_GetOptionSize tells it.
    if (found == handle->options.end() || found->second.size() > size) return fail(RESULT_ARGUMENT, "QVLHex_GetOption");
    std::memcpy(data, found->second.data(), found->second.size());
    return 0;
}

QVL_API uint32_t QVLHex_SetOption(QVL_HEXHANDLE* handle, uint32_t type, uint32_t size, const void* data)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    record("QVLHex_SetOption", type, size, hex(bytes, size));
    if (const std::uint32_t result = outcome("QVLHex_SetOption")) return result;
    // Replaces the whole option, so a shorter value leaves no old bytes behind.
    handle->options[type].assign(bytes, bytes + size);
    return 0;
}

QVL_API uint32_t QVLHex_SetData(QVL_HEXHANDLE* handle, uint32_t address, uint32_t size, const uint8_t* data,
                                uint32_t flags)
{
    record("QVLHex_SetData", flagText(address), size, hex(data, size), flagText(flags));
    for (std::uint32_t i = 0; i < size; ++i) {
        // Without flag 0x200 a byte already set stops the call, and the bytes before it stay
        // stored: four bytes at 0x1000 over an image holding 0x1002 set 0x1000 and 0x1001, then
        // fail.
        if (!(flags & 0x200) && handle->data.count(address + i)) return fail(RESULT_OVERLAP, "QVLHex_SetData");
        handle->data[address + i] = data[i];
    }
    return 0;
}

QVL_API uint32_t QVLHex_GetData(QVL_HEXHANDLE* handle, uint32_t address, uint32_t size, uint8_t* data,
                                uint32_t flags)
{
    record("QVLHex_GetData", flagText(address), size, flagText(flags));
    for (std::uint32_t i = 0; i < size; ++i) {
        const auto byte = handle->data.find(address + i);
        // Gaps are filled without being added to the image, so a later QVLHex_SetData there meets
        // no overlap.
        data[i] = byte == handle->data.end() ? 0xFF : byte->second;
    }
    return 0;
}
