// A libusb-1.0 stand-in: the functions the flash library binds, over
// scripted devices whose bulk endpoints reach a test's simulator.
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <libusb-1.0/libusb.h>

#include "FakeLibusbApi.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

struct libusb_context {
    int unused;
};

struct libusb_device {
    FakeUsbDeviceSpec spec;
    std::string serial;
    FakeUsbEndpoints endpoints;
    bool claimed;
};

struct libusb_device_handle {
    libusb_device* device;
    bool claimed;
};

namespace {

struct Submitted {
    libusb_transfer* transfer;
    bool cancelled;
    long long dueUs;  // a host controller ends it no earlier than this
};

struct State {
    std::vector<libusb_device*> devices;
    FakeUsbCounters counters;
    int initResult = 0;
    unsigned char failEndpoint = 0;
    int failError = 0;
    bool realWaits = false;
    long latencyUs = 0;
    std::vector<Submitted> submitted;  // in the order they were submitted
    std::vector<libusb_transfer*> ended;  // those one handling of events ends, kept for its room
};

State& state()
{
    static State s;
    return s;
}

// The scripted failure for a transfer on the endpoint, once; 0 when none.
int TakeFailure(unsigned char endpoint)
{
    State& s = state();
    if (s.failError == 0 || s.failEndpoint != endpoint) return 0;
    const int error = s.failError;
    s.failError = 0;
    return error;
}

void Sleep(long long microseconds)
{
    timespec pause{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000 * 1000)};
    nanosleep(&pause, nullptr);
}

[[maybe_unused]] long long NowUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

// One attempt to move an IN transfer's bytes: the count, or a libusb error
// code (LIBUSB_ERROR_TIMEOUT when the device has nothing to send).
int MoveIn(libusb_device_handle* handle, unsigned char* data, int length)
{
    const FakeUsbEndpoints& e = handle->device->endpoints;
    return e.in(e.context, data, length);
}

int MoveOut(libusb_device_handle* handle, unsigned char* data, int length)
{
    state().counters.largestOut = std::max(state().counters.largestOut, length);
    const FakeUsbEndpoints& e = handle->device->endpoints;
    return e.out(e.context, data, length);
}

// How a transfer whose move failed with the libusb error ends.
[[maybe_unused]] libusb_transfer_status StatusOf(int error)
{
    if (error == LIBUSB_ERROR_TIMEOUT) return LIBUSB_TRANSFER_TIMED_OUT;
    if (error == LIBUSB_ERROR_OVERFLOW) return LIBUSB_TRANSFER_OVERFLOW;
    if (error == LIBUSB_ERROR_NO_DEVICE) return LIBUSB_TRANSFER_NO_DEVICE;
    if (error == LIBUSB_ERROR_PIPE) return LIBUSB_TRANSFER_STALL;
    return LIBUSB_TRANSFER_ERROR;
}

}  // namespace

FAKE_EXPORT void fakeusb_reset(void)
{
    for (libusb_device* d : state().devices) delete d;
    state().devices.clear();
    std::memset(&state().counters, 0, sizeof(state().counters));
    state().initResult = 0;
    state().failError = 0;
    state().realWaits = false;
    state().latencyUs = 0;
    state().submitted.clear();
}

FAKE_EXPORT void fakeusb_add_device(const FakeUsbDeviceSpec* spec, const FakeUsbEndpoints* endpoints)
{
    auto* d = new libusb_device{*spec, spec->serialNumber != nullptr ? spec->serialNumber : "", *endpoints, false};
    state().devices.push_back(d);
}

FAKE_EXPORT void fakeusb_get_counters(FakeUsbCounters* counters)
{
    *counters = state().counters;
}

FAKE_EXPORT void fakeusb_fail_next_transfer(unsigned char endpoint, int error)
{
    state().failEndpoint = endpoint;
    state().failError = error;
}

FAKE_EXPORT void fakeusb_set_init_result(int result)
{
    state().initResult = result;
}

FAKE_EXPORT void fakeusb_set_real_waits(int on)
{
    state().realWaits = on != 0;
}

FAKE_EXPORT void fakeusb_set_completion_latency(long microseconds)
{
    state().latencyUs = std::max(0L, microseconds);
}

FAKE_EXPORT int libusb_init(libusb_context** context)
{
    if (state().initResult != 0) return state().initResult;
    *context = new libusb_context{0};
    ++state().counters.contexts;
    return 0;
}

FAKE_EXPORT void libusb_exit(libusb_context* context)
{
    delete context;
    --state().counters.contexts;
}

FAKE_EXPORT ssize_t libusb_get_device_list(libusb_context*, libusb_device*** list)
{
    const size_t n = state().devices.size();
    auto** devices = new libusb_device*[n + 1];
    for (size_t i = 0; i < n; ++i) devices[i] = state().devices[i];
    devices[n] = nullptr;
    *list = devices;
    ++state().counters.deviceLists;
    return static_cast<ssize_t>(n);
}

FAKE_EXPORT void libusb_free_device_list(libusb_device** list, int)
{
    delete[] list;
    --state().counters.deviceLists;
}

