// Stand-in for the J-Link probe library: a scripted probe list, a UART byte
// pipe to a target script, a CoreSight memory access port with the boot
// firmware's mailbox, reset and pin states, and a log of every call.
//
// A program that loads it in another process (brsa run by a test) scripts it
// from the environment, entries separated by ";":
//   FAKE_JLINK_SCRIPT  "probe SERIAL" an openable USB probe, "table 52,53"
//                      the UART entries of the function table (all four by
//                      default), "result NAME=VALUE" as FakeJLink_SetResult,
//                      "after N NAME=VALUE" as FakeJLink_SetResultAfterWrites,
//                      "step CONSUME HEX" as FakeJLink_AddTargetStep, "fault
//                      endless" or "fault claimed" as FakeJLink_SetReadFault
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "FakeJLinkControl.h"

#ifdef _WIN32
// C linkage keeps the names undecorated, so a program can bind them by name at run time.
#define EXPORT extern "C" __declspec(dllexport)
#else
#define EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// A probe that is not openable is still listed and can be selected; only opening it fails.
struct Probe {
    uint32_t serialNumber;
    std::string product;
    std::string nickname;
    bool openable;
};

// One scripted answer: reply is queued once the host has sent consume bytes beyond those that
// earlier steps used up.
struct Step {
    uint32_t consume;
    std::vector<uint8_t> reply;
};

// Layout of one batched access as the callers hand it over.
#pragma pack(push, 1)
struct AccessEntry {
    // Packed to 24 bytes: five 32-bit fields, then four single bytes from offset 20. AccessBatch
    // reads data, regIndex, accessPort and read, writes data and status, and ignores mask and
    // compare.
    uint32_t data;
    uint32_t mask;
    uint32_t compare;
    int32_t status;
    uint32_t unused;
    uint8_t regIndex;
    uint8_t accessPort;
    uint8_t read;
    uint8_t unused2;
};
#pragma pack(pop)

// An ordinary word of the simulated memory, which JLINKARM_SetRESET looks at when the reset line
// is released.
constexpr uint32_t JTAG_BOOT_MODE = 0x80011100;
constexpr uint32_t JTAG_BOOT_REQUEST = 0xA5;
// The three mailbox addresses are special only in MemoryRead and MemoryWrite, which the access
// port uses. JLINKARM_ReadMem and JLINKARM_WriteMem treat them as plain memory.
constexpr uint32_t MAILBOX_STATUS = 0x80011140;
constexpr uint32_t MAILBOX_HOST_TO_TARGET = 0x80011120;
constexpr uint32_t MAILBOX_TARGET_TO_HOST = 0x80011130;
constexpr uint32_t DPIDR = 0x2BA01477;
constexpr uint32_t PROBE_RECORD_SIZE = 264;

// A debug port model of the test's own: register accesses and the reset
// line go to it instead of the built-in registers.
struct DebugPort {
    // Its return value becomes the status of the access. While it is null the built-in registers
    // answer, even if reset is set.
    int (*access)(void* context, uint8_t index, int accessPort, int read, uint32_t* data) = nullptr;
    void (*reset)(void* context, int released) = nullptr;
    void* context = nullptr;
};

// Everything the fake remembers. FakeJLink_Reset assigns a fresh State, so the initial values here
// are what a test starts from after a reset.
struct State {
    DebugPort debugPort;
    std::vector<Probe> probes;
    std::string firmware = "J-Link Stand-in V1 compiled for tests";
    bool openErrorSet = false;
    std::string openError;
    // Index into probes, or -1 for none; OpenProbe then falls back to the first probe.
    int selected = -1;
    bool open = false;

    bool pinModes = true;
    bool accessBatch = true;
    // Bit n: index 52 + n of the function table holds its UART function.
    uint32_t uartTable = 0xF;
    bool uartCapability = true;
    int reset = 1, tck = 1, tms = 1;

    // Forced return values by function name. A function that finds its name here returns the value
    // before doing its normal work.
    std::map<std::string, int> results;
    // Results that take effect once the serial write they wait for was taken.
    struct LaterResult {
        // An absolute value of serialWrites, not a distance from now: asking for 2 more writes
        // after 3 were taken stores 5.
        uint64_t atWrite;
        std::string name;
        int value;
    };
    std::vector<LaterResult> laterResults;
    uint64_t serialWrites = 0;
    int readFault = 0;
    // Countdown to one failing access: 1 fails the next one, 0 is off.
    uint32_t failAccessIn = 0;

    // Holds all bytes since the last reset. Steps do not remove any; consumedMark counts how many
    // of them the steps have used up.
    std::vector<uint8_t> fromHost;
    uint64_t consumedMark = 0;
    std::deque<Step> steps;
    std::deque<uint8_t> toHost;
    // A limit of 0 means no limit. emptyAnswers is the number of empty reads before each delivery,
    // emptyLeft what remains of it now.
    uint32_t writeLimit = 0, readLimit = 0, emptyAnswers = 0, emptyLeft = 0;

