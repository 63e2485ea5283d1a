/*
 * Finds and opens one USB device through a libusb loaded at run time, then moves bytes over it.
 * Listing opens each device of the wanted IDs to read its key, and Open keeps the handle of the
 * first match and claims interface 0. Data then goes either through blocking bulk transfers or
 * through reads kept waiting in reads_. Both paths share handle_ and error_: after a failure they
 * refuse work until Close, which Open also calls first, clears the flag.
 */
#include "link/platform/posix/LibUsbDevice.h"

#include <algorithm>

#include "api/core/Result.h"
#include "api/core/TimeSource.h"
#include "api/core/Utility.h"

namespace {

// Most bytes handed to libusb in one bulk transfer: 10000 bytes go as 4096, 4096 and 1808 when
// each transfer moves in full.
constexpr u32 MAX_PIECE = 4096;
constexpr int SERIAL_BUFFER = 513;
constexpr int MAX_PORT_NUMBERS = 8;

}  // namespace

// Cuts at the first blank only: "AB 12 C" gives "12 C", and a serial number that ends in its only
// blank gives an empty name.
std::string serial_to_name(const std::string& serialNumber)
{
    const size_t blank = serialNumber.find(' ');
    return blank == std::string::npos ? serialNumber : serialNumber.substr(blank + 1);
}