FAKE_EXPORT int libusb_open(libusb_device* device, libusb_device_handle** handle)
{
    if (device->spec.openResult != 0) return device->spec.openResult;
    *handle = new libusb_device_handle{device, false};
    ++state().counters.openHandles;
    return 0;
}

FAKE_EXPORT libusb_device_handle* libusb_open_device_with_vid_pid(libusb_context*, uint16_t, uint16_t)
{
    return nullptr;
}

FAKE_EXPORT libusb_device* libusb_get_device(libusb_device_handle* handle)
{
    return handle->device;
}

FAKE_EXPORT void libusb_close(libusb_device_handle* handle)
{
    if (handle->claimed) {
        handle->device->claimed = false;
        --state().counters.claimed;
    }
    delete handle;
    --state().counters.openHandles;
}

FAKE_EXPORT uint8_t libusb_get_bus_number(libusb_device* device)
{
    return device->spec.bus;
}

FAKE_EXPORT int libusb_get_port_numbers(libusb_device* device, uint8_t* ports, int length)
{
    const int count = device->spec.portCount;
    if (device->spec.portCountAnswer != 0) {
        std::memcpy(ports, device->spec.ports, std::min(count, length));
        return device->spec.portCountAnswer;
    }
    if (count > length) return LIBUSB_ERROR_OVERFLOW;
    std::memcpy(ports, device->spec.ports, count);
    return count;
}

FAKE_EXPORT int libusb_get_device_descriptor(libusb_device* device, libusb_device_descriptor* descriptor)
{
    std::memset(descriptor, 0, sizeof(*descriptor));
    descriptor->bLength = LIBUSB_DT_DEVICE_SIZE;
    descriptor->bDescriptorType = LIBUSB_DT_DEVICE;
    descriptor->idVendor = device->spec.vendorId;
    descriptor->idProduct = device->spec.productId;
    descriptor->iSerialNumber = device->spec.serialNumber != nullptr ? 3 : 0;
    descriptor->bNumConfigurations = 1;
    return 0;
}

FAKE_EXPORT int libusb_get_config_descriptor(libusb_device* device, uint8_t, libusb_config_descriptor** config)
{
    if (device->spec.configResult != 0) return device->spec.configResult;
    auto* c = new libusb_config_descriptor();
    c->bNumInterfaces = device->spec.interfaceCount;
    *config = c;
    ++state().counters.configDescriptors;
    return 0;
}

FAKE_EXPORT void libusb_free_config_descriptor(libusb_config_descriptor* config)
{
    delete config;
    --state().counters.configDescriptors;
}

FAKE_EXPORT int libusb_set_auto_detach_kernel_driver(libusb_device_handle*, int)
{
    return 0;
}

FAKE_EXPORT int libusb_claim_interface(libusb_device_handle* handle, int)
{
    if (handle->device->spec.claimResult != 0) return handle->device->spec.claimResult;
    if (handle->device->claimed) return LIBUSB_ERROR_BUSY;
    handle->device->claimed = handle->claimed = true;
    ++state().counters.claimed;
    return 0;
}

FAKE_EXPORT int libusb_release_interface(libusb_device_handle* handle, int)
{
    if (!handle->claimed) return LIBUSB_ERROR_NOT_FOUND;
    handle->device->claimed = handle->claimed = false;
    --state().counters.claimed;
    return 0;
}

FAKE_EXPORT int libusb_get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t, unsigned char* data,
                                                   int length)
{
    const std::string& serial = handle->device->serial;
    const int n = std::min<int>(static_cast<int>(serial.size()), length);
    std::memcpy(data, serial.data(), n);
    return n;
}

FAKE_EXPORT int libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                     int length, int* transferred, unsigned int timeout)
{
    State& s = state();
    s.counters.lastTimeout = timeout;
    *transferred = 0;
    const bool in = (endpoint & LIBUSB_ENDPOINT_IN) != 0;
    ++(in ? s.counters.transfersIn : s.counters.transfersOut);
    if (const int error = TakeFailure(endpoint)) return error;
    // A synchronous transfer is a submit and a wait for its end.
    if (s.latencyUs != 0) Sleep(s.latencyUs);
    const int n = in ? MoveIn(handle, data, length) : MoveOut(handle, data, length);
    if (in && n == LIBUSB_ERROR_TIMEOUT) {
        ++s.counters.quietEnds;
        if (s.realWaits) Sleep(long{timeout} * 1000);
    }
    if (n < 0) return n;
    *transferred = n;
    return 0;
}

// A libusb of before the asynchronous names leaves them out.
#ifndef FAKE_LIBUSB_WITHOUT_ASYNC
FAKE_EXPORT libusb_transfer* libusb_alloc_transfer(int isoPackets)
{
    void* memory = std::calloc(1, sizeof(libusb_transfer) + isoPackets * sizeof(libusb_iso_packet_descriptor));
    if (memory != nullptr) ++state().counters.transfers;
    return static_cast<libusb_transfer*>(memory);
}

