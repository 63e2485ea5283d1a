#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/core/Types.h"
#include "link/platform/posix/LibUsbPacketReads.h"
#include "link/platform/posix/libusbWrapper.h"

// One USB device of a vendor and product ID over the run-time loaded libusb:
// the listing keyed by serial number or by port path, opening and claiming,
// and bulk transfers with a time-out. A failed transfer sets an error flag
// that only Close clears.
class LibUsbDevice {
public:
    enum class Key { SERIAL_NUMBER, PORT_NAME };

    struct Entry {
        u16 vendorId;
        u16 productId;
        std::string key;  // the full serial number, or the port name
        u8 interfaceCount;
    };

    LibUsbDevice(u16 vendorId, u16 productId, Key key);
    LibUsbDevice(const LibUsbDevice&) = delete;
    LibUsbDevice& operator=(const LibUsbDevice&) = delete;
    ~LibUsbDevice();

    bool HasContext() const { return context_ != nullptr; }
    // Every listed device whose key contains the filter, ignoring case (no
    // filter: every device), in listing order.
    std::vector<Entry> List(const std::string* filter);
    // The key of the first listed device the filter matches.
    u32 Find(const std::string& filter, std::string& key);
    // 0 when the library has what the packet reads need, or has nothing at
    // all (which Find and Open tell); otherwise records and returns that
    // the name it lacks is not found.
    u32 CheckPacketReads() const;
    // Opens and claims the first listed device the key matches.
    u32 Open(const std::string& key);
    // The key of the open device; empty when none is open.
    const std::string& GetOpenKey() const { return openKey_; }
    void Close();
    bool SetTimeout(u32 milliseconds);
    bool Send(u8 endpoint, u32 length, const u8* bytes);
    bool Recv(u8 endpoint, u32 length, u8* buffer);
    // The next packet of the endpoint, at most `length` bytes, waited for
    // no longer than the transfer time-out; none in that time is a failure.
    // Between two calls a read stays waiting at the device, so that what the
    // device sends meanwhile reaches the host.
    bool RecvPacket(u8 endpoint, u32 length, u8* buffer, u32* received);
    // The same, waited for no longer than the time given (0: only a packet
    // that has already come, without waiting); none in that time gives false
    // and is no failure.
    bool RecvPacketWithin(u8 endpoint, u32 length, u8* buffer, u32* received, u32 milliseconds);
    // About this many bytes of packets of `length` are expected next: reads
    // wait for them and one more packet.
    bool ExpectPackets(u8 endpoint, u32 length, u32 bytes);
    bool IsOpen() const { return handle_ != nullptr; }

    static constexpr u32 DEFAULT_TIMEOUT_MS = 10000;

private:
    class DeviceList;

    // The listing. A matching device that cannot be opened empties it. With
    // `opened`, it ends at the first entry and hands out its open handle.
    std::vector<Entry> _List(const std::string* filter, libusb_device_handle** opened);
    bool _ReadKey(libusb_device* device, libusb_device_handle* handle, const libusb_device_descriptor& descriptor,
                  std::string& key) const;
    u32 _NoLibrary() const;
    // One transfer with the transfer time-out; a failure, a time-out too,
    // sets the error flag.
    bool _Transfer(u8 endpoint, u8* data, u32 length, u32* transferred);
    // Transfers until every byte has moved; false on a failure or when nothing moves for longer than the
    // time-out.
    bool _TransferAll(u8 endpoint, u8* data, u32 length);
    bool _RecvPacket(u8 endpoint, u32 length, u8* buffer, u32* received, u32 milliseconds, bool timeoutFails);

    u16 vendorId_;
    u16 productId_;
    Key key_;
    libusbWrapper usb_;
    libusb_context* context_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
    std::string openKey_;
    u32 timeout_ = DEFAULT_TIMEOUT_MS;
    bool error_ = false;
    LibUsbPacketReads reads_{usb_};
};

// The part of a serial number behind its first blank, or all of it.
std::string serial_to_name(const std::string& serialNumber);
