#pragma once

// What the two emulator links of the Windows build share: choosing an
// emulator among the present interfaces of one class, the in-use marker held
// while a link is open, the device name and the failed latch.
#include "windows/link/UsbSystem.h"

#include <string>

#include "link/AbstractUsb.h"

class EmulatorUsb : public AbstractUsb {
public:
    // The path of the first emulator of this model whose serial contains the
    // filter (any letter case; an empty filter takes any), preferring a free
    // one when no filter is given.
    u32 Find(const std::string& filter, std::string& path) override;
    std::string GetName() const override;

protected:
    EmulatorUsb(const GUID& interfaceClass, u16 vendorId, u16 productId);

    // The start of every Open: reads the serial from the path, closes what is
    // open and takes the marker. Records and returns the failure, or 0.
    u32 _BeginOpen(const std::string& path, std::string& serial);
    // Names the link after the opened emulator; records and returns 0.
    u32 _EndOpen(const std::string& serial);
    // Releases the marker and forgets the name and the failed latch.
    void _ReleaseMarker();

    // Set by a failed transfer; cleared only by closing.
    bool failed_ = false;

private:
    const GUID& interfaceClass_;
    const u16 vendorId_;
    const u16 productId_;
    std::string name_;
    HANDLE marker_ = nullptr;
};

// Closes the handle when it is valid and makes it invalid.
void CloseUsbHandle(HANDLE& handle);