    // Number of status reads still to be answered as busy.
    uint32_t busyReads = 0;
    bool neverReady = false;
    // Counts mailbox data reads made while no byte was queued for the host.
    uint32_t underruns = 0;

    uint32_t csw = 0, tar = 0, ctrlStat = 0, select = 0;
    // Sparse and by byte: an address that was not written reads as 0.
    std::map<uint32_t, uint8_t> memory;
    int isHalted = 0;

    // A device model behind the UART and the mailbox instead of the script.
    void (*target)(void*, const uint8_t*, uint32_t) = nullptr;
    // Contexts are handed back to their callbacks unchanged and are not owned here, so the test
    // keeps them alive while the callback is set.
    void* targetContext = nullptr;
    bool jtagBootEnters = true;
    // A program that runs on the core each time the host lets it go.
    void (*onGo)(void*) = nullptr;
    void* onGoContext = nullptr;
    void (*onWrite)(void*, uint32_t, uint32_t) = nullptr;
    void* onWriteContext = nullptr;
    // A line model that may hand the target's bytes over late.
    void (*onRead)(void*, uint32_t) = nullptr;
    void* onReadContext = nullptr;

    std::vector<std::string> calls;
    std::vector<std::string> accesses;
};

// Must stay above s_scriptedAtLoad: objects in one source file are constructed in order, and that
// one's constructor fills this one.
State s;

void ScriptFromEnvironment()
{
    // Without the variable the stream is empty and the loop does not run, which leaves the
    // defaults.
    const char* script = std::getenv("FAKE_JLINK_SCRIPT");
    std::istringstream entries(script != nullptr ? script : "");
    for (std::string entry; std::getline(entries, entry, ';');) {
        std::istringstream words(entry);
        std::string kind, value;
        words >> kind >> value;
        if (kind == "probe") s.probes.push_back({static_cast<uint32_t>(std::stoul(value)), "J-Link Stand-in", "", true});
        if (kind == "table") {
            // The list replaces the default of all four: "52,53" clears the mask, then sets bits 0
            // and 1, giving 3.
            s.uartTable = 0;
            std::istringstream indexes(value);
            for (std::string index; std::getline(indexes, index, ',');) s.uartTable |= 1u << (std::stoul(index) - 52);
        }
        if (kind == "result") {
            // The name runs up to the first equals sign and the rest is a decimal number, which
            // may be negative.
            const auto equals = value.find('=');
            s.results[value.substr(0, equals)] = std::stoi(value.substr(equals + 1));
        }
        // Here value holds the write count, so the NAME=VALUE word has to be read separately.
        // "after 2 UART_Read=-1" makes reads fail once two serial writes were taken.
        if (kind == "after") {
            std::string result;
            words >> result;
            const auto equals = result.find('=');
            s.laterResults.push_back({s.serialWrites + std::stoul(value), result.substr(0, equals),
                                      std::stoi(result.substr(equals + 1))});
        }
        if (kind == "step") {
            std::string hex;
            words >> hex;
            std::vector<uint8_t> reply;
            // Takes two digits a byte, so "0A1B" gives 0A and 1B; a single digit left at the end
            // is dropped.
            for (size_t i = 0; i + 1 < hex.size(); i += 2) {
                reply.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
            }
            s.steps.push_back({static_cast<uint32_t>(std::stoul(value)), reply});
        }
        if (kind == "fault" && value == "endless") s.readFault = FAKE_JLINK_ENDLESS_INPUT;
        if (kind == "fault" && value == "claimed") s.readFault = FAKE_JLINK_CLAIMED_READ;
    }
}

// Runs the script while the library is being loaded, before its loader can call a function. A
// later FakeJLink_Reset discards what it set up.
struct ScriptedAtLoad {
    ScriptedAtLoad() { ScriptFromEnvironment(); }
} s_scriptedAtLoad;

// The attribute lets the compiler check the arguments against the format.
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

// Leaves value untouched when nothing is forced, so callers may use it only after a true answer.
bool Override(const char* name, int* value)
{
    auto it = s.results.find(name);
    if (it == s.results.end()) return false;
    *value = it->second;
    return true;
}

void RunTarget()
{
    // One arrival can complete several steps. With 6 bytes received and the mark at 2, a step of 4
    // runs and moves the mark to 6; a following step of 1 waits. The mark cannot pass the size, so
    // the subtraction does not wrap.
    while (!s.steps.empty() && s.fromHost.size() - s.consumedMark >= s.steps.front().consume) {
        s.consumedMark += s.steps.front().consume;
        for (uint8_t b : s.steps.front().reply) s.toHost.push_back(b);
        s.steps.pop_front();
    }
}

// Common entry for UART writes and mailbox words. A device model gets the bytes before the
// scripted steps run, and both may add to toHost.
void HostBytes(const uint8_t* bytes, uint32_t length)
{
    s.fromHost.insert(s.fromHost.end(), bytes, bytes + length);
    if (s.target != nullptr) s.target(s.targetContext, bytes, length);
    RunTarget();
}

