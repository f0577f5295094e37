/*
 * Replaces global operator new and delete with malloc and free, and counts each new made by the
 * calling thread while that thread's flag is on.
 */
#include "support/AllocationCount.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local long allocations = 0;
} // namespace

void* operator new (std::size_t size)
{
    if (counting)
        ++allocations;
    // A zero-size request asks malloc for one byte, so it still gets its own block.
    if (auto* block = std::malloc (size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void operator delete (void* block) noexcept { std::free (block); }
void operator delete (void* block, std::size_t) noexcept { std::free (block); }

namespace kestrune::testing_support
{
void startCountingAllocations()
{
    allocations = 0;
    counting = true;
}

long stopCountingAllocations()
{
    counting = false;
    return allocations;
}
} // namespace kestrune::testing_support
