#pragma once
// A program's global operator new, made to fail once on request: the test
// that links failing_allocations names which allocation from now on throws
// std::bad_alloc (those that ask for no exception never fail). Off, every
// allocation is the system's.

namespace test {

// The count-th allocation from now on fails (1 the next one); 0 fails none.
void failAllocation(long count);
// Turns failing off; whether an allocation failed since failAllocation.
bool stopFailingAllocations();

}  // namespace test
