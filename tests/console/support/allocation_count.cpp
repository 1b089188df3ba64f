#include "allocation_count.h"

#include <cstdlib>
#include <new>

namespace {

unsigned long allocations = 0;

}  // namespace

// Kept out of line: inlined, the compiler pairs malloc and free with a new and delete it does not know
// are replaced, and warns of a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete[](void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace frundak::e2e {

unsigned long Allocations() { return allocations; }

}  // namespace frundak::e2e
