/*
 * Hands out blocks from operator new below large_block_bytes and from a mapping of their own at or
 * above it; nothing in the block records which, so each call for a block needs the byte count it
 * was allocated with.
 */
#include "base/large_blocks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace plenwick {
namespace {

// Rounds up to whole huge pages, 3 MB to 4 MB; allocation and release both use it, so munmap
// covers exactly what was kept.
size_t mapped_size(size_t bytes) { return (bytes + large_block_bytes - 1) & ~(large_block_bytes - 1); }

}  // namespace

void* allocate_block(size_t bytes) {
  if (bytes < large_block_bytes) return ::operator new(std::max<size_t>(bytes, 1));
  // One huge page more than needed, so an aligned range fits; the rest
  // before and after it goes back at once.
  const size_t size = mapped_size(bytes);
  const size_t reserved = size + large_block_bytes;
  void* p = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(p);
  // For 3 MB, 6 MB are reserved; a start 1 MB past a boundary moves up 1 MB, leaving 1 MB to unmap
  // on each side.
  const uintptr_t aligned = (start + large_block_bytes - 1) & ~(uintptr_t{large_block_bytes} - 1);
  if (aligned > start) ::munmap(p, aligned - start);
  if (const uintptr_t end = start + reserved; end > aligned + size)
    ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  (void)::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);  // only a hint
  return reinterpret_cast<void*>(aligned);
}

void free_block(void* block, size_t bytes) noexcept {
  if (!block) return;
  if (bytes < large_block_bytes) {
    ::operator delete(block);
    return;
  }
  ::munmap(block, mapped_size(bytes));
}

void release_unused(void* block, size_t bytes, size_t used) noexcept {
  if (!block || bytes < large_block_bytes) return;
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(block);
  // Rounded up so that the page holding the last used byte stays: with 4096-byte pages, used =
  // 5000 releases from offset 8192.
  const uintptr_t unused = (start + used + page - 1) & ~(page - 1);
  const uintptr_t end = start + mapped_size(bytes);
  if (unused < end) (void)::madvise(reinterpret_cast<void*>(unused), end - unused, MADV_DONTNEED);
}

}  // namespace plenwick
