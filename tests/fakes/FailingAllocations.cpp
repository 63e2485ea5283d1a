/*
 * Replaces the global operators new and delete for the whole program, sending the throwing forms
 * through one function that counts bytes and can fail once. As every block comes from malloc, all
 * forms of delete must use free.
 */
#include "fakes/FailingAllocations.h"

#include <cstdlib>
#include <new>

namespace {

long countdown = 0;  // allocations until the one that fails; 0: none fails
bool failed = false;
std::size_t asked = 0;

void* allocate(std::size_t size)
{
    asked += size;
    // With a countdown of 2 the first request passes and the second throws. The count is then 0,
    // so later requests succeed again without a reset.
    if (countdown > 0 && --countdown == 0) {
        failed = true;
        throw std::bad_alloc();
    }
    // malloc may return null for a size of 0, which would look like exhausted memory, while
    // operator new must return a block.
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

}  // namespace

namespace test {

void failAllocation(long count)
{
    countdown = count;
    failed = false;
}

bool stopFailingAllocations()
{
    countdown = 0;
    return failed;
}

std::size_t allocatedBytes()
{
    return asked;
}

}  // namespace test

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
// Who asks without exceptions copes without the memory (a sort's buffer):
// such requests never fail here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // Counts the bytes but leaves the countdown alone, so such a request does not use up a place
    // in it.
    asked += size;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    asked += size;
    return std::malloc(size ? size : 1);
}
void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete[](void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
