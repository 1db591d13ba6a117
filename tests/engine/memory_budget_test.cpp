// What an evaluation needs of memory, and the message when it is more than
// the process can have.
#include "engine/memory_budget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tests/common/temp_dir.h"

namespace plenwick {
namespace {

// The figures follow from 4 bytes per cell of a square matrix and 64 bytes per link: 2 tasks and
// 10 links give 2 * 2 * 4 = 16 plus 10 * 64 = 640. Negative counts are taken as 0.
TEST(MemoryBudget, TheMatrixAndTheLinksAreCounted) {
  EXPECT_EQ(evaluation_bytes(0, 0), 0u);
  EXPECT_EQ(evaluation_bytes(1000, 0), 4000000u);
  // Past what 32 bits can hold, so the product has to be formed in 64 bits.
  EXPECT_EQ(evaluation_bytes(50000, 0), 10000000000u);
  EXPECT_EQ(evaluation_bytes(2, 10), 16u + 640u);
  EXPECT_EQ(evaluation_bytes(-5, -1), 0u);
}

TEST(MemoryBudget, ASchedulePastWhatTheProcessCanHaveIsRefusedInPlainWords) {
  const std::uint64_t eight_gb = std::uint64_t{8} << 30;
  // 20000 tasks need 1.6 billion bytes, well under 8 * 2^30, and an empty string means there is no
  // problem.
  EXPECT_EQ(evaluation_memory_problem(20000, 100, eight_gb), "");
  // The message counts in units of 2^30 bytes: 10000000000 / 1073741824 is about 9.3.
  EXPECT_EQ(evaluation_memory_problem(50000, 0, eight_gb),
            "its 50000 tasks need about 9.3 GB of memory for the evaluation, more than the 8.0 GB this program "
            "can have");
  EXPECT_EQ(evaluation_memory_problem(50000, 0, std::nullopt), "");  // nothing known: nothing refused
}

TEST(MemoryBudget, ReadableBytes) {
  // Anything above zero shows as at least 1 KB, so a single byte does not read as nothing. From
  // megabytes on there is one decimal, and the units are powers of 1024.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 KB"}, {1, "1 KB"}, {1024, "1 KB"}, {1536 * 1024, "1.5 MB"}, {std::uint64_t{10} << 30, "10.0 GB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(readable_bytes(bytes), text) << bytes;
}

// A fake /proc/self/cgroup and cgroup mount: each file of `files` is written
// below the mount with its text.
struct CgroupCase {
  const char* what;
  // Text of the membership file, or null to leave that file out altogether.
  const char* membership;
  std::map<std::string, std::string> files;
  // Bytes the group may still take. No value means that no limit was found, which differs from 0,
  // where the limit is already used up.
  std::optional<std::uint64_t> left;
};

TEST(MemoryBudget, TheControlGroupsLimitsLessTheirUseAreHonoured) {
  // The tightest group on the path decides, each limit less that group's own use. In the parent
  // case the own group leaves 100000 - 100 = 99900 but the parent only 4000 - 3500 = 500, so 500
  // is expected. Where a case has no usage file, the use counts as 0 and the whole limit is left.
  const CgroupCase cases[] = {
      {"no group file at all", nullptr, {}, std::nullopt},
      {"v2 without limits", "0::/user.slice/app.scope\n",
       {{"user.slice/app.scope/memory.max", "max\n"}, {"user.slice/app.scope/memory.current", "1000\n"}},
       std::nullopt},
      {"v2 memory.max less current", "0::/user.slice/app.scope\n",
       {{"user.slice/app.scope/memory.max", "1073741824\n"},
        {"user.slice/app.scope/memory.high", "max\n"},
        {"user.slice/app.scope/memory.current", "73741824\n"}},
       1000000000},
      {"v2 memory.high below memory.max", "0::/a\n",
       {{"a/memory.max", "5000\n"}, {"a/memory.high", "3000\n"}, {"a/memory.current", "1000\n"}},
       2000},
      {"v2 a parent group tighter than the own", "0::/user.slice/app.scope\n",
       {{"user.slice/memory.max", "4000\n"},
        {"user.slice/memory.current", "3500\n"},
        {"user.slice/app.scope/memory.max", "100000\n"},
        {"user.slice/app.scope/memory.current", "100\n"}},
       500},
      {"v2 use past the limit leaves nothing", "0::/a\n",
       {{"a/memory.max", "1000\n"}, {"a/memory.current", "2000\n"}},
       0},
      {"v2 path hidden by a namespace counts from the root", "0::/not/here\n",
       {{"memory.max", "8000\n"}, {"memory.current", "3000\n"}},
       5000},
      {"v1 limit less usage", "12:cpu,cpuacct:/x\n4:memory:/docker/abc\n",
       {{"memory/docker/abc/memory.limit_in_bytes", "1073741824\n"},
        {"memory/docker/abc/memory.usage_in_bytes", "1073741\n"},
        {"memory/memory.limit_in_bytes", "9223372036854771712\n"}},
       1073741824u - 1073741u},
      {"v1 memory among other controllers", "3:memory,hugetlb:/g\n",
       {{"memory/g/memory.limit_in_bytes", "7000\n"}, {"memory/g/memory.usage_in_bytes", "1000\n"}},
       6000},
      {"v1 and v2 together, the smaller wins", "4:memory:/g\n0::/g\n",
       {{"memory/g/memory.limit_in_bytes", "7000\n"}, {"g/memory.max", "3000\n"}},
       3000},
      {"unreadable numbers are no limit", "0::/a\n", {{"a/memory.max", "lots\n"}}, std::nullopt},
  };
  for (const CgroupCase& c : cases) {
    // A new directory for each case, so that no limit file of an earlier case is found by a later
    // one.
    testing::TempDir dir;
    CgroupFiles files{dir.path() / "cgroup", dir.path() / "sys"};
    if (c.membership) testing::write_file(files.membership.string(), c.membership);
    for (const auto& [name, text] : c.files) {
      // The names contain the group's path, so the directories above each file must exist before
      // it is written.
      std::filesystem::create_directories((files.root / name).parent_path());
      testing::write_file((files.root / name).string(), text);
    }
    EXPECT_EQ(cgroup_memory_left(files), c.left) << c.what;
    if (c.left) {
      // Only an upper bound is checked, since the real machine can have less to give than the
      // made-up group allows. A limit that leaves 0 must still come back as a value.
      const std::optional<std::uint64_t> reach = memory_within_reach(files);
      ASSERT_TRUE(reach.has_value()) << c.what;
      EXPECT_LE(*reach, *c.left) << c.what;
    }
  }
}

}  // namespace
}  // namespace plenwick
