#pragma once

#include <string>

#include <libusb-1.0/libusb.h>

// libusb-1.0 loaded at run time and bound by name, so the library runs
// without it and only the USB links fail. The header gives the types only.
class libusbWrapper {
public:
    libusbWrapper() = default;
    libusbWrapper(const libusbWrapper&) = delete;
    libusbWrapper& operator=(const libusbWrapper&) = delete;
    ~libusbWrapper();

    // Loads from the program's folder first, then through the system search.
    // It counts as loaded with the names every link needs.
    void Load(const std::string& libraryName);
    bool IsLoaded() const { return loaded_; }
    // The first of the asynchronous names the library lacks, which only the
    // USB boot link needs; null when it has them all.
    const char* MissingAsyncName() const { return missingAsync_; }

    decltype(&::libusb_init) libusb_init = nullptr;
    decltype(&::libusb_get_device_list) libusb_get_device_list = nullptr;
    decltype(&::libusb_free_device_list) libusb_free_device_list = nullptr;
    decltype(&::libusb_open) libusb_open = nullptr;
    decltype(&::libusb_open_device_with_vid_pid) libusb_open_device_with_vid_pid = nullptr;
    decltype(&::libusb_get_device) libusb_get_device = nullptr;
    decltype(&::libusb_get_bus_number) libusb_get_bus_number = nullptr;
    decltype(&::libusb_get_port_numbers) libusb_get_port_numbers = nullptr;
    decltype(&::libusb_get_device_descriptor) libusb_get_device_descriptor = nullptr;
    decltype(&::libusb_get_config_descriptor) libusb_get_config_descriptor = nullptr;
    decltype(&::libusb_free_config_descriptor) libusb_free_config_descriptor = nullptr;
    decltype(&::libusb_set_auto_detach_kernel_driver) libusb_set_auto_detach_kernel_driver = nullptr;
    decltype(&::libusb_claim_interface) libusb_claim_interface = nullptr;
    decltype(&::libusb_close) libusb_close = nullptr;
    decltype(&::libusb_bulk_transfer) libusb_bulk_transfer = nullptr;
    decltype(&::libusb_release_interface) libusb_release_interface = nullptr;
    decltype(&::libusb_exit) libusb_exit = nullptr;
    decltype(&::libusb_get_string_descriptor_ascii) libusb_get_string_descriptor_ascii = nullptr;
    decltype(&::libusb_error_name) libusb_error_name = nullptr;
    // The USB boot link keeps a read waiting between its exchanges.
    decltype(&::libusb_alloc_transfer) libusb_alloc_transfer = nullptr;
    decltype(&::libusb_free_transfer) libusb_free_transfer = nullptr;
    decltype(&::libusb_submit_transfer) libusb_submit_transfer = nullptr;
    decltype(&::libusb_cancel_transfer) libusb_cancel_transfer = nullptr;
    decltype(&::libusb_handle_events_timeout_completed) libusb_handle_events_timeout_completed = nullptr;

private:
    template <class F>
    bool Bind(F& function, const char* name);

    void* library_ = nullptr;
    bool loaded_ = false;
    const char* missingAsync_ = nullptr;
};

// The file name under which libusb-1.0 is loaded on this platform.
extern const char* const LIBUSB_LIBRARY_NAME;
