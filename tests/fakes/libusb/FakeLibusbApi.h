#pragma once

#include <stdint.h>

// Control side of the libusb stand-in: tests script the devices it lists and
// connect their bulk endpoints to a simulator.
extern "C" {

struct FakeUsbEndpoints {
    void* context;
    // Bytes the host sent to the OUT endpoint; returns how many the device took, or a libusb error code.
    int (*out)(void* context, const uint8_t* bytes, int length);
    // Fills at most capacity bytes for the IN endpoint; returns the count, or a libusb error code.
    int (*in)(void* context, uint8_t* buffer, int capacity);
};

struct FakeUsbDeviceSpec {
    uint16_t vendorId;
    uint16_t productId;
    const char* serialNumber;  // null: the device has no serial-number string
    uint8_t bus;
    uint8_t ports[8];
    int portCount;
    int portCountAnswer;  // not 0: what libusb_get_port_numbers answers, whatever the room it was given
    uint8_t interfaceCount;
    int openResult;    // what libusb_open answers
    int claimResult;   // what libusb_claim_interface answers
    int configResult;  // what libusb_get_config_descriptor answers
};

struct FakeUsbCounters {
    int contexts;           // made and not yet exited
    int deviceLists;        // got and not yet freed
    int openHandles;        // opened and not yet closed
    int configDescriptors;  // got and not yet freed
    int claimed;            // interfaces claimed and not released
    int transfersOut;
    int transfersIn;
    int largestOut;         // longest single OUT transfer
    unsigned lastTimeout;   // time-out of the last synchronous transfer
    int quietEnds;          // IN transfers, and waits for one, that ended because nothing came in their time
    int transfers;          // asynchronous transfers allocated and not yet freed
    int submitted;          // asynchronous transfers submitted and not yet ended
    int refusedSubmits;     // submits refused for the limit of waiting transfers
};

void fakeusb_reset(void);
void fakeusb_add_device(const FakeUsbDeviceSpec* spec, const FakeUsbEndpoints* endpoints);
void fakeusb_get_counters(FakeUsbCounters* counters);
// The next transfer on that endpoint fails with the error (for instance
// LIBUSB_ERROR_TIMEOUT); an asynchronous one when it is next waited for.
void fakeusb_fail_next_transfer(unsigned char endpoint, int error);
// What libusb_init answers from now on.
void fakeusb_set_init_result(int result);
// With `on`, an IN transfer or a wait for one that finds nothing lasts the
// time it was given, as on a device that sends nothing; without (the
// default), it ends at once, as if that time had passed.
void fakeusb_set_real_waits(int on);
// A host controller's time: a transfer ends no earlier than this long after
// its submit (a synchronous one lasts it); one submitted while the host
// controller still holds another of its endpoint is queued behind it and may
// end as soon as that one. What has ended waits for the next handling of
// events to be handed back, as the host controller goes on while the program
// does something else. 0, the default, ends it at once.
void fakeusb_set_completion_latency(long microseconds);
// A loaded machine: each wait of the calling thread in the stand-in ends
// this much later than its time.
void fakeusb_set_wake_delay(long microseconds);
// Not 0: a submit is refused with LIBUSB_ERROR_NO_MEM while this many
// asynchronous transfers are submitted and not yet handed back, as usbfs
// refuses one beyond the memory it grants the transfers of all programs.
void fakeusb_set_submit_limit(int most);
}
