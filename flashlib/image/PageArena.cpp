/*
 * Hands out blocks in multiples of ALIGNMENT, so 65 bytes take 128.
 */
#include "image/PageArena.h"

void* PageArena::Allocate(size_t size)
{
    size = (size + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
    if (size > left_) AddRegion();
    void* p = next_;
    next_ += size;
    left_ -= size;
    return p;
}
