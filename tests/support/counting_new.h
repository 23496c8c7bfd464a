// A replacement of the global operator new and delete that counts the
// allocations and fails a chosen one with std::bad_alloc. It replaces them
// for the whole program, so only a test executable of its own compiles
// counting_new.cc in; the functions are safe for concurrent use.
#pragma once

#include <cstddef>

namespace halvern::test {

// Allocations made through operator new and not yet deleted, since the
// program began.
std::size_t LiveAllocations();

// Makes the nth allocation from now fail (1: the very next), on whichever
// thread it happens; 0 disarms.
void FailNthAllocation(std::size_t nth);

// True when the failure armed last has happened (it disarms itself then);
// disarming does not change the answer.
bool AllocationFailed();

}  // namespace halvern::test
