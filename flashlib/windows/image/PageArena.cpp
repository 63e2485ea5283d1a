#include "image/PageArena.h"

#include <windows.h>

#include <new>

// VirtualAlloc hands out zeroed memory at 64 KiB boundaries; huge pages need
// a privilege a library does not have, so every region has ordinary pages.
PageArena::~PageArena()
{
    for (const Region& r : regions_) ::VirtualFree(r.base, 0, MEM_RELEASE);
}

void PageArena::AddRegion()
{
    regions_.reserve(regions_.size() + 1);
    const size_t size = regions_.empty() ? FIRST_REGION : REGION;
    void* base = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (base == nullptr) throw std::bad_alloc();
    regions_.push_back({base, size});
    next_ = static_cast<char*>(base);
    left_ = size;
}
