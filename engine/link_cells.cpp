#include "engine/link_cells.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <string_view>

#include "base/name_index.h"

namespace plenwick {
namespace {

// How often the binding looks at a stop request.
constexpr size_t poll_every = 1 << 16;

// The name number of the task a link end points at, or -1 when no row has
// its name: a link names the same few tasks again and again, so each task's
// name is looked up once and its number kept by the task's address.
class NumberOfTask {
 public:
  NumberOfTask(const NameIndex<int32_t>& by_name, size_t tasks) : by_name_(by_name) { grow(tasks * 2 + 16); }

  int32_t operator()(const BasicElement* task) {
    size_t s = slot(task);
    while (slots_[s].task && slots_[s].task != task) s = (s + 1) & mask_;
    if (slots_[s].task) return slots_[s].number;
    const int32_t* found = by_name_.find(task->name_ref());
    const int32_t number = found ? *found : -1;
    slots_[s] = {task, number};
    if (++used_ * 2 > slots_.size()) grow(slots_.size() * 2);
    return number;
  }

 private:
  struct Slot {
    const BasicElement* task;
    int32_t number;
  };

  size_t slot(const BasicElement* task) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(task) >> 4) * 0x9E3779B97F4A7C15ull >> 20) & mask_;
  }

  void grow(size_t at_least) {
    size_t size = 64;
    while (size < at_least) size *= 2;
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size, Slot{nullptr, 0}));
    mask_ = size - 1;
    for (const Slot& o : old) {
      if (!o.task) continue;
      size_t s = slot(o.task);
      while (slots_[s].task) s = (s + 1) & mask_;
      slots_[s] = o;
    }
  }

  const NameIndex<int32_t>& by_name_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t used_ = 0;
};

using Cell = LinkCells::Cell;

// The distinct name number of each row, numbered in the order the names
// first appear.
NameIndex<int32_t> number_rows(const std::vector<std::string>& row_names, std::vector<int32_t>& name_of_row) {
  NameIndex<int32_t> number_of(row_names.size());
  name_of_row.assign(row_names.size(), 0);
  for (size_t r = 0; r < row_names.size(); ++r)
    name_of_row[r] = number_of.add(row_names[r], static_cast<int32_t>(number_of.size()));
  return number_of;
}

// The rows of each name: rows[first[a]] up to rows[first[a + 1]] carry name a.
struct RowsOfNames {
  std::vector<int32_t> first;
  std::vector<int32_t> rows;
};

RowsOfNames rows_of_names(const std::vector<int32_t>& name_of_row, int32_t names) {
  const int32_t rows = static_cast<int32_t>(name_of_row.size());
  RowsOfNames of{std::vector<int32_t>(static_cast<size_t>(names) + 1, 0), std::vector<int32_t>(name_of_row.size())};
  for (int32_t r = 0; r < rows; ++r) ++of.first[name_of_row[r] + 1];
  for (int32_t a = 0; a < names; ++a) of.first[a + 1] += of.first[a];
  std::vector<int32_t> next(of.first.begin(), of.first.end() - 1);
  for (int32_t r = 0; r < rows; ++r) of.rows[next[name_of_row[r]]++] = r;
  return of;
}

// The links between named rows, in groups by the name number of their first
// task, each group in list order, as (second name, minutes): group a is
// table[first_link[a]] up to table[first_link[a + 1]]. One pass over the
// links counts the groups, a second one fills them; a dense schedule has
// millions of links, so nothing is copied twice. False when `stop` was
// requested.
bool group_links(const ScheduleMap& map, const NameIndex<int32_t>& number_of, const std::stop_token& stop,
                 std::vector<size_t>& first_link, std::vector<Cell>& table) {
  const size_t names = number_of.size();
  first_link.assign(names + 1, 0);
  auto guard = map.lock();
  NumberOfTask number_of_task(number_of, static_cast<size_t>(std::max(map.tasks.count.load(), 0)));
  auto each_link = [&](auto&& take) {
    size_t seen = 0;
    for (const BasicRelation* l = map.relations.first; l; l = l->next) {
      if (++seen % poll_every == 0 && stop.stop_requested()) return false;
      if (!l->from || !l->to) continue;
      const int32_t from = number_of_task(l->from);
      if (from < 0) continue;
      const int32_t to = number_of_task(l->to);
      if (to >= 0) take(from, to, l->minutes);
    }
    return true;
  };
  if (!each_link([&](int32_t from, int32_t, int32_t) { ++first_link[from + 1]; })) return false;
  for (size_t a = 0; a < names; ++a) first_link[a + 1] += first_link[a];
  table.resize(first_link[names]);
  std::vector<size_t> next(first_link.begin(), first_link.end() - 1);
  return each_link([&](int32_t from, int32_t to, int32_t minutes) { table[next[from]++] = {to, minutes}; });
}

// One cell per pair of names, the last link winning, spread over the rows
// of the second name. For each first name, gather() finds the second names
// it links to with their minutes; write() puts their cells in column order,
// by sorting when they are few, by one pass over the rows when they are many.
class CellSpreader {
 public:
  CellSpreader(const std::vector<int32_t>& name_of_row, const RowsOfNames& rows_of,
               const std::vector<size_t>& first_link)
      : name_of_row_(name_of_row),
        rows_of_(rows_of),
        first_link_(first_link),
        taken_for_(rows_of.first.size() - 1, -1),
        minutes_for_(rows_of.first.size() - 1, 0) {}

