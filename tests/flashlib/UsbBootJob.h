#pragma once

// A caller's programming job over the USB boot link through the exported
// functions, from a library loaded at run time or linked into the test, on a
// device of the generic boot protocol: connect, then read a range back, and
// erase, write and verify another.
#include <vector>

#include "api/core/QVL.h"
#include "sim/GenericBootSim.h"

#define USB_BOOT_JOB_FUNCTIONS(X)                                                                              \
    X(QVL_Open) X(QVL_Close) X(QVL_GetLastError) X(QVL_SetConnectInfo) X(QVL_Connect) X(QVL_SetupClock)       \
    X(QVL_SetupBaudrate) X(QVL_RangeReadArray) X(QVL_RangeEraseArray) X(QVL_RangeWriteArray)                   \
    X(QVL_RangeVerifyArray) X(QVLHex_Create) X(QVLHex_Delete) X(QVLHex_SetData) X(QVLHex_GetData)

// The exported functions the job calls.
struct UsbBootJobCalls {
#define USB_BOOT_JOB_FIELD(name) decltype(&name) name##_ = nullptr;
    USB_BOOT_JOB_FUNCTIONS(USB_BOOT_JOB_FIELD)
#undef USB_BOOT_JOB_FIELD
};

class UsbBootJob {
public:
    static constexpr u32 READ_START = 0x0000, READ_END = 0x0FFF;
    static constexpr u32 WRITE_START = 0x4000, WRITE_END = 0x5FFF;  // one erase block
    // What a job finds wrong in the device's bytes, beside the library's codes.
    static constexpr u32 WRONG_READ_BACK = 0xBAD0, WRONG_FLASH = 0xBAD1;

    UsbBootJob(const UsbBootJobCalls& calls, sim::GenericBootSim& sim) : calls_(calls), sim_(sim)
    {
        sim_.clockModes = {0x00};
        sim_.ExpectLongSync(true);
        for (u32 a = READ_START; a <= READ_END; ++a) sim_.memory[a] = static_cast<u8>(a ^ (a >> 8));
        data_.resize(WRITE_END - WRITE_START + 1);
        for (size_t i = 0; i < data_.size(); ++i) data_[i] = static_cast<u8>(i * 7 + 3);
        image_ = calls_.QVLHex_Create_();
        calls_.QVLHex_SetData_(image_, WRITE_START, static_cast<u32>(data_.size()), data_.data(), 0);
    }
    ~UsbBootJob()
    {
        Close();
        calls_.QVLHex_Delete_(image_);
    }
    UsbBootJob(const UsbBootJob&) = delete;
    UsbBootJob& operator=(const UsbBootJob&) = delete;

    // Opens the session on the first device and connects to it.
    u32 Connect()
    {
        constexpr u32 GENERIC = 1, TOOL_USB = 3, INTERFACE_USB_BOOT = 4, MODE_ENTRY = 1;
        constexpr u32 INPUT_CLOCK = 4915200, RATE = 38400;
        session_ = calls_.QVL_Open_(GENERIC, TOOL_USB, "", INTERFACE_USB_BOOT, 0, nullptr, nullptr);
        if (session_ == nullptr) return calls_.QVL_GetLastError_();
        const std::vector<u8> id(16, 0x11);
        u32 result = calls_.QVL_SetConnectInfo_(session_, 1, static_cast<u32>(id.size()), id.data());
        if (result == 0) result = calls_.QVL_Connect_(session_, MODE_ENTRY, 0, 0);
        if (result == 0) result = calls_.QVL_SetupClock_(session_, 1, INPUT_CLOCK, 0, 0);
        if (result == 0) result = calls_.QVL_SetupBaudrate_(session_, RATE);
        return result;
    }

    // Reads the device's bytes back, then erases, writes and verifies a
    // block, which must then hold the image's bytes.
    u32 Run()
    {
        QVL_HEXHANDLE* readBack = calls_.QVLHex_Create_();
        const u32 readStart = READ_START, readEnd = READ_END, writeStart = WRITE_START, writeEnd = WRITE_END;
        u32 result = calls_.QVL_RangeReadArray_(session_, readBack, 1, &readStart, &readEnd, 0);
        std::vector<u8> got(READ_END - READ_START + 1);
        if (result == 0) result = calls_.QVLHex_GetData_(readBack, READ_START, static_cast<u32>(got.size()), got.data(), 0);
        calls_.QVLHex_Delete_(readBack);
        if (result == 0 && got != sim_.Dump(READ_START, READ_END)) return WRONG_READ_BACK;
        if (result == 0) result = calls_.QVL_RangeEraseArray_(session_, 1, &writeStart, &writeEnd, 0);
        if (result == 0) result = calls_.QVL_RangeWriteArray_(session_, image_, 1, &writeStart, &writeEnd, 0x20);
        if (result == 0) result = calls_.QVL_RangeVerifyArray_(session_, image_, 1, &writeStart, &writeEnd, 0);
        if (result == 0 && sim_.Dump(WRITE_START, WRITE_END) != data_) return WRONG_FLASH;
        return result;
    }

    // Closes the session when one is open; the result of the close.
    u32 Close()
    {
        QVL_FLASHHANDLE* session = session_;
        session_ = nullptr;
        return session != nullptr ? calls_.QVL_Close_(session, 0) : 0;
    }

    QVL_FLASHHANDLE* Session() const { return session_; }

private:
    const UsbBootJobCalls& calls_;
    sim::GenericBootSim& sim_;
    std::vector<u8> data_;
    QVL_HEXHANDLE* image_ = nullptr;
    QVL_FLASHHANDLE* session_ = nullptr;
};
