// Memory for arrays that are filled once, front to back, and may be large:
// the text of a schedule file, the blocks of a schedule's records. A block
// of 2 MB or more is mapped on its own, aligned to a huge page and advised
// to be backed by huge pages, so filling it takes one page fault per 2 MB
// instead of one per 4 KB page (on a virtual machine a fault costs
// microseconds, and a large schedule fills hundreds of megabytes). Smaller
// blocks come from operator new.
#pragma once

#include <cstddef>

namespace plenwick {

// The size from which a block is mapped on its own.
inline constexpr size_t large_block_bytes = size_t{2} << 20;

// A block of `bytes` bytes (at least one), aligned for any object.
// Throws std::bad_alloc when there is no memory for it.
void* allocate_block(size_t bytes);

// Gives back a block of allocate_block with the same `bytes`.
void free_block(void* block, size_t bytes) noexcept;

// Hands the pages of a block past its first `used` bytes back to the
// system; they read as zeros when touched again. A huge page is resident
// whole once touched, so a block filled only in part would otherwise hold
// up to 2 MB it does not use. Does nothing for a small block.
void release_unused(void* block, size_t bytes, size_t used) noexcept;

}  // namespace plenwick
