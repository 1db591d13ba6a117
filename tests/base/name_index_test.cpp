// The name index keeps the first value of every name, by the name's exact
// bytes, however far it grows beyond the room it was made with.
#include "base/name_index.h"

#include <gtest/gtest.h>

#include <string>

namespace plenwick {
namespace {

TEST(NameIndex, KeepsTheFirstValueOfEachNameByItsExactBytes) {
  NameIndex<int> index(2);
  EXPECT_EQ(index.add("wash", 1), 1);
  EXPECT_EQ(index.add("dry", 2), 2);
  EXPECT_EQ(index.add("wash", 3), 1);  // a later value of the same name is not kept
  EXPECT_EQ(index.add(std::string("a\0b", 3), 4), 4);
  EXPECT_EQ(index.add("", 5), 5);
  EXPECT_EQ(index.size(), 4u);
  const struct {
    std::string name;
    const int* expected;
  } cases[] = {{"wash", index.find("wash")}, {"Wash", nullptr}, {"was", nullptr}, {std::string("a\0c", 3), nullptr}};
  for (const auto& c : cases) EXPECT_EQ(index.find(c.name), c.expected) << c.name;
  EXPECT_EQ(*index.find("dry"), 2);
  EXPECT_EQ(*index.find(std::string("a\0b", 3)), 4);
  EXPECT_EQ(*index.find(""), 5);
}

TEST(NameIndex, GrowsBeyondItsFirstRoomAndFindsEveryName) {
  NameIndex<int> index;  // room for a few names only
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(index.add("t" + std::to_string(i), i), i);
  EXPECT_EQ(index.size(), 20000u);
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(*index.find("t" + std::to_string(i)), i) << i;
  for (int i = 20000; i < 20100; ++i) EXPECT_EQ(index.find("t" + std::to_string(i)), nullptr) << i;
}

}  // namespace
}  // namespace plenwick
