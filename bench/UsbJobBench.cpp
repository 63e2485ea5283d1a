// A whole programming job of the generic boot protocol over the USB boot link
// beside the same job over the serial port, through libQVL builds loaded as
// their callers load them: connect, clock and rate set-up, two reads of
// 256 KiB, and two rounds of erase, write and verify of 64 KiB. The USB device
// behind the libusb stand-in answers each request at once, and a transfer or
// a wait that finds nothing lasts its whole time, as on a real device; the
// serial device answers on a pseudo-terminal. Rounds go through the builds
// in turn; each time is the median of the rounds.
//
//   build/bench/bench_usb_job [--rounds N] [--latency US,...] [LABEL=path/to/libQVL.so ...]
//
// With --latency, each USB transfer ends that many microseconds after its
// submit at the earliest, as a host controller takes it; the USB job runs at
// each latency given (default 0).
// Without a library it times this tree's; with several, it also gives each
// one's times against the first's. It exits with 1 when a job fails.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "ProcessTiming.h"
#include "api/core/QVL.h"
#include "fakes/libusb/FakeLibusb.h"
#include "link/UsbIds.h"
#include "sim/GenericBootSim.h"
#include "sim/PtyPeer.h"

namespace {

using Bytes = std::vector<u8>;

constexpr u32 GENERIC = 1;
constexpr u32 TOOL_SERIAL_PORT = 1, TOOL_USB = 3;
constexpr u32 INTERFACE_UART = 2, INTERFACE_USB_BOOT = 4;
constexpr u32 MODE_ENTRY = 1;
constexpr u32 INPUT_CLOCK = 4915200;  // the serial rates from 9600 to 38400 exactly
constexpr u32 RATE = 38400;
constexpr u32 READ_END = 0x3FFFF;                       // 256 KiB from 0
constexpr u32 WRITE_START = 0x40000, WRITE_END = 0x4FFFF;  // 64 KiB

struct Library {
    std::string label;
    std::string path;
    void* handle = nullptr;
    decltype(&QVL_Open) open = nullptr;
    decltype(&QVL_Close) close = nullptr;
    decltype(&QVL_GetLastError) lastError = nullptr;
    decltype(&QVL_SetConnectInfo) connectInfo = nullptr;
    decltype(&QVL_Connect) connect = nullptr;
    decltype(&QVL_SetupClock) setupClock = nullptr;
    decltype(&QVL_SetupBaudrate) setupRate = nullptr;
    decltype(&QVL_RangeReadArray) read = nullptr;
    decltype(&QVL_RangeEraseArray) erase = nullptr;
    decltype(&QVL_RangeWriteArray) write = nullptr;
    decltype(&QVL_RangeVerifyArray) verify = nullptr;
    decltype(&QVLHex_Create) createImage = nullptr;
    decltype(&QVLHex_Delete) deleteImage = nullptr;
    decltype(&QVLHex_SetData) setData = nullptr;

    bool Load()
    {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return false;
        bool all = true;
        auto bind = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
            all = all && function != nullptr;
        };
        bind(open, "QVL_Open");
        bind(close, "QVL_Close");
        bind(lastError, "QVL_GetLastError");
        bind(connectInfo, "QVL_SetConnectInfo");
        bind(connect, "QVL_Connect");
        bind(setupClock, "QVL_SetupClock");
        bind(setupRate, "QVL_SetupBaudrate");
        bind(read, "QVL_RangeReadArray");
        bind(erase, "QVL_RangeEraseArray");
        bind(write, "QVL_RangeWriteArray");
        bind(verify, "QVL_RangeVerifyArray");
        bind(createImage, "QVLHex_Create");
        bind(deleteImage, "QVLHex_Delete");
        bind(setData, "QVLHex_SetData");
        return all;
    }
};

// The first-generation ORV device of the generic boot protocol, its memory
// filled so that the reads carry data.
void Configure(sim::GenericBootSim& device)
{
    device.clockModes = {0x00};
    device.ExpectLongSync(true);
    device.blocks = {{0x00000, 0x0FFFF}, {0x10000, 0x3FFFF}, {0x40000, 0x47FFF}, {0x48000, 0x4FFFF},
                     {0x50000, 0x7FFFF}, {0x100000, 0x107FFF}};
    for (u32 a = 0; a <= READ_END; a += 0x40) device.memory[a] = static_cast<u8>(a >> 6);
}

struct JobResult {
    double seconds = 0;
    size_t commands = 0;
    int quietEnds = 0;
    bool ok = false;
};

