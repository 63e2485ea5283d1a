// The real platform object with a fake clock: every clock read moves time on
// by one millisecond and a sleep moves it on by its length, so the long
// time-outs of the device exchanges pass at once. Names in hidden are not
// found in any library, as in one that lacks them; executableDirectory,
// when set, is the program's directory.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/IPal.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

class FakeClockPal : public IPal {
public:
    FakeClockPal() : real_(IPal::get()) { IPal::set(this); }
    ~FakeClockPal() override { IPal::set(nullptr); }
    FakeClockPal(const FakeClockPal&) = delete;
    FakeClockPal& operator=(const FakeClockPal&) = delete;

    std::vector<std::uint32_t> sleeps;
    std::uint64_t now = 0;
    std::set<std::string> hidden;
    std::optional<std::string> executableDirectory;

    void* GetFunctionAddress(void* library, const char* name) override
    {
        return hidden.count(name) != 0 ? nullptr : real_->GetFunctionAddress(library, name);
    }
    void* LoadLib(const char* path) override { return real_->LoadLib(path); }
    bool FreeLib(void* library) override { return real_->FreeLib(library); }
    std::uint64_t GetUptimeMs() override { return ++now; }
    void SleepMs(std::uint32_t ms) override
    {
        sleeps.push_back(ms);
        now += ms;
    }
    std::string WStringToString(const std::wstring& text) override { return real_->WStringToString(text); }
    int IMessageBox(std::uint32_t unused, const wchar_t* text, const wchar_t* caption, std::uint32_t type) override
    {
        return real_->IMessageBox(unused, text, caption, type);
    }
    int PrintWideString(wchar_t* buffer, std::uint64_t capacity, const wchar_t* format, va_list args) override
    {
        return real_->PrintWideString(buffer, capacity, format, args);
    }
    std::string CurrentExecutableDirectory() override
    {
        return executableDirectory ? *executableDirectory : real_->CurrentExecutableDirectory();
    }
    std::string ProcessAndGetNativeLibraryPath(const std::string& path) override
    {
        return real_->ProcessAndGetNativeLibraryPath(path);
    }

private:
    IPal* real_;
};

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
