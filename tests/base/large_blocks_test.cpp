/*
 * Checks the block allocator on both sides of large_block_bytes, the size from which blocks are
 * aligned to that same number. Blocks are filled and read back, and the part not in use is handed
 * back with release_unused while the block stays owned by the caller. Whether memory really went
 * back is judged by the resident size of the process. Both release_unused and free_block are given
 * the size that was allocated.
 */
#include "base/large_blocks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>

namespace plenwick {
namespace {

// The resident size of this process, in bytes.
size_t resident_bytes() {
  // The first two fields of statm are the total and the resident size, both counted in pages.
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(LargeBlocks, EveryByteOfABlockHoldsWhatIsWritten) {
  const size_t sizes[] = {0, 1, 100, large_block_bytes - 1, large_block_bytes, large_block_bytes + 1, 3 * large_block_bytes + 5};
  for (size_t size : sizes) {
    auto* block = static_cast<unsigned char*>(allocate_block(size));
    // A block of size 0 must be a real pointer too.
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u) << size;
    if (size >= large_block_bytes) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % large_block_bytes, 0u) << size;
    }
    for (size_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(i * 7);
    // Mismatches are counted and checked once, as an expectation per byte would be slow and could
    // print millions of failures.
    size_t wrong = 0;
    for (size_t i = 0; i < size; ++i) wrong += block[i] != static_cast<unsigned char>(i * 7);
    EXPECT_EQ(wrong, 0u) << size;
    free_block(block, size);
  }
}

// A block filled in part keeps what was written, gives the rest of its room
// back, and can be filled further.
TEST(LargeBlocks, ReleasingTheUnusedPartKeepsTheUsedPart) {
  const size_t size = 4 * large_block_bytes;
  const size_t used = large_block_bytes / 2 + 7;
  auto* block = static_cast<unsigned char*>(allocate_block(size));
  // Writing the whole block makes its pages resident; untouched pages would not count in the first
  // measurement, and there would be no drop to see.
  std::memset(block, 0x5A, size);
  const size_t filled = resident_bytes();
  release_unused(block, size, used);
  // About 3.5 of the 4 large blocks are unused. Asking for a drop of more than 2 leaves room for
  // the partly used one and for other changes in the process.
  EXPECT_LT(resident_bytes() + 2 * large_block_bytes, filled);  // most of the 8 MB went back
  size_t wrong = 0;
  for (size_t i = 0; i < used; ++i) wrong += block[i] != 0x5A;
  EXPECT_EQ(wrong, 0u);
  // The released range still belongs to the block and must take new writes.
  std::memset(block + used, 0x33, size - used);
  EXPECT_EQ(block[size - 1], 0x33);
  free_block(block, size);
}

TEST(LargeBlocks, ReleasingPartOfASmallBlockChangesNothing) {
  auto* block = static_cast<unsigned char*>(allocate_block(1000));
  std::memset(block, 0x5A, 1000);
  release_unused(block, 1000, 10);
  EXPECT_EQ(block[999], 0x5A);
  free_block(block, 1000);
}

}  // namespace
}  // namespace plenwick
