#pragma once

#include <cstddef>
#include <vector>

#include "api/core/noncopyable.h"

// Memory for many small objects that all live as long as the arena, handed
// out front to back from regions taken from the system. The first region is
// small and of ordinary pages, so a small image stays small; where the system
// can, it is backed whole when taken, since scattered small blocks touch most
// of its pages and one call costs less than a fault per page. The later ones
// are 2 MiB regions the system may back with huge pages, so a large image
// costs a page fault per 2 MiB instead of one per 4 KiB. The memory comes
// zeroed; nothing is given back before the arena goes.
class PageArena : private noncopyable {
public:
    static constexpr size_t FIRST_REGION = 1u << 20;
    static constexpr size_t REGION = 2u << 20;
    static constexpr size_t ALIGNMENT = 64;

    PageArena() = default;
    ~PageArena();

    // size bytes aligned to ALIGNMENT; size is at most FIRST_REGION. Throws
    // std::bad_alloc when the system has no memory to give.
    void* Allocate(size_t size);

private:
    struct Region {
        void* base;
        size_t size;
    };

    void AddRegion();

    std::vector<Region> regions_;
    char* next_ = nullptr;
    size_t left_ = 0;
};
