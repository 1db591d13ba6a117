/*
 * Applies edits to task and link lists and compares the result with the expected order of names,
 * ends and minutes. Tests build a bare ElementList or a whole ScheduleMap, edit it, and take a
 * snapshot by walking forward from the first node; expect_consistent then covers the back
 * pointers, the tail and the count, which that walk does not see. Links point at tasks, so a
 * removal has two steps: the task leaves its list, then its links go. The last test runs the same
 * edits while a second thread walks both lists under the map's lock.
 */
#include "model/editing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace plenwick {
namespace {

std::vector<std::string> names(const ElementList& list) {
  std::vector<std::string> out;
  for (auto* t = list.first; t; t = t->next) out.push_back(t->name());
  return out;
}

// Checks the list invariants: count, last, and prev mirroring next.
template <typename List>
void expect_consistent(const List& list) {
  int n = 0;
  decltype(list.first) prev = nullptr;
  for (auto* r = list.first; r; r = r->next, ++n) {
    EXPECT_EQ(r->prev, prev);
    prev = r;
  }
  // An empty list leaves prev null, so this also requires last to be null once the final node is
  // gone.
  EXPECT_EQ(list.last, prev);
  EXPECT_EQ(list.count.load(), n);
}

struct LinkView {
  std::string from, to;
  int32_t minutes;
  bool operator==(const LinkView&) const = default;
};

// Follows both end pointers without a null check, so it may be called only when every link is
// bound to two tasks.
std::vector<LinkView> links(const ScheduleMap& map) {
  std::vector<LinkView> out;
  for (auto* r = map.relations.first; r; r = r->next) out.push_back({r->from->name(), r->to->name(), r->minutes});
  return out;
}

TEST(Editing, AddTaskSkipsExistingNames) {
  ElementList list;
  add_task(list, "A");
  add_task(list, "B");
  // append makes no check for the name, which is how the list gets a second "A"; the add_task that
  // follows must then change nothing.
  list.append("A");
  add_task(list, "A");
  EXPECT_EQ(names(list), (std::vector<std::string>{"A", "B", "A"}));
  expect_consistent(list);
}

TEST(Editing, RemoveTaskRemovesEveryTaskOfTheName) {
  ElementList list;
  for (const char* n : {"A", "B", "A", "C"}) list.append(n);
  remove_task(list, "A");
  EXPECT_EQ(names(list), (std::vector<std::string>{"B", "C"}));
  expect_consistent(list);
  remove_task(list, "C");  // the last one
  // Appending right after the tail was removed shows that last moved back to "B"; a stale tail
  // would lose "D" from the forward walk.
  add_task(list, "D");
  EXPECT_EQ(names(list), (std::vector<std::string>{"B", "D"}));
  EXPECT_EQ(list.last->name(), "D");
  expect_consistent(list);
  remove_task(list, "B");
  remove_task(list, "D");
  EXPECT_EQ(list.first, nullptr);
  expect_consistent(list);
  // The list is empty here, so this add has to set first as well as last.
  add_task(list, "E");
  EXPECT_EQ(names(list), (std::vector<std::string>{"E"}));
  expect_consistent(list);
}

TEST(Editing, RemoveLinksOfTakesBothDirectionsAndKeepsRemovedTasksValid) {
  ScheduleMap map;
  set_link(map, "A", "B", 1);
  set_link(map, "B", "C", 2);
  set_link(map, "C", "A", 3);
  // The first set_link on the empty map creates "B" before "A", and "C" comes later, giving B, A,
  // C; hence index 1.
  BasicElement* a = map.tasks.at(1);
  ASSERT_EQ(a->name(), "A");
  remove_task(map.tasks, "A");
  EXPECT_EQ(map.relations.first->from, a);  // still valid until its links go
  remove_links_of(map, "A");
  // A->B and C->A both touch "A" and are gone, one for each direction, while B->C keeps its
  // minutes.
  EXPECT_EQ(links(map), (std::vector<LinkView>{{"B", "C", 2}}));
  expect_consistent(map.relations);
}

TEST(Editing, FindLinkDistinguishesDirection) {
  ScheduleMap map;
  set_link(map, "A", "B", 10);
  EXPECT_NE(find_link(map, "A", "B"), nullptr);
  EXPECT_EQ(find_link(map, "B", "A"), nullptr);
  EXPECT_EQ(find_link(map, "A", "A"), nullptr);
}

TEST(Editing, SetLinkCases) {
  struct Case {
    const char* what;
    std::vector<std::string> tasks_before;
    std::vector<LinkView> links_before;
    std::string first, next;
    std::vector<std::string> tasks_after;
    std::vector<LinkView> links_after;
  };
  // The rows differ in which tasks exist beforehand, because that decides the task order
  // afterwards. With neither present, "B" (the next task) is appended before "A", so {"X"} becomes
  // X, B, A. With only "A" missing, {"B"} becomes B, A.
  const Case cases[] = {
      {"1: existing link gets new minutes", {"A", "B"}, {{"A", "B", 5}}, "A", "B", {"A", "B"}, {{"A", "B", 99}}},
      {"3: both tasks exist", {"A", "B"}, {}, "B", "A", {"A", "B"}, {{"B", "A", 99}}},
      {"4: only the next task exists", {"B"}, {}, "A", "B", {"B", "A"}, {{"A", "B", 99}}},
      {"5: only the first task exists", {"A"}, {}, "A", "B", {"A", "B"}, {{"A", "B", 99}}},
      {"6: neither exists, next goes first", {}, {}, "A", "B", {"B", "A"}, {{"A", "B", 99}}},
      {"6 after others", {"X"}, {}, "A", "B", {"X", "B", "A"}, {{"A", "B", 99}}},
  };
  for (const Case& c : cases) {
    ScheduleMap map;
    for (const auto& n : c.tasks_before) add_task(map.tasks, n);
    // In case 1 this makes A->B with 5 minutes; the call below must overwrite it with 99 and leave
    // one link, not append a second.
    for (const auto& l : c.links_before) set_link(map, l.from, l.to, l.minutes);
    set_link(map, c.first, c.next, 99);
    EXPECT_EQ(names(map.tasks), c.tasks_after) << c.what;
    EXPECT_EQ(links(map), c.links_after) << c.what;
    expect_consistent(map.tasks);
    expect_consistent(map.relations);
  }
}

TEST(Editing, SetLinkBindsToTheFirstTaskOfADuplicateName) {
  ScheduleMap map;
  map.tasks.append("A");
  map.tasks.append("A");
  add_task(map.tasks, "B");
  set_link(map, "A", "B", 1);
  EXPECT_EQ(map.relations.first->from, map.tasks.first);
}

// A link kept from a file whose task was missing: (ghost,wash)={5}.
std::unique_ptr<ScheduleMap> schedule_with_a_ghost_link() {
  auto map = std::make_unique<ScheduleMap>();
  map->tasks.append("wash");
  // The null first end marks the link as unbound, while the text "ghost" is kept beside it so that
  // a later task of that name can be matched.
  map->relations.append(nullptr, map->tasks.first, "ghost", "wash")->minutes = 5;
  return map;
}

TEST(Editing, AddingTheMissingTaskBindsTheKeptLink) {
  auto map = schedule_with_a_ghost_link();
  EXPECT_EQ(find_link(*map, "ghost", "wash"), nullptr);
  // This overload takes the whole map rather than its task list, so it can reach the relations and
  // bind the waiting link.
  add_task(*map, "ghost");
  const BasicRelation* found = find_link(*map, "ghost", "wash");
  ASSERT_NE(found, nullptr);  // the editor now shows its delay
  EXPECT_EQ(found->minutes, 5);
  EXPECT_EQ(found->from, map->tasks.last);

  set_link(*map, "ghost", "wash", 10);  // "Link" updates it in place
  EXPECT_EQ(links(*map), (std::vector<LinkView>{{"ghost", "wash", 10}}));
  expect_consistent(map->relations);
}

TEST(Editing, LinkingCreatesTheMissingTaskAndUpdatesTheKeptLink) {
  struct Case {
    const char* what;
    std::string kept_from, kept_to;  // the kept link's names; the file held only "wash"
    std::string first, next;
    std::vector<std::string> tasks_after;
  };
  const Case cases[] = {
      {"missing first task", "ghost", "wash", "ghost", "wash", {"wash", "ghost"}},
      {"missing next task", "wash", "ghost", "wash", "ghost", {"wash", "ghost"}},
      {"both missing", "g1", "g2", "g1", "g2", {"wash", "g2", "g1"}},
  };
  for (const Case& c : cases) {
    ScheduleMap map;
    BasicElement* wash = map.tasks.append("wash");
    // An end named "wash" is bound at once and the other stays null, which is the state a reader
    // leaves after a file with a missing task.
    map.relations.append(c.kept_from == "wash" ? wash : nullptr, c.kept_to == "wash" ? wash : nullptr, c.kept_from,
                         c.kept_to)->minutes = 5;
    set_link(map, c.first, c.next, 10);
    EXPECT_EQ(names(map.tasks), c.tasks_after) << c.what;
    // One link with 10 minutes must remain: a second link beside the kept one, or the old 5, fails
    // the comparison.
    EXPECT_EQ(links(map), (std::vector<LinkView>{{c.first, c.next, 10}})) << c.what;
  }
}

TEST(Editing, WalksUnderTheLockSurviveConcurrentEdits) {
  ScheduleMap map;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      auto guard = map.lock();
      double sum = 0;
      for (auto* t = map.tasks.first; t; t = t->next) sum += t->status.load();
      // Reads through r->from with no null check, which relies on set_link giving a link both its
      // tasks and on removals taking the links along with the task.
      for (auto* r = map.relations.first; r; r = r->next) sum += r->from->status.load();
      (void)sum;
    }
  });
  for (int i = 0; i < 2000; ++i) {
    // The remainders by 7 and 5 give 35 pairs of names, so the same tasks are created, linked and
    // removed again and again. When i % 35 is below 5 the names are equal and the task is linked
    // to itself.
    const std::string a = "t" + std::to_string(i % 7), b = "t" + std::to_string(i % 5);
    set_link(map, a, b, i);
    if (i % 3 == 0) {
      // One guard spans both removals, so the reader sees the task and its links either all
      // present or all gone, never a link to a task that has left the list.
      auto guard = map.lock();
      remove_task(map.tasks, b);
      remove_links_of(map, b);
    }
  }
  // Must come before the join, since the reader leaves its loop on this flag alone.
  done = true;
  reader.join();
  expect_consistent(map.tasks);
  expect_consistent(map.relations);
}

}  // namespace
}  // namespace plenwick
