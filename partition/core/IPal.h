// The one object through which the partition core reaches the operating system.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace TessaroElectronics::TessaroTrustZoneDebug {

class IPal {
public:
    virtual ~IPal() = default;

    // Null when the name is not found.
    virtual void* GetFunctionAddress(void* library, const char* name) = 0;
    // Null on failure, with one line on the standard error stream.
    virtual void* LoadLib(const char* path) = 0;
    virtual bool FreeLib(void* library) = 0;
    // Monotonic clock in whole milliseconds; 0 when it cannot be read.
    virtual std::uint64_t GetUptimeMs() = 0;
    // Blocks the calling thread for the time given.
    virtual void SleepMs(std::uint32_t ms) = 0;
    // UTF-8 form of the text; empty when it cannot be converted.
    virtual std::string WStringToString(const std::wstring& text) = 0;
    // Modal message through a desktop dialog program: 1 for Yes/OK, else 2.
    virtual int IMessageBox(std::uint32_t unused, const wchar_t* text, const wchar_t* caption,
                            std::uint32_t type) = 0;
    // vswprintf under en_US.UTF-8; negative when it fails or does not fit.
    virtual int PrintWideString(wchar_t* buffer, std::uint64_t capacity, const wchar_t* format,
                                va_list args) = 0;
    // The running program's directory with a trailing "/", or empty when it
    // cannot be found.
    virtual std::string CurrentExecutableDirectory() = 0;
    // The path in the platform's library naming form (libNAME.so).
    virtual std::string ProcessAndGetNativeLibraryPath(const std::string& path) = 0;

    static IPal* get();
    // Tests put a fake platform in place; null restores the real one.
    static void set(IPal* replacement);
};

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
