/*
 * Holds one handle with a single owner: it moves but does not copy, and a move empties its source.
 */
#pragma once

#include <windows.h>

#include <utility>

namespace wholefile {

// A handle closed when it goes.
class Owned {
public:
    Owned() = default;
    explicit Owned(HANDLE handle) : handle_(handle) {}
    Owned(Owned&& other) noexcept : handle_(other.Release()) {}
    Owned& operator=(Owned&& other) noexcept
    {
        Reset();
        handle_ = other.Release();
        return *this;
    }
    ~Owned() { Reset(); }
    HANDLE Get() const { return handle_; }
    // Closes what is held before a call writes a new handle into the slot.
    HANDLE* Out()
    {
        Reset();
        return &handle_;
    }
    HANDLE Release() { return std::exchange(handle_, nullptr); }
    void Reset()
    {
        // CreateFileW reports failure as INVALID_HANDLE_VALUE, so neither it nor null is closed.
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(std::exchange(handle_, nullptr));
        }
    }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace wholefile
