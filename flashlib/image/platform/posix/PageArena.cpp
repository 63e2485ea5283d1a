#include "image/PageArena.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace {

void* Map(size_t size, int flags = 0)
{
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
}

// A region at a multiple of its size, which a huge page needs: twice the
// size is mapped and what lies outside the aligned part is given back.
void* MapAligned(size_t size)
{
    char* raw = static_cast<char*>(Map(2 * size));
    const uintptr_t at = reinterpret_cast<uintptr_t>(raw);
    char* aligned = raw + ((size - at % size) % size);
    if (aligned != raw) ::munmap(raw, static_cast<size_t>(aligned - raw));
    ::munmap(aligned + size, static_cast<size_t>(raw + 2 * size - (aligned + size)));
    // Only a hint: where huge pages are off, ordinary ones back the region.
    ::madvise(aligned, size, MADV_HUGEPAGE);
    return aligned;
}

}  // namespace

PageArena::~PageArena()
{
    for (const Region& r : regions_) ::munmap(r.base, r.size);
}

void PageArena::AddRegion()
{
    regions_.reserve(regions_.size() + 1);
    const bool first = regions_.empty();
    const size_t size = first ? FIRST_REGION : REGION;
    void* base = first ? Map(size, MAP_POPULATE) : MapAligned(size);
    regions_.push_back({base, size});
    next_ = static_cast<char*>(base);
    left_ = size;
}
