#pragma once
// A program's global operator new, made to fail once on request: the test
// that links failing_allocations names which allocation from now on throws
// std::bad_alloc (those that ask for no exception never fail). Off, every
// allocation is the system's. It also counts the bytes asked for.
#include <cstddef>

namespace test {

// The count-th allocation from now on fails (1 the next one); 0 fails none.
void failAllocation(long count);
// Turns failing off; whether an allocation failed since failAllocation.
bool stopFailingAllocations();
// The bytes asked for through operator new since the program started: what a
// piece of code allocated is the growth of this count over it.
std::size_t allocatedBytes();

}  // namespace test
