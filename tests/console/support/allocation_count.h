// What a test program allocates, counted by a replaced global operator new (allocation_count.cpp). The
// source is compiled into that program alone, never into a library of the tests: the replacement is
// the whole program's, which is why such a test is a program of its own.
#pragma once

namespace frundak::e2e {

// The calls of operator new (and new[]) so far.
unsigned long Allocations();

}  // namespace frundak::e2e