// The line model's turn before the host looks for the target's bytes, with
// the time the call may wait for them.
void Reading(uint32_t timeoutMs)
{
    // Called before toHost is examined, so that bytes the callback delivers count for the very
    // same read.
    if (s.onRead != nullptr) s.onRead(s.onReadContext, timeoutMs);
}

uint32_t MemoryRead(uint32_t address)
{
    if (address == MAILBOX_STATUS) {
        Reading(0);
        // The answer is 2 with nothing queued for the host and 0 with bytes waiting. While busy,
        // both low bits are set whatever the queue holds.
        uint32_t status = s.toHost.empty() ? 2 : 0;
        // Comes before the busy count, so a mailbox that is never ready does not use that count
        // up.
        if (s.neverReady) return 3;
        if (s.busyReads > 0) {
            --s.busyReads;
            status |= 3;
        }
        return status;
    }
    if (address == MAILBOX_TARGET_TO_HOST) {
        // Such a read still returns a word, 0, so the counter is how a test notices a host that
        // did not check the status first.
        if (s.toHost.empty()) ++s.underruns;
        uint32_t word = 0;
        // The first byte goes lowest and a short tail is filled with zeros: 11 22 33 reads as
        // 0x00332211 and empties the queue.
        for (int i = 0; i < 4 && !s.toHost.empty(); ++i) {
            word |= static_cast<uint32_t>(s.toHost.front()) << (8 * i);
            s.toHost.pop_front();
        }
        return word;
    }
    uint32_t word = 0;
    // Assembled from single bytes, lowest address first, so unaligned addresses work too.
    for (int i = 0; i < 4; ++i) {
        auto it = s.memory.find(address + i);
        if (it != s.memory.end()) word |= static_cast<uint32_t>(it->second) << (8 * i);
    }
    return word;
}

void MemoryWrite(uint32_t address, uint32_t word)
{
    // Split lowest byte first, the same order in which MemoryRead puts a word together.
    uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
                        static_cast<uint8_t>(word >> 24)};
    if (address == MAILBOX_HOST_TO_TARGET) {
        // A mailbox word counts as four received bytes even if the host's message ended earlier,
        // so step lengths must include that padding.
        HostBytes(bytes, 4);
        return;
    }
    for (int i = 0; i < 4; ++i) s.memory[address + i] = bytes[i];
}

// One debug-port or access-port access; answers the status the caller sees.
int Access(uint8_t index, bool accessPort, bool read, uint32_t* data)
{
    // With 3 set, two accesses pass and the third fails, after which the countdown is off. It
    // stands before the debug port model, so it covers that too. The failing access leaves data
    // and the registers as they were.
    if (s.failAccessIn != 0 && --s.failAccessIn == 0) {
        s.accesses.push_back(std::string(accessPort ? "AP" : "DP") + " FAIL");
        return -1;
    }
    // Four registers for each port, so higher indexes wrap: 5 selects register 1.
    index &= 3;
    // A model's accesses return here and do not appear in the access log.
    if (s.debugPort.access != nullptr) return s.debugPort.access(s.debugPort.context, index, accessPort, read, data);
    if (accessPort) {
        if (index == 0) {
            if (read) *data = s.csw; else s.csw = *data;
        } else if (index == 1) {
            if (read) *data = s.tar; else s.tar = *data;
        } else if (index == 3) {
            // Transfers at the current address, then moves it on if either of bits 4 and 5 of csw
            // is set: 0x800113FC is followed by 0x80011000. With both clear the address stays, so
            // repeated accesses reach the same mailbox register.
            if (read) *data = MemoryRead(s.tar); else MemoryWrite(s.tar, *data);
            // The address increments inside its 1 KB block only.
            if ((s.csw & 0x30) != 0) s.tar = (s.tar & ~0x3FFu) | ((s.tar + 4) & 0x3FFu);
        } else if (read) {
            *data = 0;
        }
    } else {
        if (index == 0) {
            // A write to this register is accepted and dropped.
            if (read) *data = DPIDR;
        } else if (index == 1) {
            // Power-up acknowledges follow their requests.
            if (read) *data = s.ctrlStat | ((s.ctrlStat & 0x50000000u) << 1); else s.ctrlStat = *data;
        } else if (index == 2) {
            if (read) *data = s.select; else s.select = *data;
        } else if (read) {
            *data = 0;
        }
    }
    char line[64];
    // Logged after the access, so a read shows the value it returned. The register appears as a
    // byte offset: access port index 3 is printed as 12.
    snprintf(line, sizeof(line), "%s %c %u %08X", accessPort ? "AP" : "DP", read ? 'R' : 'W', index * 4u, *data);
    s.accesses.emplace_back(line);
    return 0;
}