  // Gathers the second names of the links of name a from its group in
  // `table`; returns how many cells they give.
  size_t gather(int32_t a, const std::vector<Cell>& table) {
    targets_.clear();
    size_t cells = 0;
    for (size_t l = first_link_[a + 1]; l-- > first_link_[a];) {
      const Cell& t = table[l];
      if (taken_for_[t.column] == a) continue;
      taken_for_[t.column] = a;
      minutes_for_[t.column] = t.minutes;
      targets_.push_back(t.column);
      cells += static_cast<size_t>(rows_of_.first[t.column + 1] - rows_of_.first[t.column]);
    }
    return cells;
  }

  // Writes the `count` cells gathered for name a from `out` on; returns the
  // end.
  Cell* write(int32_t a, size_t count, Cell* out) const {
    const int32_t rows = static_cast<int32_t>(name_of_row_.size());
    if (count * 16 >= static_cast<size_t>(rows)) {
      for (int32_t r = 0; r < rows; ++r) {
        const int32_t name = name_of_row_[r];
        if (taken_for_[name] == a) *out++ = {r, minutes_for_[name]};
      }
      return out;
    }
    Cell* const begin = out;
    for (int32_t to : targets_)
      for (int32_t i = rows_of_.first[to]; i < rows_of_.first[to + 1]; ++i)
        *out++ = {rows_of_.rows[i], minutes_for_[to]};
    std::sort(begin, out, [](const Cell& x, const Cell& y) { return x.column < y.column; });
    return out;
  }

  // Forgets what was gathered, so that every name can be gathered again.
  void restart() { std::fill(taken_for_.begin(), taken_for_.end(), -1); }

 private:
  const std::vector<int32_t>& name_of_row_;
  const RowsOfNames& rows_of_;
  const std::vector<size_t>& first_link_;
  std::vector<int32_t> taken_for_;
  std::vector<int32_t> minutes_for_;
  std::vector<int32_t> targets_;
};

// With one row per name, name number and row are the same, and the groups
// are already (column, minutes) in `cells`: each group is boiled down in
// place, as its cells are never more than its links, so they are written
// over its own links or over room earlier groups left.
bool spread_in_place(CellSpreader& spreader, const std::stop_token& stop, std::vector<Cell>& cells,
                     std::vector<size_t>& first_cell) {
  const size_t names = first_cell.size() - 1;
  Cell* out = cells.data();
  for (size_t a = 0; a < names; ++a) {
    if (stop.stop_requested()) return false;
    const int32_t name = static_cast<int32_t>(a);
    out = spreader.write(name, spreader.gather(name, cells), out);
    first_cell[a + 1] = static_cast<size_t>(out - cells.data());
  }
  cells.resize(first_cell[names]);
  return true;
}

// With names on several rows, a first pass counts each name's cells and a
// second one writes them from `grouped` into `cells`.
bool spread_from(const std::vector<Cell>& grouped, CellSpreader& spreader, const std::stop_token& stop,
                 std::vector<Cell>& cells, std::vector<size_t>& first_cell) {
  const size_t names = first_cell.size() - 1;
  for (size_t a = 0; a < names; ++a) {
    if (stop.stop_requested()) return false;
    first_cell[a + 1] = first_cell[a] + spreader.gather(static_cast<int32_t>(a), grouped);
  }
  cells.resize(first_cell[names]);
  spreader.restart();
  for (size_t a = 0; a < names; ++a) {
    if (stop.stop_requested()) return false;
    const int32_t name = static_cast<int32_t>(a);
    spreader.write(name, spreader.gather(name, grouped), cells.data() + first_cell[a]);
  }
  return true;
}

}  // namespace

bool LinkCells::bind(const ScheduleMap& map, const std::vector<std::string>& row_names, const std::stop_token& stop) {
  const NameIndex<int32_t> number_of = number_rows(row_names, name_of_row_);
  const size_t names = number_of.size();
  const RowsOfNames rows_of = rows_of_names(name_of_row_, static_cast<int32_t>(names));
  // With one row per name the links are grouped straight into the cells'
  // table as (column, minutes); otherwise into a table of their own.
  const bool one_row_each = names == row_names.size();
  std::vector<size_t> first_link;
  std::vector<Cell> grouped;
  std::vector<Cell>().swap(cells_);
  if (!group_links(map, number_of, stop, first_link, one_row_each ? cells_ : grouped)) return false;

  CellSpreader spreader(name_of_row_, rows_of, first_link);
  first_cell_.assign(names + 1, 0);
  return one_row_each ? spread_in_place(spreader, stop, cells_, first_cell_)
                      : spread_from(grouped, spreader, stop, cells_, first_cell_);
}

const LinkCells::Cell* LinkCells::from_column(int32_t r, int32_t column) const {
  return std::lower_bound(begin(r), end(r), column, [](const Cell& c, int32_t col) { return c.column < col; });
}

const LinkCells::Cell* LinkCells::find(int32_t r, int32_t c) const {
  const Cell* cell = from_column(r, c);
  return cell != end(r) && cell->column == c ? cell : nullptr;
}

}  // namespace plenwick
