#pragma once

// Replaces the global operator new of the test program that includes it (in
// one of its files only) to refuse requests above a cap.
#include <cstdlib>
#include <new>

namespace allocation {

// While non-zero, a request for more bytes than this fails.
inline std::size_t cap = 0;

// Sets the cap for its lifetime.
class Capped {
public:
    explicit Capped(std::size_t bytes) { cap = bytes; }
    ~Capped() { cap = 0; }
    Capped(const Capped&) = delete;
    Capped& operator=(const Capped&) = delete;
};

}  // namespace allocation

void* operator new(std::size_t size)
{
    if (allocation::cap != 0 && size > allocation::cap) throw std::bad_alloc();
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