// The job on a session that `open` makes; the device's commands counted by `commands`.
template <class Open, class Commands>
JobResult RunJob(const Library& qvl, Open open, Commands commands, const FakeLibusb* usb)
{
    JobResult result;
    const auto start = std::chrono::steady_clock::now();
    QVL_FLASHHANDLE* session = open();
    QVL_HEXHANDLE* image = qvl.createImage();
    Bytes data(WRITE_END - WRITE_START + 1);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i * 7 + 3);
    const Bytes id(16, 0x11);
    const u32 readStart = 0, readEnd = READ_END, writeStart = WRITE_START, writeEnd = WRITE_END;
    const char* stage = "open";
    auto step = [&](const char* name, u32 code) {
        stage = name;
        return code == 0;
    };
    bool ok = session != nullptr && image != nullptr &&
              step("image", qvl.setData(image, WRITE_START, static_cast<u32>(data.size()), data.data(), 0)) &&
              step("ID code", qvl.connectInfo(session, 1, static_cast<u32>(id.size()), id.data())) &&
              step("connect", qvl.connect(session, MODE_ENTRY, 0, 0)) &&
              step("clock", qvl.setupClock(session, 1, INPUT_CLOCK, 0, 0)) && step("rate", qvl.setupRate(session, RATE));
    for (int i = 0; ok && i < 2; ++i) {
        QVL_HEXHANDLE* readBack = qvl.createImage();
        ok = readBack != nullptr && step("read", qvl.read(session, readBack, 1, &readStart, &readEnd, 0));
        if (readBack != nullptr) qvl.deleteImage(readBack);
    }
    for (int i = 0; ok && i < 2; ++i) {
        ok = step("erase", qvl.erase(session, 1, &writeStart, &writeEnd, 0)) &&
             step("write", qvl.write(session, image, 1, &writeStart, &writeEnd, 0x20)) &&
             step("verify", qvl.verify(session, image, 1, &writeStart, &writeEnd, 0));
    }
    if (!ok) std::fprintf(stderr, "%s: the job failed at %s with 0x%08X\n", qvl.label.c_str(), stage, qvl.lastError());
    if (session != nullptr) qvl.close(session, 0);
    if (image != nullptr) qvl.deleteImage(image);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.commands = commands();
    result.quietEnds = usb != nullptr ? usb->Counters().quietEnds : 0;
    result.ok = ok;
    return result;
}

JobResult UsbJob(const Library& qvl, FakeLibusb& usb, long latencyUs)
{
    usb.reset();
    usb.setRealWaits(1);
    usb.setLatency(latencyUs);
    sim::GenericBootSim device;
    Configure(device);
    UsbBootPipe pipe;
    pipe.answer = [&](const Bytes& chunk) { return device.Feed(chunk); };
    usb.AddBootDevice(FakeLibusb::Device(USB_VENDOR_ID, USB_PRODUCT_ID_USB_BOOT, nullptr), pipe);
    const JobResult result = RunJob(
        qvl, [&] { return qvl.open(GENERIC, TOOL_USB, "", INTERFACE_USB_BOOT, 0, nullptr, nullptr); },
        [&] { return device.commands.size(); }, &usb);
    usb.reset();
    return result;
}

JobResult SerialJob(const Library& qvl)
{
    sim::GenericBootSim device;
    Configure(device);
    PtyPeer peer([&](const Bytes& chunk) { return device.Feed(chunk); });
    return RunJob(
        qvl, [&] { return qvl.open(GENERIC, TOOL_SERIAL_PORT, peer.SlavePath().c_str(), INTERFACE_UART, 0, nullptr, nullptr); },
        [&] { return device.commands.size(); }, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    std::vector<long> latencies;
    std::vector<Library> libraries;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        if (std::strcmp(argv[i], "--latency") == 0 && i + 1 < argc) {
            for (char* at = argv[++i]; *at != 0;) {
                latencies.push_back(std::max(0L, std::strtol(at, &at, 10)));
                if (*at == ',') ++at;
                else if (*at != 0) break;
            }
            continue;
        }
        const std::string argument = argv[i];
        const size_t equals = argument.find('=');
        Library library;
        library.label = argument.substr(0, equals);
        library.path = equals != std::string::npos ? argument.substr(equals + 1) : argument;
        libraries.push_back(library);
    }
    if (libraries.empty()) libraries.push_back({"this tree", QVL_LIBRARY_PATH});
    if (latencies.empty()) latencies.push_back(0);

    FakeLibusb usb;
    if (!usb.IsLoaded()) {
        std::fprintf(stderr, "the libusb stand-in is not beside this program\n");
        return 1;
    }
    for (Library& library : libraries) {
        if (!library.Load()) {
            std::fprintf(stderr, "%s: cannot load %s: %s\n", library.label.c_str(), library.path.c_str(), dlerror());
            return 1;
        }
    }

    const size_t n = libraries.size();
    std::vector<std::vector<std::vector<double>>> usbTimes(latencies.size(), std::vector<std::vector<double>>(n));
    std::vector<std::vector<JobResult>> lastUsb(latencies.size(), std::vector<JobResult>(n));
    std::vector<std::vector<double>> serialTimes(n);
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < n; ++i) {
            for (size_t l = 0; l < latencies.size(); ++l) {
                lastUsb[l][i] = UsbJob(libraries[i], usb, latencies[l]);
                ok = ok && lastUsb[l][i].ok;
                usbTimes[l][i].push_back(lastUsb[l][i].seconds);
            }
            const JobResult serial = SerialJob(libraries[i]);
            ok = ok && serial.ok;
            serialTimes[i].push_back(serial.seconds);
        }
    }

    std::printf("%-22s %8s %10s %10s %10s %9s %9s %12s\n", "library", "latency", "USB s", "serial s", "USB/serial",
                "commands", "USB waits", "vs first");
    for (size_t l = 0; l < latencies.size(); ++l) {
        const double firstUsb = bench::Median(usbTimes[l][0]);
        const double firstSerial = bench::Median(serialTimes[0]);
        for (size_t i = 0; i < n; ++i) {
            const double u = bench::Median(usbTimes[l][i]);
            const double s = bench::Median(serialTimes[i]);
            std::printf("%-22s %6ld us %10.3f %10.3f %10.2f %9zu %9d", libraries[i].label.c_str(), latencies[l], u, s,
                        u / s, lastUsb[l][i].commands, lastUsb[l][i].quietEnds);
            if (i != 0) std::printf("   USB %.3f, serial %.3f", u / firstUsb, s / firstSerial);
            std::printf("\n");
        }
    }
    std::printf("(median of %d rounds; latency: of each USB transfer; USB waits: reads and waits that ended with "
                "nothing in their time)\n",
                rounds);
    return ok ? 0 : 1;
}
