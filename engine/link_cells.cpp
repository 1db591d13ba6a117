#include "engine/link_cells.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <string_view>
#include <unordered_map>

#include "base/keyed_hash.h"

namespace plenwick {
namespace {

// How often the binding looks at a stop request.
constexpr size_t poll_every = 1 << 16;

// Keyed: the names come from a file, whose author must not be able to pick
// names that share one bucket.
using NumberOfName = std::unordered_map<std::string_view, int32_t, KeyedHash>;

// The name number of the task a link end points at, or -1 when no row has
// its name: a link names the same few tasks again and again, so each task's
// name is looked up once and its number kept by the task's address.
class NumberOfTask {
 public:
  NumberOfTask(const NumberOfName& by_name, size_t tasks) : by_name_(by_name) { grow(tasks * 2 + 16); }

  int32_t operator()(const BasicElement* task) {
    size_t s = slot(task);
    while (slots_[s].task && slots_[s].task != task) s = (s + 1) & mask_;
    if (slots_[s].task) return slots_[s].number;
    const auto found = by_name_.find(task->name_ref());
    const int32_t number = found == by_name_.end() ? -1 : found->second;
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

  const NumberOfName& by_name_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t used_ = 0;
};

}  // namespace

bool LinkCells::bind(const ScheduleMap& map, const std::vector<std::string>& row_names, const std::stop_token& stop) {
  const int32_t rows = static_cast<int32_t>(row_names.size());
  NumberOfName number_of;
  number_of.reserve(row_names.size());
  name_of_row_.assign(row_names.size(), 0);
  for (int32_t r = 0; r < rows; ++r)
    name_of_row_[r] = number_of.emplace(row_names[r], static_cast<int32_t>(number_of.size())).first->second;
  const int32_t names = static_cast<int32_t>(number_of.size());
  // With every name on one row, name number and row are the same.
  const bool one_row_each = names == rows;

  // The rows of each name.
  std::vector<int32_t> first_row(static_cast<size_t>(names) + 1, 0);
  for (int32_t r = 0; r < rows; ++r) ++first_row[name_of_row_[r] + 1];
  for (int32_t a = 0; a < names; ++a) first_row[a + 1] += first_row[a];
  std::vector<int32_t> rows_of(static_cast<size_t>(rows));
  {
    std::vector<int32_t> next(first_row.begin(), first_row.end() - 1);
    for (int32_t r = 0; r < rows; ++r) rows_of[next[name_of_row_[r]]++] = r;
  }

  // The links between named rows, in groups by the name of their first
  // task, each group in list order: one pass over the links counts the
  // groups, a second one fills them. A dense schedule has millions of links,
  // so nothing is copied twice: with one row per name the groups are
  // written straight into the cells' table as (column, minutes) and boiled
  // down there; otherwise as (second name, minutes) into a table of their own.
  std::vector<size_t> first_link(static_cast<size_t>(names) + 1, 0);
  std::vector<Cell> grouped;  // (second name, minutes) when names repeat
  std::vector<Cell>().swap(cells_);
  {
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
    for (int32_t a = 0; a < names; ++a) first_link[a + 1] += first_link[a];
    std::vector<Cell>& table = one_row_each ? cells_ : grouped;
    table.resize(first_link[names]);
    std::vector<size_t> next(first_link.begin(), first_link.end() - 1);
    if (!each_link([&](int32_t from, int32_t to, int32_t minutes) { table[next[from]++] = {to, minutes}; }))
      return false;
  }

  // One cell per pair of names, the last link winning, spread over the rows
  // of the second name. For each first name, `targets` gathers the second
  // names it links to with their minutes; the cells go in column order, by
  // sorting when they are few, by one pass over the rows when they are many.
  std::vector<int32_t> taken_for(static_cast<size_t>(names), -1);
  std::vector<int32_t> minutes_for(static_cast<size_t>(names), 0);
  std::vector<int32_t> targets;
  auto gather = [&](int32_t a, const std::vector<Cell>& table) {
    targets.clear();
    size_t cells = 0;
    for (size_t l = first_link[a + 1]; l-- > first_link[a];) {
      const Cell& t = table[l];
      if (taken_for[t.column] == a) continue;
      taken_for[t.column] = a;
      minutes_for[t.column] = t.minutes;
      targets.push_back(t.column);
      cells += static_cast<size_t>(first_row[t.column + 1] - first_row[t.column]);
    }
    return cells;
  };
  // Writes the cells gathered for name a from `out` on; returns the end.
  auto write = [&](int32_t a, size_t count, Cell* out) {
    if (count * 16 >= static_cast<size_t>(rows)) {
      for (int32_t r = 0; r < rows; ++r) {
        const int32_t name = name_of_row_[r];
        if (taken_for[name] == a) *out++ = {r, minutes_for[name]};
      }
      return out;
    }
    Cell* const begin = out;
    for (int32_t to : targets)
      for (int32_t i = first_row[to]; i < first_row[to + 1]; ++i) *out++ = {rows_of[i], minutes_for[to]};
    std::sort(begin, out, [](const Cell& x, const Cell& y) { return x.column < y.column; });
    return out;
  };
  first_cell_.assign(static_cast<size_t>(names) + 1, 0);
  if (one_row_each) {
    // In place: a group's cells are never more than its links, so they are
    // written over its own links or over room earlier groups left.
    Cell* out = cells_.data();
    for (int32_t a = 0; a < names; ++a) {
      if (stop.stop_requested()) return false;
      const size_t count = gather(a, cells_);
      out = write(a, count, out);
      first_cell_[a + 1] = static_cast<size_t>(out - cells_.data());
    }
    cells_.resize(first_cell_[names]);
    return true;
  }
  for (int32_t a = 0; a < names; ++a) {
    if (stop.stop_requested()) return false;
    first_cell_[a + 1] = first_cell_[a] + gather(a, grouped);
  }
  cells_.resize(first_cell_[names]);
  std::fill(taken_for.begin(), taken_for.end(), -1);
  for (int32_t a = 0; a < names; ++a) {
    if (stop.stop_requested()) return false;
    write(a, gather(a, grouped), cells_.data() + first_cell_[a]);
  }
  return true;
}

const LinkCells::Cell* LinkCells::from_column(int32_t r, int32_t column) const {
  return std::lower_bound(begin(r), end(r), column, [](const Cell& c, int32_t col) { return c.column < col; });
}

const LinkCells::Cell* LinkCells::find(int32_t r, int32_t c) const {
  const Cell* cell = from_column(r, c);
  return cell != end(r) && cell->column == c ? cell : nullptr;
}

}  // namespace plenwick
