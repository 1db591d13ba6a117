/*
 * Builds a TaskNames index over a filled ElementList and checks which task it gives for a name.
 * Each test appends its tasks before making the index, so the index covers the whole list. Answers
 * are compared by pointer or by place in the chain, not by name, because only that tells two tasks
 * of the same name apart.
 */
#include "model/task_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plenwick {
namespace {

// The position of a task in the list, or -1 for none.
int position_of(const ElementList& list, const BasicElement* task) {
  int i = 0;
  for (const BasicElement* t = list.first; t; t = t->next, ++i)
    if (t == task) return i;
  return -1;
}

TEST(TaskNames, FindTheFirstTaskOfEachNameByItsExactBytes) {
  // Names around the hash's word length, sharing prefixes, repeated, empty,
  // with a NUL byte and beyond ASCII.
  const std::vector<std::string> names = {
      "wash", "dry", "wash", "", "abcdefg", "abcdefgh", "abcdefghi", "abcdefghabcdefgh", "abcdefghabcdefghX",
      std::string("a\0b", 3), "Caf\xC3\xA9", "dry", "t1", "t10", "t100"};
  ElementList list;
  for (const std::string& n : names) list.append(n);
  const TaskNames index(list);
  struct Case {
    std::string name;
    int position;  // -1: no task
  };
  // Positions 2 and 11 are absent because they hold the second "wash" and the second "dry", which
  // must not be found. The explicit length 3 keeps the NUL byte: a plain literal would end there
  // and become "a", which is expected to find nothing.
  const Case cases[] = {
      {"wash", 0}, {"dry", 1}, {"", 3}, {"abcdefg", 4}, {"abcdefgh", 5}, {"abcdefghi", 6},
      {"abcdefghabcdefgh", 7}, {"abcdefghabcdefghX", 8}, {std::string("a\0b", 3), 9}, {"Caf\xC3\xA9", 10},
      {"t1", 12}, {"t10", 13}, {"t100", 14},
      {"Wash", -1}, {"was", -1}, {"washe", -1}, {"abcdef", -1}, {"abcdefghabcdefghY", -1}, {"a", -1},
      {std::string("a\0c", 3), -1}, {"Caf\xE9", -1}, {"t1000", -1}, {" ", -1}};
  for (const Case& c : cases) EXPECT_EQ(position_of(list, index.first_named(c.name)), c.position) << c.name;
}

TEST(TaskNames, ManyNamesEachFindTheirTask) {
  ElementList list;
  std::vector<BasicElement*> tasks;
  for (int i = 0; i < 20000; ++i) tasks.push_back(list.append("t" + std::to_string(i)));
  const TaskNames index(list);
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(index.first_named("t" + std::to_string(i)), tasks[i]) << i;
  for (int i = 20000; i < 20100; ++i) EXPECT_EQ(index.first_named("t" + std::to_string(i)), nullptr) << i;
}

TEST(TaskNames, AnEmptyListFindsNothing) {
  ElementList list;
  const TaskNames index(list);
  EXPECT_EQ(index.first_named(""), nullptr);
  EXPECT_EQ(index.first_named("wash"), nullptr);
}

}  // namespace
}  // namespace plenwick
