#pragma once
// Heap blocks for the engine's buffer sets. A failed allocation answers
// nullptr instead of throwing; a test can make a chosen allocation fail.

#include <cstddef>
#include <memory>

void* allocateMemory(std::size_t size);
void releaseMemory(void* block);
// Makes the n-th allocation from now (1 = the next) fail; 0 disarms.
void failAllocation(int nth);

struct MemoryDeleter {
    void operator()(void* block) const { releaseMemory(block); }
};
template <typename T> using MemoryPtr = std::unique_ptr<T, MemoryDeleter>;
