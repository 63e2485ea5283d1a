#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include <libusb-1.0/libusb.h>

#include "fakes/libusb/FakeLibusbApi.h"
#include "sim/EmulatorSim.h"
#include "sim/UsbBootPipe.h"

// The libusb stand-in beside the test program, loaded by the test first so
// that its scripted devices live as long as the test and the flash library
// finds the same instance.
class FakeLibusb {
public:
    FakeLibusb()
    {
        char path[PATH_MAX] = {};
        const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
        std::string folder(path, n > 0 ? static_cast<size_t>(n) : 0);
        // "/out/bin/tests" becomes "/out/bin/". Without a slash, rfind gives npos, npos + 1 wraps
        // to 0 and the folder is empty, which leaves dlopen a bare name to search for.
        folder = folder.substr(0, folder.rfind('/') + 1);
        handle_ = dlopen((folder + "libusb-1.0.so.0").c_str(), RTLD_NOW | RTLD_LOCAL);
        reset = Bind<decltype(fakeusb_reset)>("fakeusb_reset");
        add = Bind<decltype(fakeusb_add_device)>("fakeusb_add_device");
        counters = Bind<decltype(fakeusb_get_counters)>("fakeusb_get_counters");
        failNext = Bind<decltype(fakeusb_fail_next_transfer)>("fakeusb_fail_next_transfer");
        setInit = Bind<decltype(fakeusb_set_init_result)>("fakeusb_set_init_result");
        setRealWaits = Bind<decltype(fakeusb_set_real_waits)>("fakeusb_set_real_waits");
        setLatency = Bind<decltype(fakeusb_set_completion_latency)>("fakeusb_set_completion_latency");
        setWakeDelay = Bind<decltype(fakeusb_set_wake_delay)>("fakeusb_set_wake_delay");
        setSubmitLimit = Bind<decltype(fakeusb_set_submit_limit)>("fakeusb_set_submit_limit");
        if (reset != nullptr) reset();
    }
    ~FakeLibusb()
    {
        // Unloading alone may not clear the state, as another open handle keeps the library
        // mapped. The reset deletes the devices, so USB handles must be closed before this.
        if (reset != nullptr) reset();
        if (handle_ != nullptr) dlclose(handle_);
    }
    FakeLibusb(const FakeLibusb&) = delete;
    FakeLibusb& operator=(const FakeLibusb&) = delete;

    bool IsLoaded() const { return handle_ != nullptr && reset != nullptr; }

    // The serial is only pointed to here and must last until the device is added, when the library
    // copies it. Fields left at zero let open, claim and descriptor reads succeed.
    static FakeUsbDeviceSpec Device(uint16_t vid, uint16_t pid, const char* serial)
    {
        FakeUsbDeviceSpec spec{};
        spec.vendorId = vid;
        spec.productId = pid;
        spec.serialNumber = serial;
        spec.bus = 1;
        spec.ports[0] = 1;
        spec.portCount = 1;
        spec.interfaceCount = 1;
        return spec;
    }

    // The library copies the spec and the callbacks but keeps only a pointer to the simulator,
    // which must outlive its use as a device.
    void AddEmulator(const FakeUsbDeviceSpec& spec, EmulatorSim& sim)
    {
        FakeUsbEndpoints e{&sim,
                           [](void* c, const uint8_t* b, int n) {
                               static_cast<EmulatorSim*>(c)->Out(b, n);
                               return n;
                           },
                           [](void* c, uint8_t* b, int n) {
                               const int got = static_cast<EmulatorSim*>(c)->In(b, n);
                               // Every negative answer counts as nothing to send yet.
                               return got < 0 ? static_cast<int>(LIBUSB_ERROR_TIMEOUT) : got;
                           }};
        add(&spec, &e);
    }

    void AddBootDevice(const FakeUsbDeviceSpec& spec, UsbBootPipe& pipe)
    {
        FakeUsbEndpoints e{&pipe,
                           [](void* c, const uint8_t* b, int n) { return static_cast<UsbBootPipe*>(c)->Out(b, n); },
                           [](void* c, uint8_t* b, int n) {
                               const int got = static_cast<UsbBootPipe*>(c)->In(b, n);
                               // Only -1 means nothing to send; libusb itself uses -1 for an I/O
                               // error. Other negatives pass through as libusb errors, so -4 ends
                               // the transfer as device gone.
                               return got == -1 ? static_cast<int>(LIBUSB_ERROR_TIMEOUT) : got;
                           }};
        add(&spec, &e);
    }

    FakeUsbCounters Counters() const
    {
        FakeUsbCounters c{};
        counters(&c);
        return c;
    }

    // These stay null when the library did not load, so check IsLoaded before calling through
    // them.
    decltype(&fakeusb_reset) reset = nullptr;
    decltype(&fakeusb_add_device) add = nullptr;
    decltype(&fakeusb_get_counters) counters = nullptr;
    decltype(&fakeusb_fail_next_transfer) failNext = nullptr;
    decltype(&fakeusb_set_init_result) setInit = nullptr;
    decltype(&fakeusb_set_real_waits) setRealWaits = nullptr;
    decltype(&fakeusb_set_completion_latency) setLatency = nullptr;
    decltype(&fakeusb_set_wake_delay) setWakeDelay = nullptr;
    decltype(&fakeusb_set_submit_limit) setSubmitLimit = nullptr;

private:
    template <class F>
    F* Bind(const char* name)
    {
        return handle_ != nullptr ? reinterpret_cast<F*>(dlsym(handle_, name)) : nullptr;
    }

    void* handle_ = nullptr;
};