int UartWrite(const char* name, const uint8_t* bytes, uint32_t length)
{
    // Logged before a forced answer is looked up, so refused writes show in the log as well.
    Log("%s %u", name, length);
    int answer;
    // A forced answer takes no bytes and does not count as a serial write, so results waiting for
    // a write count stay pending.
    if (Override(name, &answer)) return answer;
    // With a limit of 4 a write of 10 takes 4 and returns 4; the caller has to send the other 6
    // itself.
    const uint32_t taken = s.writeLimit != 0 ? std::min(length, s.writeLimit) : length;
    HostBytes(bytes, taken);
    // Counts calls, not bytes; mailbox writes do not come through here.
    ++s.serialWrites;
    // Applied after this write was taken, so the change is first seen by the next call: a
    // UART_Write failure set for after 1 write lets the first through and stops the second.
    for (auto it = s.laterResults.begin(); it != s.laterResults.end();) {
        if (it->atWrite != s.serialWrites) {
            ++it;
            continue;
        }
        s.results[it->name] = it->value;
        // Erasing returns the following element, which keeps the loop valid while entries are
        // removed.
        it = s.laterResults.erase(it);
    }
    return static_cast<int>(taken);
}

// The order matters: forced answer, line model, read faults, then queued bytes. Only a read that
// delivers queued bytes is logged, so polling does not fill the log.
int UartRead(const char* name, uint8_t* buffer, uint32_t length, uint32_t timeoutMs)
{
    int answer;
    if (Override(name, &answer)) return answer;
    Reading(timeoutMs);
    // Every read is filled completely and toHost is left alone, so a host that drains until
    // silence gets no end.
    if (s.readFault == FAKE_JLINK_ENDLESS_INPUT) {
        std::memset(buffer, 0xAA, length);
        return static_cast<int>(length);
    }
    // Claims a full read without touching the buffer, so the caller finds its own old contents
    // there.
    if (s.readFault == FAKE_JLINK_CLAIMED_READ) return static_cast<int>(length);
    if (s.toHost.empty()) return 0;
    // Counts down only while bytes are waiting. With 2 set, two reads return 0, the third
    // delivers, and the count starts again below.
    if (s.emptyLeft > 0) {
        --s.emptyLeft;
        return 0;
    }
    // The smallest of the request, the queue and the read limit; the rest stays queued for later
    // reads.
    uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(s.toHost.size()));
    if (s.readLimit != 0) n = std::min(n, s.readLimit);
    for (uint32_t i = 0; i < n; ++i) {
        buffer[i] = s.toHost.front();
        s.toHost.pop_front();
    }
    s.emptyLeft = s.emptyAnswers;
    Log("%s %u -> %u", name, length, n);
    return static_cast<int>(n);
}

// The first match wins, so a second probe with the same serial number or nickname is not reachable
// this way. A miss keeps the earlier selection.
int SelectProbe(const char* name, bool bySerial, uint32_t serialNumber, const char* nickname)
{
    int answer;
    if (Override(name, &answer)) return answer;
    for (size_t i = 0; i < s.probes.size(); ++i) {
        if (bySerial ? s.probes[i].serialNumber == serialNumber : s.probes[i].nickname == nickname) {
            s.selected = static_cast<int>(i);
            return 0;
        }
    }
    return -1;
}

// Follows the library's convention: null is success, anything else is an error text. The text
// belongs to the fake and must not be freed.
const char* OpenProbe()
{
    // A scripted error wins over the probe list, so it works without any probe added.
    if (s.openErrorSet) return s.openError.c_str();
    if (s.probes.empty()) return "No J-Link found.";
    // Happens before the openable check, so the first probe stays selected even if opening it
    // fails.
    if (s.selected < 0) s.selected = 0;
    if (!s.probes[s.selected].openable) return "Cannot connect to the J-Link.";
    s.open = true;
    return nullptr;
}

// Function-table entries.
int PinModes(uint32_t* modes, uint32_t* results)
{
    Log("SetPinModes %u %u %u %u %u %u %u %u", modes[0], modes[1], modes[2], modes[3], modes[4], modes[5], modes[6],
        modes[7]);
    // Each pin reports the mode it was given as its result; the reset, tck and tms states do not
    // change.
    for (int i = 0; i < 8; ++i) results[i] = modes[i];
    return 0;
}

int AccessBatch(AccessEntry* entries, int count)
{
    Log("AccAPDP %d", count);
    int answer;
    if (Override("AccAPDP", &answer)) return answer;
    // A failing entry does not stop the batch, and the function still returns 0, so callers must
    // check the status of each entry.
    for (int i = 0; i < count; ++i) {
        AccessEntry& e = entries[i];
        // The packed entries need not be aligned: the value goes through a copy.
        uint32_t value = e.data;
        e.status = Access(e.regIndex, e.accessPort != 0, e.read != 0, &value);
        e.data = value;
    }
    return 0;
}

