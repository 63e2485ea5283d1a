/*
 * Rounds a buffer inward to 2 MiB boundaries and asks for huge pages there; on Windows it does
 * nothing.
 */
#include "core/HugePages.h"

#include <cstdint>
#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace dwc {

void preferHugePages(void* data, size_t size)
{
#ifdef _WIN32
    (void)data;
    (void)size;
#else
    constexpr uintptr_t HUGE_PAGE = uintptr_t(2) << 20;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(HUGE_PAGE - 1);
    // A buffer that holds no whole aligned block leaves start at or past end.
    if (start < end) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
}

}  // namespace dwc
