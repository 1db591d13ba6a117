#include "model/schedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace plenwick {
namespace {

TEST(BasicElement, StartsUnsetWithZeroBounds) {
  BasicElement t("wash");
  EXPECT_EQ(t.status.load(), status_unset);
  EXPECT_EQ(t.value, 0.0);
  EXPECT_EQ(t.aux, 0);
  for (const auto* bound : {&t.earliest_start, &t.latest_start, &t.min_link, &t.max_link})
    EXPECT_EQ(bound->load(), 0.0);
  EXPECT_EQ(t.next, nullptr);
  EXPECT_EQ(t.prev, nullptr);
  EXPECT_EQ(t.row_cells, nullptr);
  EXPECT_EQ(t.name(), "wash");
}

TEST(RecordList, AppendKeepsLinksAndCount) {
  ElementList list;
  BasicElement* a = list.append("a");
  EXPECT_EQ(list.first, a);
  EXPECT_EQ(list.last, a);
  EXPECT_EQ(list.count.load(), 1);
  BasicElement* b = list.append("b");
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->prev, a);
  EXPECT_EQ(list.last, b);
  EXPECT_EQ(list.count.load(), 2);
  EXPECT_EQ(list.at(1), b);
  EXPECT_EQ(list.at(2), nullptr);
}

TEST(RecordList, AppendAfterCountResetStartsAfreshAndKeepsOldRecordsAlive) {
  ElementList list;
  BasicElement* old = list.append("old");
  BasicRelation link(old, nullptr);
  list.count.store(0);  // what the reader does before it reads
  BasicElement* fresh = list.append("new");
  EXPECT_EQ(list.first, fresh);
  EXPECT_EQ(fresh->prev, nullptr);
  EXPECT_EQ(list.count.load(), 1);
  EXPECT_EQ(link.from->name(), "old");  // retired, still valid
}

TEST(RecordList, RecordsStayWhereTheyAreWhileTheListGrows) {
  ElementList list;
  std::vector<BasicElement*> kept;
  for (int i = 0; i < 20000; ++i) {
    BasicElement* t = list.append(std::to_string(i));
    if (i % 997 == 0) kept.push_back(t);
  }
  list.unlink(kept[1]);
  EXPECT_EQ(list.count.load(), 19999);
  for (size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(kept[k]->name(), std::to_string(k * 997));
  int walked = 0;
  for (const BasicElement* t = list.first; t; t = t->next, ++walked)
    EXPECT_EQ(t->next ? t->next->prev : list.last, t);
  EXPECT_EQ(walked, 19999);
}

// A list as large as a dense schedule's links lives in blocks of huge pages;
// giving back the room not yet filled leaves every record as it was, and
// the list grows on into that room.
TEST(RecordList, ALargeListGivesBackItsUnfilledRoomAndGrowsOn) {
  RelationList list;
  ElementList tasks;
  BasicElement* a = tasks.append("a");
  BasicElement* b = tasks.append("b");
  auto append = [&](int32_t minutes) { list.append(a, b)->minutes = minutes; };
  for (int32_t i = 0; i < 250000; ++i) append(i);
  list.release_unused();
  for (int32_t i = 250000; i < 300000; ++i) append(i);
  list.release_unused();
  ASSERT_EQ(list.count.load(), 300000);
  int32_t expected = 0;
  for (const BasicRelation* r = list.first; r; r = r->next, ++expected) {
    ASSERT_EQ(r->minutes, expected);
    ASSERT_EQ(r->from, a);
    ASSERT_EQ(r->to, b);
    ASSERT_EQ(r->next ? r->next->prev : list.last, r);
  }
  EXPECT_EQ(expected, 300000);
}

// Only an unbound end reports the name the link was given; the names belong
// to that link alone, also when a cleared list builds new links in its place.
// at() goes on from where its last walk ended: it must still give the record
// now at each position after records leave the chain, the list restarts or
// is cleared, and when positions are read backwards.
TEST(RecordList, PositionsFollowEveryChangeOfTheChain) {
  ElementList list;
  auto names_at = [&list](std::initializer_list<int64_t> positions) {
    std::string seen;
    for (int64_t p : positions) {
      const BasicElement* r = list.at(p);
      seen += r ? r->name() : "-";
    }
    return seen;
  };
  for (const char* name : {"a", "b", "c", "d", "e"}) list.append(name);
  EXPECT_EQ(names_at({0, 1, 2, 3, 4, 5, -1}), "abcde--");
  EXPECT_EQ(names_at({3, 1, 4, 0}), "dbea");
  list.at(3);
  list.unlink(list.at(1));
  EXPECT_EQ(names_at({3, 2, 0, 1, 4}), "edac-");
  list.append("f");
  EXPECT_EQ(names_at({4}), "f");
  list.count.store(0);  // the next append starts the list afresh
  list.at(2);
  list.append("g");
  EXPECT_EQ(names_at({0, 1, 2}), "g--");
  list.clear();
  EXPECT_EQ(names_at({0}), "-");
  list.append("h");
  EXPECT_EQ(names_at({0, 1}), "h-");
}

TEST(RelationList, UnboundEndsKeepTheirGivenNames) {
  BasicElement wash("wash");
  RelationList links;
  for (const std::string round : {"1", "2"}) {
    links.clear();
    const BasicRelation* ghost_first = links.append(nullptr, &wash, "ghost" + round, "given");
    const BasicRelation* bound = links.append(&wash, &wash, "given", "given");
    const BasicRelation* unbound = links.append(nullptr, nullptr, "a" + round, "b" + round);
    const BasicRelation* plain = links.append(nullptr, nullptr);
    EXPECT_EQ(ghost_first->from_name(), "ghost" + round);
    EXPECT_EQ(ghost_first->to_name(), "wash");
    EXPECT_EQ(bound->from_name(), "wash");
    EXPECT_EQ(bound->to_name(), "wash");
    EXPECT_EQ(unbound->from_name(), "a" + round);
    EXPECT_EQ(unbound->to_name(), "b" + round);
    EXPECT_EQ(plain->from_name(), "");
    EXPECT_EQ(plain->to_name(), "");
  }
}

TEST(BasicRelation, NewLinkIsUnlinkedAndNamesItsEnds) {
  BasicElement a("a"), b("b");
  BasicRelation r(&a, &b);
  EXPECT_EQ(r.next, nullptr);
  EXPECT_EQ(r.prev, nullptr);
  EXPECT_EQ(r.from_name(), "a");
  EXPECT_EQ(r.to_name(), "b");
}

TEST(IntegerView, TruncatesAndMapsOutOfRangeToMinimum) {
  struct Case { double in; int32_t out; };
  const Case cases[] = {{2147483648.0, INT32_MIN}, {2147483647.0, INT32_MAX}, {-1.0, -1},
                        {-2147483648.0, INT32_MIN}, {-2147483649.0, INT32_MIN}, {12.9, 12},
                        {-12.9, -12}, {std::nan(""), INT32_MIN}, {4294967295.0, INT32_MIN}};
  for (const Case& c : cases) EXPECT_EQ(integer_view(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace plenwick