class LibUsbDevice::DeviceList {
public:
    explicit DeviceList(libusbWrapper& usb) : usb_(usb) {}
    ~DeviceList()
    {
        // The 1 also drops the list's reference to each device. An open handle holds its own, so
        // the one _List hands out outlives the list.
        if (devices != nullptr) usb_.libusb_free_device_list(devices, 1);
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    libusb_device** devices = nullptr;
    ssize_t count = 0;

private:
    libusbWrapper& usb_;
};

// A library that does not load or initialise leaves context_ null. The constructor cannot return a
// result, so the other methods test context_ instead.
LibUsbDevice::LibUsbDevice(u16 vendorId, u16 productId, Key key) : vendorId_(vendorId), productId_(productId), key_(key)
{
    usb_.Load(LIBUSB_LIBRARY_NAME);
    if (usb_.IsLoaded() && usb_.libusb_init(&context_) != 0) context_ = nullptr;
}

// The order matters: Close ends the reads while their handle is open, Free then releases their
// transfers, and only after that may the context go.
LibUsbDevice::~LibUsbDevice()
{
    Close();
    reads_.Free();
    if (context_ != nullptr) usb_.libusb_exit(context_);
}

u32 LibUsbDevice::_NoLibrary() const
{
    return SetResult(qvlerr::TOOL_NOT_SUPPORTED, string_Format("File not found: %s", LIBUSB_LIBRARY_NAME));
}

u32 LibUsbDevice::CheckPacketReads() const
{
    if (context_ == nullptr || usb_.MissingAsyncName() == nullptr) return 0;
    return SetResult(qvlerr::TOOL_NOT_SUPPORTED, string_Format("Function not found: %s", usb_.MissingAsyncName()));
}

// Builds the text that filters are matched against. With port names, bus 1 and ports 2 and 4 give
// "port:1-2.4"; false leaves the device out of the listing.
bool LibUsbDevice::_ReadKey(libusb_device* device, libusb_device_handle* handle,
                            const libusb_device_descriptor& descriptor, std::string& key) const
{
    if (key_ == Key::SERIAL_NUMBER) {
        // Index 0 is USB's way of saying that the device has no serial number string.
        if (descriptor.iSerialNumber == 0) return false;
        unsigned char text[SERIAL_BUFFER] = {};
        const int length = usb_.libusb_get_string_descriptor_ascii(handle, descriptor.iSerialNumber, text,
                                                                   SERIAL_BUFFER - 1);
        if (length <= 0) return false;
        key.assign(reinterpret_cast<const char*>(text), std::min(length, SERIAL_BUFFER - 1));
        return true;
    }
    u8 ports[MAX_PORT_NUMBERS];
    const int count = usb_.libusb_get_port_numbers(device, ports, MAX_PORT_NUMBERS);
    // A count beyond the array is as unusable as the overflow libusb reports for a longer path.
    if (count < 0 || count > MAX_PORT_NUMBERS) return false;
    key = string_Format("port:%u-", usb_.libusb_get_bus_number(device));
    for (int i = 0; i < count; ++i) key += string_Format(i == 0 ? "%u" : ".%u", ports[i]);
    return true;
}

// Each handle opened here is closed again, except the one given out through `opened`, which then
// belongs to the caller. A failed device list has a negative count, so the loop does not run.
std::vector<LibUsbDevice::Entry> LibUsbDevice::_List(const std::string* filter, libusb_device_handle** opened)
{
    std::vector<Entry> found;
    DeviceList list(usb_);
    list.count = usb_.libusb_get_device_list(context_, &list.devices);
    for (ssize_t i = 0; i < list.count; ++i) {
        libusb_device* device = list.devices[i];
        libusb_device_descriptor descriptor{};
        if (usb_.libusb_get_device_descriptor(device, &descriptor) != 0) continue;
        if (descriptor.idVendor != vendorId_ || descriptor.idProduct != productId_) continue;
        // A matching device that this process cannot open ends the listing
        // with nothing found.
        libusb_device_handle* handle = nullptr;
        if (usb_.libusb_open(device, &handle) != 0 || handle == nullptr) return {};

        std::string key;
        libusb_config_descriptor* config = nullptr;
        // The configuration is asked for last, so a device dropped by an earlier test has no
        // descriptor to free.
        const bool keep = _ReadKey(device, handle, descriptor, key) &&
                          (filter == nullptr || string_Contains(key, *filter, true)) &&
                          usb_.libusb_get_config_descriptor(device, 0, &config) == 0 && config != nullptr;
        if (!keep) {
            usb_.libusb_close(handle);
            continue;
        }
        found.push_back({descriptor.idVendor, descriptor.idProduct, key, config->bNumInterfaces});
        usb_.libusb_free_config_descriptor(config);
        if (opened != nullptr) {
            *opened = handle;
            break;
        }
        usb_.libusb_close(handle);
    }
    return found;
}

std::vector<LibUsbDevice::Entry> LibUsbDevice::List(const std::string* filter)
{
    if (context_ == nullptr) return {};
    return _List(filter, nullptr);
}

// Lists to the end before taking the first entry, so one device of these IDs that cannot be opened
// gives "not found" even after a match.
u32 LibUsbDevice::Find(const std::string& filter, std::string& key)
{
    key.clear();
    if (context_ == nullptr) return _NoLibrary();
    const std::vector<Entry> entries = _List(&filter, nullptr);
    if (entries.empty()) return SetResult(qvlerr::TOOL_NOT_FOUND);
    key = entries.front().key;
    return SetResult(0);
}

// The key matches as a part of the device's key, ignoring case, so openKey_ takes the full key
// from the entry and not the argument.
u32 LibUsbDevice::Open(const std::string& key)
{
    if (context_ == nullptr) return _NoLibrary();
    Close();
    libusb_device_handle* handle = nullptr;
    const std::vector<Entry> entries = _List(&key, &handle);
    if (entries.empty()) return SetResult(qvlerr::TOOL_CONNECT);
    // Only devices with a single interface are accepted. From here on the handle is this method's
    // to close on each failure, as handle_ is not yet set.
    if (entries.front().interfaceCount != 1) {
        usb_.libusb_close(handle);
        return SetResult(qvlerr::TOOL_CONNECT);
    }
    // Lets the claim below take the interface from a kernel driver, which libusb attaches again on
    // release. The result is ignored because the claim itself decides.
    usb_.libusb_set_auto_detach_kernel_driver(handle, 1);
    if (usb_.libusb_claim_interface(handle, 0) != 0) {
        usb_.libusb_close(handle);
        return SetResult(qvlerr::TOOL_IN_USE);
    }
    handle_ = handle;
    openKey_ = entries.front().key;
    SetTimeout(DEFAULT_TIMEOUT_MS);
    return SetResult(0);
}

void LibUsbDevice::Close()
{
    if (context_ == nullptr) return;
    if (handle_ != nullptr) {
        // The waiting reads use this handle, so they must end before the interface is released and
        // the handle closed.
        reads_.EndAll(context_);
        usb_.libusb_release_interface(handle_, 0);
        usb_.libusb_close(handle_);
        handle_ = nullptr;
    }
    openKey_.clear();
    timeout_ = DEFAULT_TIMEOUT_MS;
    error_ = false;
}

// Zero means no limit to libusb's bulk transfers, but no waiting at all to RecvPacket.
bool LibUsbDevice::SetTimeout(u32 milliseconds)
{
    if (error_) return false;
    timeout_ = milliseconds;
    return true;
}

bool LibUsbDevice::_Transfer(u8 endpoint, u8* data, u32 length, u32* transferred)
{
    int done = 0;
    const int result = usb_.libusb_bulk_transfer(handle_, endpoint, data, static_cast<int>(length), &done, timeout_);
    // A time-out fails the transfer even if some bytes moved. The range test keeps the caller's
    // running count from passing its buffer.
    if (result != 0 || done < 0 || static_cast<u32>(done) > length) {
        error_ = true;
        return false;
    }
    *transferred = static_cast<u32>(done);
    return true;
}

bool LibUsbDevice::_TransferAll(u8 endpoint, u8* data, u32 length)
{
    if (context_ == nullptr || handle_ == nullptr || error_) return false;
    // One start time serves the whole call but is looked at only after an empty transfer, so a
    // long transfer that keeps moving is not cut off.
    const u64 start = SteadyClockMs();
    u32 moved = 0;
    while (moved < length) {
        u32 done = 0;
        if (!_Transfer(endpoint, data + moved, std::min(length - moved, MAX_PIECE), &done)) return false;
        moved += done;
        // Transfers that move nothing, in either direction, must not hold the call beyond its time-out.
        if (done == 0 && SteadyClockMs() - start > timeout_) {
            error_ = true;
            return false;
        }
    }
    return true;
}

bool LibUsbDevice::Send(u8 endpoint, u32 length, const u8* bytes)
{
    // libusb takes a non-const buffer for both directions; an OUT transfer only reads it.
    return _TransferAll(endpoint, const_cast<u8*>(bytes), length);
}

// Gathers exactly `length` bytes over as many packets as it takes, so packet boundaries are lost;
// RecvPacket keeps them.
bool LibUsbDevice::Recv(u8 endpoint, u32 length, u8* buffer)
{
    return _TransferAll(endpoint, buffer, length);
}

bool LibUsbDevice::RecvPacket(u8 endpoint, u32 length, u8* buffer, u32* received)
{
    return _RecvPacket(endpoint, length, buffer, received, timeout_, true);
}

bool LibUsbDevice::RecvPacketWithin(u8 endpoint, u32 length, u8* buffer, u32* received, u32 milliseconds)
{
    return _RecvPacket(endpoint, length, buffer, received, milliseconds, false);
}

// Call it before sending the request, so that the reads already wait when the answer comes. For
// 200 bytes in packets of 64 that is 4 reads and one more, 5 in all.
bool LibUsbDevice::ExpectPackets(u8 endpoint, u32 length, u32 bytes)
{
    if (context_ == nullptr || handle_ == nullptr || error_) return false;
    reads_.Expect(bytes);
    if (reads_.Keep(handle_, endpoint, length)) return true;
    error_ = true;
    return false;
}

// Takes one packet from the front read and refills the queue. `length` must not be 0, since the
// number of reads is found by dividing by it.
bool LibUsbDevice::_RecvPacket(u8 endpoint, u32 length, u8* buffer, u32* received, u32 milliseconds,
                               bool timeoutFails)
{
    *received = 0;
    if (context_ == nullptr || handle_ == nullptr || error_) return false;
    // Success means that at least one read waits, which AwaitFirst needs.
    if (!reads_.Keep(handle_, endpoint, length)) {
        error_ = true;
        return false;
    }
    if (!reads_.AwaitFirst(context_, milliseconds)) {
        // A look goes on waiting; a receive that timed out gives its reads up.
        if (!timeoutFails) return false;
        reads_.EndAll(context_);
        error_ = true;
        return false;
    }
    const libusb_transfer& done = reads_.First();
    bool packet = false;
    // The front read may have been submitted by an earlier call with a larger length, so its count
    // is checked against this call's buffer.
    if (done.status == LIBUSB_TRANSFER_COMPLETED && done.actual_length >= 0 &&
        static_cast<u32>(done.actual_length) <= length) {
        // Copied before TakeFirst, because the Keep after it may submit the same read and buffer
        // again.
        std::copy(reads_.FirstBytes(), reads_.FirstBytes() + done.actual_length, buffer);
        *received = static_cast<u32>(done.actual_length);
        packet = true;
    } else if (done.status != LIBUSB_TRANSFER_TIMED_OUT || timeoutFails) {
        // A read ended by its own time-out (which only a wait for a packet
        // that never comes gives) is, for a look, no packet in its time.
        error_ = true;
        return false;
    }
    reads_.TakeFirst(*received);
    // A failure here does not lose the packet already copied: this call still returns it, and the
    // next one fails on error_.
    if (!reads_.Keep(handle_, endpoint, length)) error_ = true;
    return packet;
}
