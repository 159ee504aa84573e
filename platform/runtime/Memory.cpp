/*
 * Wraps malloc and free with an atomic countdown that can make one chosen allocation fail.
 */
#include "runtime/Memory.h"

#include <atomic>
#include <cstdlib>

namespace
{
std::atomic<int> allocationsUntilFailure{0};
}

void* allocateMemory(std::size_t size)
{
    int left = allocationsUntilFailure.load();
    while (left > 0 && !allocationsUntilFailure.compare_exchange_weak(left, left - 1)) {
    }
    // left holds the count before this call's decrement, so after failAllocation(2) the second
    // call sees 1 and fails.
    if (left == 1) return nullptr;
    return std::malloc(size ? size : 1);
}

void releaseMemory(void* block)
{
    std::free(block);
}

void failAllocation(int nth)
{
    allocationsUntilFailure = nth;
}
