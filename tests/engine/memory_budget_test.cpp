// What an evaluation needs of memory, and the message when it is more than
// the process can have.
#include "engine/memory_budget.h"

#include <gtest/gtest.h>

namespace plenwick {
namespace {

TEST(MemoryBudget, TheMatrixAndTheLinksAreCounted) {
  EXPECT_EQ(evaluation_bytes(0, 0), 0u);
  EXPECT_EQ(evaluation_bytes(1000, 0), 4000000u);
  EXPECT_EQ(evaluation_bytes(50000, 0), 10000000000u);
  EXPECT_EQ(evaluation_bytes(2, 10), 16u + 640u);
  EXPECT_EQ(evaluation_bytes(-5, -1), 0u);
}

TEST(MemoryBudget, ASchedulePastWhatTheProcessCanHaveIsRefusedInPlainWords) {
  const std::uint64_t eight_gb = std::uint64_t{8} << 30;
  EXPECT_EQ(evaluation_memory_problem(20000, 100, eight_gb), "");
  EXPECT_EQ(evaluation_memory_problem(50000, 0, eight_gb),
            "its 50000 tasks need about 9.3 GB of memory for the evaluation, more than the 8.0 GB this program "
            "can have");
  EXPECT_EQ(evaluation_memory_problem(50000, 0, std::nullopt), "");  // nothing known: nothing refused
}

TEST(MemoryBudget, ReadableBytes) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 KB"}, {1, "1 KB"}, {1024, "1 KB"}, {1536 * 1024, "1.5 MB"}, {std::uint64_t{10} << 30, "10.0 GB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(readable_bytes(bytes), text) << bytes;
}

}  // namespace
}  // namespace plenwick