int TableUartSetBaudrate(uint32_t rate, uint32_t reserved)
{
    // The second argument is shown only when it is not the 0 callers pass.
    if (reserved != 0) {
        Log("UART_SetBaudrate %u %u", rate, reserved);
    } else {
        Log("UART_SetBaudrate %u", rate);
    }
    int answer;
    return Override("UART_SetBaudrate", &answer) ? answer : 0;
}

int TableUartWrite(const uint8_t* bytes, uint32_t length)
{
    // Shares all state with the CDC functions but has its own name, so a result forced for
    // UART_Write leaves JLINKARM_CDC_Write working.
    return UartWrite("UART_Write", bytes, length);
}

int TableUartRead(uint8_t* buffer, uint32_t length, uint32_t timeoutMs)
{
    return UartRead("UART_Read", buffer, length, timeoutMs);
}

void TableUartClose()
{
    Log("UART_Close");
}

// Returns the full length without the terminator, however much fitted. A caller can pass null to
// learn the length, then provide one byte more. With size 10 and 20 characters of text, 9 are
// copied and 20 is returned.
uint32_t CopyLog(const std::vector<std::string>& lines, char* out, uint32_t size)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    if (out != nullptr && size > 0) {
        const size_t n = std::min<size_t>(text.size(), size - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    return static_cast<uint32_t>(text.size());
}

}  // namespace

// The probe library's functions.

EXPORT uint32_t JLINKARM_GetDLLVersion()
{
    Log("JLINKARM_GetDLLVersion");
    return 79000;
}

EXPORT int JLINKARM_EMU_GetList(int hostInterfaces, void* records, int maximum)
{
    Log("JLINKARM_EMU_GetList %d %d", hostInterfaces, maximum);
    int answer;
    if (Override("JLINKARM_EMU_GetList", &answer)) return answer;
    uint8_t* out = static_cast<uint8_t*>(records);
    // Fills at most maximum records, but the return value is the number of all probes, so a caller
    // can see that its array was too small.
    for (int i = 0; i < maximum && i < static_cast<int>(s.probes.size()); ++i) {
        uint8_t* record = out + i * PROBE_RECORD_SIZE;
        // Filler other than zero makes a caller that reads a field not set below stand out.
        std::memset(record, 0x5A, PROBE_RECORD_SIZE);
        std::memcpy(record, &s.probes[i].serialNumber, 4);
        // The name field is 32 bytes at offset 50, zeroed first so that shorter names end in
        // zeros; longer names are cut.
        std::memset(record + 50, 0, 32);
        std::memcpy(record + 50, s.probes[i].product.data(), std::min<size_t>(s.probes[i].product.size(), 32));
    }
    return static_cast<int>(s.probes.size());
}

EXPORT void JLINKARM_GetFirmwareString(char* buffer, int size)
{
    Log("JLINKARM_GetFirmwareString %d", size);
    // Cuts the text to the buffer and terminates it.
    snprintf(buffer, static_cast<size_t>(size), "%s", s.firmware.c_str());
}

EXPORT void JLINKARM_EMU_GetProductName(char* buffer, int size)
{
    Log("JLINKARM_EMU_GetProductName %d", size);
    const char* name = s.selected >= 0 ? s.probes[s.selected].product.c_str() : "";
    snprintf(buffer, static_cast<size_t>(size), "%s", name);
}

EXPORT int JLINKARM_EMU_HasCapEx(int capability)
{
    Log("JLINKARM_EMU_HasCapEx %d", capability);
    // Any other capability is reported as absent.
    return capability == 75 && s.uartCapability ? 1 : 0;
}

EXPORT int JLINK_EMU_SelectByUSBSN(uint32_t serialNumber)
{
    Log("JLINK_EMU_SelectByUSBSN %u", serialNumber);
    return SelectProbe("JLINK_EMU_SelectByUSBSN", true, serialNumber, nullptr);
}

EXPORT int JLINKARM_EMU_SelectByUSBSN(uint32_t serialNumber)
{
    Log("JLINKARM_EMU_SelectByUSBSN %u", serialNumber);
    return SelectProbe("JLINKARM_EMU_SelectByUSBSN", true, serialNumber, nullptr);
}

// A build without it stands for a library that lacks a name the back ends bind.
#ifndef FAKE_JLINK_WITHOUT_NICKNAME
EXPORT int JLINK_EMU_SelectByUSBNickname(const char* nickname)
{
    Log("JLINK_EMU_SelectByUSBNickname %s", nickname);
    return SelectProbe("JLINK_EMU_SelectByUSBNickname", false, 0, nickname);
}
#endif

EXPORT int JLINKARM_EMU_SelectIPBySN(uint32_t serialNumber)
{
    Log("JLINKARM_EMU_SelectIPBySN %u", serialNumber);
    // Succeeds without looking at the probe list and leaves the selection as it was.
    return 0;
}

EXPORT int JLINKARM_GetSN()
{
    Log("JLINKARM_GetSN");
    // The selection is enough for an answer; the probe need not be open.
    return s.selected >= 0 ? static_cast<int>(s.probes[s.selected].serialNumber) : -1;
}

