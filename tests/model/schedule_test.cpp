#include "model/schedule.h"

#include <gtest/gtest.h>

#include <cmath>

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
