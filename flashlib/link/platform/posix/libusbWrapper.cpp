/*
 * Loads libusb at run time and fills the wrapper's function pointers by symbol name. Loading opens
 * the library, binds the names that decide whether it counts as loaded, and then binds the
 * asynchronous names, whose absence is only recorded. The library handle stays with the wrapper
 * until its destructor, because the bound pointers are valid only while the library is mapped.
 */
#include "link/platform/posix/libusbWrapper.h"

#include <dlfcn.h>

#include "api/core/Utility.h"

const char* const LIBUSB_LIBRARY_NAME = "libusb-1.0.so.0";

libusbWrapper::~libusbWrapper()
{
    // The dynamic loader counts the opens of the library: it is unloaded
    // only when the last wrapper is gone.
    if (library_ != nullptr) dlclose(library_);
}

// Leaves the pointer null when the library lacks the name, so a pointer may be called only after
// its binding is known to have succeeded.
template <class F>
bool libusbWrapper::Bind(F& function, const char* name)
{
    function = reinterpret_cast<F>(dlsym(library_, name));
    return function != nullptr;
}

void libusbWrapper::Load(const std::string& libraryName)
{
    // A library that opened but lacked a required name is kept and not tried again; if no library
    // could be opened, a later call makes a new attempt.
    if (loaded_ || library_ != nullptr) return;
    // Immediate binding: an incomplete library is refused here rather than
    // failing in the middle of a transfer.
    library_ = dlopen((GetCurrentExecutableDirectory() + libraryName).c_str(), RTLD_NOW | RTLD_LOCAL);
    // The plain name, having no slash, makes the loader use its own search path.
    if (library_ == nullptr) library_ = dlopen(libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) return;

    bool all = true;
    // The &= operator does not short-circuit, so the remaining names are still bound after one is
    // missing.
    all &= Bind(libusb_init, "libusb_init");
    all &= Bind(libusb_get_device_list, "libusb_get_device_list");
    all &= Bind(libusb_free_device_list, "libusb_free_device_list");
    all &= Bind(libusb_open, "libusb_open");
    all &= Bind(libusb_open_device_with_vid_pid, "libusb_open_device_with_vid_pid");
    all &= Bind(libusb_get_device, "libusb_get_device");
    all &= Bind(libusb_get_bus_number, "libusb_get_bus_number");
    all &= Bind(libusb_get_port_numbers, "libusb_get_port_numbers");
    all &= Bind(libusb_get_device_descriptor, "libusb_get_device_descriptor");
    all &= Bind(libusb_get_config_descriptor, "libusb_get_config_descriptor");
    all &= Bind(libusb_free_config_descriptor, "libusb_free_config_descriptor");
    all &= Bind(libusb_set_auto_detach_kernel_driver, "libusb_set_auto_detach_kernel_driver");
    all &= Bind(libusb_claim_interface, "libusb_claim_interface");
    all &= Bind(libusb_close, "libusb_close");
    all &= Bind(libusb_bulk_transfer, "libusb_bulk_transfer");
    all &= Bind(libusb_release_interface, "libusb_release_interface");
    all &= Bind(libusb_exit, "libusb_exit");
    all &= Bind(libusb_get_string_descriptor_ascii, "libusb_get_string_descriptor_ascii");
    all &= Bind(libusb_error_name, "libusb_error_name");
    loaded_ = all;

    // Keeps only the first missing name: if submit and cancel are both absent,
    // libusb_submit_transfer is recorded. The loaded flag is already set and does not change.
    const auto async = [this](auto& function, const char* name) {
        if (!Bind(function, name) && missingAsync_ == nullptr) missingAsync_ = name;
    };
    async(libusb_alloc_transfer, "libusb_alloc_transfer");
    async(libusb_free_transfer, "libusb_free_transfer");
    async(libusb_submit_transfer, "libusb_submit_transfer");
    async(libusb_cancel_transfer, "libusb_cancel_transfer");
    async(libusb_handle_events_timeout_completed, "libusb_handle_events_timeout_completed");
}