EXPORT signed char JLINKARM_SelectIP(const char* host, int port)
{
    Log("JLINKARM_SelectIP %s %d", host, port);
    int answer;
    return static_cast<signed char>(Override("JLINKARM_SelectIP", &answer) ? answer : 0);
}

EXPORT const char* JLINKARM_Open()
{
    Log("JLINKARM_Open");
    return OpenProbe();
}

EXPORT const char* JLINKARM_OpenEx(void (*)(const char*), void (*)(const char*))
{
    // The two callbacks are accepted but not called.
    Log("JLINKARM_OpenEx");
    return OpenProbe();
}

EXPORT void JLINKARM_Close()
{
    Log("JLINKARM_Close");
    s.open = false;
    // The selection ends with the connection: the next open without a select call takes the first
    // probe again.
    s.selected = -1;
}

EXPORT void JLINKARM_ClrRESET()
{
    Log("JLINKARM_ClrRESET");
    s.reset = 0;
    if (s.debugPort.reset != nullptr) s.debugPort.reset(s.debugPort.context, 0);
}

EXPORT void JLINKARM_SetRESET()
{
    Log("JLINKARM_SetRESET");
    s.reset = 1;
    // A debug port model hears of the release first. The boot request below is looked up in the
    // built-in memory even when such a model is set.
    if (s.debugPort.reset != nullptr) s.debugPort.reset(s.debugPort.context, 1);
    // Released from reset with JTAG boot requested, the device enters its
    // boot firmware and clears the request.
    if (s.jtagBootEnters && MemoryRead(JTAG_BOOT_MODE) == JTAG_BOOT_REQUEST) MemoryWrite(JTAG_BOOT_MODE, 0);
}

EXPORT void JLINKARM_ClrTCK()
{
    Log("JLINKARM_ClrTCK");
    s.tck = 0;
}

EXPORT void JLINKARM_SetTCK()
{
    Log("JLINKARM_SetTCK");
    s.tck = 1;
}

EXPORT void JLINKARM_ClrTMS()
{
    Log("JLINKARM_ClrTMS");
    s.tms = 0;
}

EXPORT void JLINKARM_SetTMS()
{
    Log("JLINKARM_SetTMS");
    s.tms = 1;
}

EXPORT void* JLINK_GetpFunc(int index)
{
    // A null answer looks the same for an entry switched off and for an index the fake does not
    // know.
    Log("JLINK_GetpFunc %d", index);
    switch (index) {
    case 2: return s.pinModes ? reinterpret_cast<void*>(&PinModes) : nullptr;
    case 24: return s.accessBatch ? reinterpret_cast<void*>(&AccessBatch) : nullptr;
    // Bits 0 to 3 stand for 52 to 55: a mask of 3 offers setting the rate and writing, but neither
    // reading nor closing.
    case 52: return (s.uartTable & 1) ? reinterpret_cast<void*>(&TableUartSetBaudrate) : nullptr;
    case 53: return (s.uartTable & 2) ? reinterpret_cast<void*>(&TableUartWrite) : nullptr;
    case 54: return (s.uartTable & 4) ? reinterpret_cast<void*>(&TableUartRead) : nullptr;
    case 55: return (s.uartTable & 8) ? reinterpret_cast<void*>(&TableUartClose) : nullptr;
    default: return nullptr;
    }
}

EXPORT int JLINKARM_CDC_SetBaudrate(int rate)
{
    Log("JLINKARM_CDC_SetBaudrate %d", rate);
    int answer;
    return Override("JLINKARM_CDC_SetBaudrate", &answer) ? answer : 0;
}

EXPORT int JLINKARM_CDC_Read(uint8_t* buffer, uint32_t length)
{
    // This call has no timeout argument, so the line model is told that the host does not wait.
    return UartRead("JLINKARM_CDC_Read", buffer, length, 0);
}

EXPORT int JLINKARM_CDC_Write(const uint8_t* bytes, uint32_t length)
{
    return UartWrite("JLINKARM_CDC_Write", bytes, length);
}

EXPORT int JLINKARM_TIF_Select(int interface)
{
    Log("JLINKARM_TIF_Select %d", interface);
    return 0;
}

EXPORT void JLINKARM_TIF_GetAvailable(uint32_t* mask)
{
    Log("JLINKARM_TIF_GetAvailable");
    *mask = 3;
}

EXPORT void JLINKARM_SetSpeed(uint32_t kHz)
{
    Log("JLINKARM_SetSpeed %u", kHz);
}

EXPORT int JLINKARM_CORESIGHT_Configure(const char* configuration)
{
    Log("JLINKARM_CORESIGHT_Configure %s", configuration);
    int answer;
    return Override("JLINKARM_CORESIGHT_Configure", &answer) ? answer : 0;
}

