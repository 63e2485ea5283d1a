/*
 * Paces retries after sharing violations: the one-second limit runs from construction, not from
 * the first failure, and other errors end the retries at once.
 */
#include "wholefile/SharingRetry.h"

#include <windows.h>

namespace wholefile {

namespace {

constexpr uint64_t kRetryMs = 1000;
constexpr DWORD kPauseMs = 1;

}  // namespace

SharingRetry::SharingRetry() : since_(GetTickCount64()) {}

bool SharingRetry::Again(uint32_t error)
{
    if (error != ERROR_SHARING_VIOLATION || GetTickCount64() - since_ >= kRetryMs) {
        return false;
    }
    Sleep(kPauseMs);
    return true;
}

}  // namespace wholefile