FAKE_EXPORT void libusb_free_transfer(libusb_transfer* transfer)
{
    if (transfer == nullptr) return;
    std::free(transfer);
    --state().counters.transfers;
}

FAKE_EXPORT int libusb_submit_transfer(libusb_transfer* transfer)
{
    State& s = state();
    for (const Submitted& t : s.submitted)
        if (t.transfer == transfer) return LIBUSB_ERROR_BUSY;
    ++((transfer->endpoint & LIBUSB_ENDPOINT_IN) != 0 ? s.counters.transfersIn : s.counters.transfersOut);
    ++s.counters.submitted;
    // One queued behind another of its endpoint is due with it, as a host
    // controller works through queued transfers back to back.
    long long due = NowUs() + s.latencyUs;
    for (const Submitted& t : s.submitted)
        if (t.transfer->endpoint == transfer->endpoint && !t.cancelled) due = t.dueUs;
    s.submitted.push_back({transfer, false, due});
    return 0;
}

FAKE_EXPORT int libusb_cancel_transfer(libusb_transfer* transfer)
{
    for (Submitted& t : state().submitted) {
        if (t.transfer != transfer) continue;
        t.cancelled = true;
        return 0;
    }
    return LIBUSB_ERROR_NOT_FOUND;
}

// Ends every submitted transfer that can end now, in order, and calls their
// callbacks. One is due once the latency has passed since its submit; a wait
// (a time not zero) long enough lasts until the first transfer is due. A wait
// that ends nothing and finds nothing for a due IN transfer ends the first
// such transfer as timed out, or with real waits lasts the time.
FAKE_EXPORT int libusb_handle_events_timeout_completed(libusb_context*, struct timeval* tv, int* completed)
{
    State& s = state();
    if (completed != nullptr && *completed != 0) return 0;
    const bool waits = tv == nullptr || tv->tv_sec != 0 || tv->tv_usec != 0;
    const long long waitUs = tv == nullptr ? 1000000000LL : tv->tv_sec * 1000000LL + tv->tv_usec;
    const long long deadline = NowUs() + waitUs;
    std::vector<libusb_transfer*>& ended = s.ended;
    ended.clear();
    const auto end = [&](std::vector<Submitted>::iterator it, int status) {
        it->transfer->status = static_cast<libusb_transfer_status>(status);
        ended.push_back(it->transfer);
        --s.counters.submitted;
        return s.submitted.erase(it);
    };
    for (;;) {
        const long long now = NowUs();
        long long firstDue = 0;  // of the transfers not yet due; 0 when there are none
        for (const Submitted& t : s.submitted) {
            if (!t.cancelled && t.dueUs > now) firstDue = firstDue == 0 ? t.dueUs : std::min(firstDue, t.dueUs);
        }
        std::vector<unsigned char> dry;  // IN endpoints the device has nothing for
        auto quiet = s.submitted.end();  // the first due IN transfer that found nothing
        for (auto it = s.submitted.begin(); it != s.submitted.end();) {
            libusb_transfer* t = it->transfer;
            const bool in = (t->endpoint & LIBUSB_ENDPOINT_IN) != 0;
            if (it->cancelled) {
                it = end(it, LIBUSB_TRANSFER_CANCELLED);
                continue;
            }
            if (it->dueUs > now || std::find(dry.begin(), dry.end(), t->endpoint) != dry.end()) {
                ++it;  // the host controller has it yet, or the device has nothing for it
                continue;
            }
            t->actual_length = 0;
            if (const int error = waits ? TakeFailure(t->endpoint) : 0) {
                it = end(it, StatusOf(error));
                continue;
            }
            const int n = in ? MoveIn(t->dev_handle, t->buffer, t->length) : MoveOut(t->dev_handle, t->buffer, t->length);
            if (n >= 0) {
                t->actual_length = n;
                it = end(it, LIBUSB_TRANSFER_COMPLETED);
            } else if (n != LIBUSB_ERROR_TIMEOUT) {
                it = end(it, StatusOf(n));
            } else {
                dry.push_back(t->endpoint);
                if (quiet == s.submitted.end()) quiet = it;
                ++it;
            }
        }
        if (!ended.empty() || !waits) break;
        if (quiet != s.submitted.end()) {
            ++s.counters.quietEnds;
            if (!s.realWaits) end(quiet, LIBUSB_TRANSFER_TIMED_OUT);
            if (s.realWaits && tv != nullptr) Sleep(std::max(0LL, deadline - now));
            break;
        }
        if (firstDue == 0) {
            if (s.realWaits && tv != nullptr) Sleep(std::max(0LL, deadline - now));
            break;
        }
        if (firstDue > deadline) {
            Sleep(deadline - now);
            break;
        }
        Sleep(firstDue - now);
    }
    // A callback may submit a transfer again, but handles no events.
    for (libusb_transfer* t : ended) t->callback(t);
    return 0;
}

#endif

FAKE_EXPORT const char* libusb_error_name(int)
{
    return "LIBUSB_ERROR";
}