EXPORT int JLINKARM_CORESIGHT_ReadAPDPReg(uint8_t regIndex, uint8_t accessPort, uint32_t* value)
{
    int answer;
    // A forced answer returns before Access, so it neither advances the failure countdown nor adds
    // a line to the access log.
    if (Override("JLINKARM_CORESIGHT_ReadAPDPReg", &answer)) return answer;
    return Access(regIndex, accessPort != 0, true, value);
}

EXPORT int JLINKARM_CORESIGHT_WriteAPDPReg(uint8_t regIndex, uint8_t accessPort, uint32_t value)
{
    int answer;
    if (Override("JLINKARM_CORESIGHT_WriteAPDPReg", &answer)) return answer;
    return Access(regIndex, accessPort != 0, false, &value);
}

EXPORT int JLINKARM_ExecCommand(const char* command, char* errorText, int errorTextSize)
{
    Log("JLINKARM_ExecCommand %s %d", command, errorTextSize);
    // Leaves an empty text, so a caller that judges by the error buffer sees success.
    if (errorText != nullptr && errorTextSize > 0) errorText[0] = '\0';
    return 0;
}

EXPORT int JLINKARM_ReadMem(uint32_t address, uint32_t count, void* buffer)
{
    Log("JLINKARM_ReadMem %08X %u", address, count);
    int answer;
    if (Override("JLINKARM_ReadMem", &answer)) return answer;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // The lookup by count keeps the read from adding entries to the map, which indexing a missing
    // address would do.
    for (uint32_t i = 0; i < count; ++i) out[i] = s.memory.count(address + i) ? s.memory[address + i] : 0;
    return 0;
}

EXPORT int JLINKARM_WriteMem(uint32_t address, uint32_t count, const void* bytes)
{
    Log("JLINKARM_WriteMem %08X %u", address, count);
    int answer;
    if (Override("JLINKARM_WriteMem", &answer)) return answer;
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < count; ++i) s.memory[address + i] = in[i];
    // Runs once all bytes are stored, so the callback can read the new contents back.
    if (s.onWrite != nullptr) s.onWrite(s.onWriteContext, address, count);
    // Success is the byte count here, whereas JLINKARM_ReadMem answers 0.
    return static_cast<int>(count);
}

EXPORT int JLINKARM_Reset()
{
    Log("JLINKARM_Reset");
    return 0;
}

EXPORT int JLINKARM_Connect()
{
    Log("JLINKARM_Connect");
    return 0;
}

EXPORT int JLINKARM_Halt()
{
    Log("JLINKARM_Halt");
    // Does not change what JLINKARM_IsHalted answers; a test sets that through
    // FakeJLink_SetIsHalted.
    return 0;
}

EXPORT int JLINKARM_IsHalted()
{
    Log("JLINKARM_IsHalted");
    return s.isHalted;
}

EXPORT int JLINKARM_Step()
{
    Log("JLINKARM_Step");
    return 0;
}

EXPORT void JLINKARM_Go()
{
    Log("JLINKARM_Go");
    // The callback runs to its end inside this call, so its effects on memory are there when the
    // host continues.
    if (s.onGo != nullptr) s.onGo(s.onGoContext);
}

EXPORT int JLINKARM_ClrBPEx(uint32_t breakPoint)
{
    Log("JLINKARM_ClrBPEx %08X", breakPoint);
    return 0;
}

// A build without the last bound name stands for an incomplete library.
#ifndef FAKE_JLINK_WITHOUT_RESET_DELAY
EXPORT void JLINKARM_SetResetDelay(int delay)
{
    Log("JLINKARM_SetResetDelay %d", delay);
}
#endif

// Control functions for tests.

EXPORT void FakeJLink_Reset()
{
    // Also drops callbacks, logs, probes and the script from the environment, so a test has to set
    // up again whatever it needs.
    s = State();
}

EXPORT void FakeJLink_AddProbe(uint32_t serialNumber, const char* product, const char* nickname, int openable)
{
    s.probes.push_back({serialNumber, product, nickname != nullptr ? nickname : "", openable != 0});
}

EXPORT void FakeJLink_SetFirmwareString(const char* text)
{
    s.firmware = text;
}

EXPORT void FakeJLink_SetOpenError(const char* text)
{
    // Null removes the error. An empty text still counts as one, because OpenProbe then returns a
    // pointer that is not null.
    s.openErrorSet = text != nullptr;
    s.openError = text != nullptr ? text : "";
}

EXPORT void FakeJLink_SetFeatures(int pinModes, int accessBatch, int uartTable, int uartCapability)
{
    s.pinModes = pinModes != 0;
    s.accessBatch = accessBatch != 0;
    // All four UART entries or none; FakeJLink_SetUartTable chooses single ones.
    s.uartTable = uartTable != 0 ? 0xF : 0;
    s.uartCapability = uartCapability != 0;
}

EXPORT void FakeJLink_SetUartTable(uint32_t entries)
{
    s.uartTable = entries;
}

EXPORT void FakeJLink_SetResult(const char* name, int value)
{
    // Stays in force for every later call until it is overwritten or the fake is reset.
    s.results[name] = value;
}

