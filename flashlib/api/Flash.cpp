#include "api/Flash.h"

#include "api/Result.h"
#include "api/Utility.h"
#include "link/AbstractDriver.h"

Flash::Flash()
{
    settings_.executableDirectory = GetCurrentExecutableDirectory();
}

Flash::~Flash()
{
    ResultRecordingOff quiet;
    Close(0);
}

u32 Flash::Open(u32 protocol, u32 tool, const char* port, u32 interfaceType, u32 flags)
{
    SetResult(qvlerr::FATAL);
    if (settings_.config[CONFIG_OPEN] != 0) return SetResult(qvlerr::INVALID_STATE);

    settings_.config[CONFIG_SKIP_SETUP] = (flags & OPEN_FLAG_SKIP_SETUP) != 0;
    settings_.config[CONFIG_KEEP_COMM] = (flags & OPEN_FLAG_KEEP_COMM) != 0;

    driver_ = AbstractDriver::CreateDriver(tool, protocol, nullptr);
    if (driver_ == nullptr) {
        Release();
        return SetResult(qvlerr::TOOL_CONFIG_NOT_SUPPORTED);
    }

    u32 result = driver_->Open(port, interfaceType, flags);
    if (result != 0) {
        Release();
        return result;
    }
    settings_.config[CONFIG_OPEN] = 1;
    return SetResult(0);
}

u32 Flash::Close(u32 closeType)
{
    if (settings_.config[CONFIG_OPEN] != 0) {
        driver_->Close(closeType);
        settings_.config[CONFIG_OPEN] = 0;
    }
    Release();
    return SetResult(0);
}

void Flash::SetConfiguration(u32 identifier, u32 value)
{
    if (identifier == FLASH_CONFIG_ID_BOOT_FIRMWARE_VERSION) settings_.config[CONFIG_VALUE] = value == 1;
}

void Flash::Release()
{
    ResultRecordingOff quiet;
    delete driver_;
    driver_ = nullptr;
}
