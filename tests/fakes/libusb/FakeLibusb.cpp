// A libusb-1.0 stand-in: the functions the flash library binds, over
// scripted devices whose bulk endpoints reach a test's simulator.
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <deque>
#include <string>
#include <utility>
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

// An endpoint's transfers that the host controller holds, in their order.
using Queue = std::deque<Submitted>;

struct State {
    std::vector<libusb_device*> devices;
    FakeUsbCounters counters;
    int initResult = 0;
    unsigned char failEndpoint = 0;
    int failError = 0;
    bool realWaits = false;
    long latencyUs = 0;
    long wakeDelayUs = 0;
    int submitLimit = 0;
    std::vector<std::pair<unsigned char, Queue>> queues;  // by endpoint
    size_t cancelled = 0;                  // of the transfers in the queues
    std::vector<libusb_transfer*> ended;   // not yet handed back, in the order they ended
    std::vector<libusb_transfer*> handing; // those one handling of events hands back, kept for its room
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

// A wait of the calling thread, which on a loaded machine wakes late.
void Sleep(long long microseconds)
{
    microseconds += state().wakeDelayUs;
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
    state().wakeDelayUs = 0;
    state().submitLimit = 0;
    state().queues.clear();
    state().cancelled = 0;
    state().ended.clear();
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

FAKE_EXPORT void fakeusb_set_wake_delay(long microseconds)
{
    state().wakeDelayUs = std::max(0L, microseconds);
}

FAKE_EXPORT void fakeusb_set_submit_limit(int most)
{
    state().submitLimit = std::max(0, most);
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
namespace {

// What the stand-in keeps of a transfer, in front of it, as libusb does.
struct alignas(std::max_align_t) TransferHeader {
    bool inFlight;  // submitted and not yet handed back
};

TransferHeader& HeaderOf(libusb_transfer* transfer)
{
    return *(reinterpret_cast<TransferHeader*>(transfer) - 1);
}

}  // namespace

FAKE_EXPORT libusb_transfer* libusb_alloc_transfer(int isoPackets)
{
    void* memory = std::calloc(1, sizeof(TransferHeader) + sizeof(libusb_transfer) +
                                      isoPackets * sizeof(libusb_iso_packet_descriptor));
    if (memory == nullptr) return nullptr;
    ++state().counters.transfers;
    return reinterpret_cast<libusb_transfer*>(static_cast<TransferHeader*>(memory) + 1);
}

FAKE_EXPORT void libusb_free_transfer(libusb_transfer* transfer)
{
    if (transfer == nullptr) return;
    std::free(&HeaderOf(transfer));
    --state().counters.transfers;
}

namespace {

Queue& QueueOf(unsigned char endpoint)
{
    std::vector<std::pair<unsigned char, Queue>>& queues = state().queues;
    for (auto& queue : queues)
        if (queue.first == endpoint) return queue.second;
    queues.emplace_back(endpoint, Queue());
    return queues.back().second;
}

void EndFirst(Queue& queue, int status)
{
    libusb_transfer* t = queue.front().transfer;
    t->status = static_cast<libusb_transfer_status>(status);
    queue.pop_front();
    state().ended.push_back(t);
}

// The host controller's part, which goes on whether or not the program
// handles events: each endpoint's transfers end in their order once due, an
// IN transfer when the device has a packet for it, and the ended ones wait
// to be handed back. A scripted failure waits for a handling of events that
// waits. Returns the queue of the first due transfer the device has nothing
// for, or null.
Queue* Serve(bool waits)
{
    State& s = state();
    if (s.cancelled != 0) {
        for (auto& entry : s.queues) {
            Queue& queue = entry.second;
            for (auto it = queue.begin(); it != queue.end();) {
                if (!it->cancelled) {
                    ++it;
                    continue;
                }
                it->transfer->status = LIBUSB_TRANSFER_CANCELLED;
                s.ended.push_back(it->transfer);
                it = queue.erase(it);
                --s.cancelled;
            }
        }
    }
    const long long now = NowUs();
    Queue* quiet = nullptr;
    for (auto& entry : s.queues) {
        const unsigned char endpoint = entry.first;
        Queue& queue = entry.second;
        while (!queue.empty()) {
            libusb_transfer* t = queue.front().transfer;
            if (queue.front().dueUs > now || (!waits && s.failError != 0 && s.failEndpoint == endpoint)) break;
            t->actual_length = 0;
            if (const int error = waits ? TakeFailure(endpoint) : 0) {
                EndFirst(queue, StatusOf(error));
                continue;
            }
            const bool in = (endpoint & LIBUSB_ENDPOINT_IN) != 0;
            const int n = in ? MoveIn(t->dev_handle, t->buffer, t->length) : MoveOut(t->dev_handle, t->buffer, t->length);
            if (n == LIBUSB_ERROR_TIMEOUT) {
                // The device has nothing: this one and those behind it wait on.
                if (quiet == nullptr) quiet = &queue;
                break;
            }
            if (n >= 0) t->actual_length = n;
            EndFirst(queue, n >= 0 ? LIBUSB_TRANSFER_COMPLETED : StatusOf(n));
        }
    }
    return quiet;
}

}  // namespace

FAKE_EXPORT int libusb_submit_transfer(libusb_transfer* transfer)
{
    State& s = state();
    if (HeaderOf(transfer).inFlight) return LIBUSB_ERROR_BUSY;
    if (s.submitLimit != 0 && s.counters.submitted >= s.submitLimit) {
        ++s.counters.refusedSubmits;
        return LIBUSB_ERROR_NO_MEM;
    }
    ++((transfer->endpoint & LIBUSB_ENDPOINT_IN) != 0 ? s.counters.transfersIn : s.counters.transfersOut);
    ++s.counters.submitted;
    // One queued behind another of its endpoint that the host controller
    // still holds is due with it, as a host controller works through queued
    // transfers back to back; one given to an endpoint with none waits the
    // whole latency.
    Serve(false);
    Queue& queue = QueueOf(transfer->endpoint);
    long long due = NowUs() + s.latencyUs;
    for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
        if (it->cancelled) continue;
        due = it->dueUs;
        break;
    }
    queue.push_back({transfer, false, due});
    HeaderOf(transfer).inFlight = true;
    return 0;
}

FAKE_EXPORT int libusb_cancel_transfer(libusb_transfer* transfer)
{
    // One that has ended already ends as it did.
    for (Submitted& t : QueueOf(transfer->endpoint)) {
        if (t.transfer != transfer || t.cancelled) continue;
        t.cancelled = true;
        ++state().cancelled;
        return 0;
    }
    return LIBUSB_ERROR_NOT_FOUND;
}

// Hands back every transfer that has ended, in order, and calls their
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
    for (;;) {
        Queue* quiet = Serve(waits);
        if (!s.ended.empty() || !waits) break;
        const long long now = NowUs();
        if (quiet != nullptr) {
            ++s.counters.quietEnds;
            if (!s.realWaits) EndFirst(*quiet, LIBUSB_TRANSFER_TIMED_OUT);
            if (s.realWaits && tv != nullptr) Sleep(std::max(0LL, deadline - now));
            break;
        }
        long long firstDue = 0;  // of the transfers not yet due; 0 when there are none
        for (const auto& entry : s.queues) {
            const Queue& queue = entry.second;
            if (queue.empty() || queue.front().dueUs <= now) continue;
            firstDue = firstDue == 0 ? queue.front().dueUs : std::min(firstDue, queue.front().dueUs);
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
    std::vector<libusb_transfer*>& handing = s.handing;
    handing.swap(s.ended);
    s.ended.clear();
    for (libusb_transfer* t : handing) {
        HeaderOf(t).inFlight = false;
        --s.counters.submitted;
    }
    // A callback may submit a transfer again, but handles no events.
    for (libusb_transfer* t : handing) t->callback(t);
    handing.clear();
    return 0;
}

#endif

FAKE_EXPORT const char* libusb_error_name(int)
{
    return "LIBUSB_ERROR";
}