EXPORT void FakeJLink_SetResultAfterWrites(uint32_t writes, const char* name, int value)
{
    // Counts from now: writes already taken are added, so 1 means the next one.
    s.laterResults.push_back({s.serialWrites + writes, name, value});
}

EXPORT void FakeJLink_SetReadFault(int fault)
{
    s.readFault = fault;
}

EXPORT void FakeJLink_FailAccess(uint32_t n)
{
    s.failAccessIn = n;
}

EXPORT void FakeJLink_AddTargetStep(uint32_t consume, const uint8_t* reply, uint32_t replyLength)
{
    s.steps.push_back({consume, std::vector<uint8_t>(reply, reply + replyLength)});
    // Bytes that arrived before the step was added can satisfy it, and a step that consumes 0
    // replies at once if no earlier step is waiting.
    RunTarget();
}

EXPORT void FakeJLink_SetUart(uint32_t writeLimit, uint32_t readLimit, uint32_t emptyAnswers)
{
    s.writeLimit = writeLimit;
    s.readLimit = readLimit;
    s.emptyAnswers = emptyAnswers;
    // Loaded here as well, so the first delivery is also preceded by empty reads.
    s.emptyLeft = emptyAnswers;
}

EXPORT void FakeJLink_SetMailbox(uint32_t busyReads, int neverReady)
{
    s.busyReads = busyReads;
    s.neverReady = neverReady != 0;
}

EXPORT uint32_t FakeJLink_GetTargetReceived(uint8_t* out, uint32_t maximum)
{
    const uint32_t n = std::min<uint32_t>(maximum, static_cast<uint32_t>(s.fromHost.size()));
    std::copy(s.fromHost.begin(), s.fromHost.begin() + n, out);
    // Returns the total received, which may exceed what was copied; a maximum of 0 just asks for
    // the size.
    return static_cast<uint32_t>(s.fromHost.size());
}

EXPORT void FakeJLink_WriteTarget(uint32_t address, const uint8_t* bytes, uint32_t length)
{
    // Sets memory behind the host's back: no log line, no forced result and no write callback.
    for (uint32_t i = 0; i < length; ++i) s.memory[address + i] = bytes[i];
}

EXPORT void FakeJLink_ReadTarget(uint32_t address, uint8_t* out, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i) out[i] = s.memory.count(address + i) ? s.memory[address + i] : 0;
}

EXPORT void FakeJLink_SetIsHalted(int answer)
{
    s.isHalted = answer;
}

EXPORT uint32_t FakeJLink_GetCalls(char* out, uint32_t size)
{
    return CopyLog(s.calls, out, size);
}

EXPORT uint32_t FakeJLink_GetAccesses(char* out, uint32_t size)
{
    return CopyLog(s.accesses, out, size);
}

EXPORT void FakeJLink_ClearLogs()
{
    // Clears the logs alone; the write count and the received bytes go on.
    s.calls.clear();
    s.accesses.clear();
}

EXPORT void FakeJLink_GetPins(int* reset, int* tck, int* tms)
{
    *reset = s.reset;
    *tck = s.tck;
    *tms = s.tms;
}

EXPORT int FakeJLink_IsOpen()
{
    return s.open ? 1 : 0;
}

EXPORT void FakeJLink_SetTarget(void (*receive)(void*, const uint8_t*, uint32_t), void* context)
{
    // Null detaches the model. Scripted steps keep running beside it, so a test that wants only
    // the model adds none.
    s.target = receive;
    s.targetContext = context;
}

EXPORT void FakeJLink_SendToHost(const uint8_t* bytes, uint32_t length)
{
    // May be called from inside the target callback: the reply is then queued before the host's
    // write returns.
    s.toHost.insert(s.toHost.end(), bytes, bytes + length);
}

EXPORT void FakeJLink_SetJtagBootEntry(int enters)
{
    s.jtagBootEnters = enters != 0;
}

EXPORT uint32_t FakeJLink_GetUnderruns()
{
    return s.underruns;
}

EXPORT void FakeJLink_SetDebugPort(int (*access)(void*, uint8_t, int, int, uint32_t*), void (*reset)(void*, int),
                                   void* context)
{
    // Replaces all three at once; a null access brings the built-in registers back with the values
    // they had.
    s.debugPort = DebugPort{access, reset, context};
}

EXPORT void FakeJLink_SetOnGo(void (*go)(void*), void* context)
{
    s.onGo = go;
    s.onGoContext = context;
}

EXPORT void FakeJLink_SetOnWrite(void (*written)(void*, uint32_t, uint32_t), void* context)
{
    s.onWrite = written;
    s.onWriteContext = context;
}

EXPORT void FakeJLink_SetOnRead(void (*reading)(void*, uint32_t), void* context)
{
    // The callback gets the time the host may wait: the caller's timeout for UART_Read, 0 for
    // mailbox status and CDC reads.
    s.onRead = reading;
    s.onReadContext = context;
}
