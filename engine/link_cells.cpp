#include "engine/link_cells.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "model/schedule_file.h"

namespace plenwick {
namespace {

// How often the binding looks at a stop request.
constexpr size_t kPollEvery = 1 << 16;

}  // namespace

bool LinkCells::bind(const ScheduleMap& map, const std::vector<std::string>& row_names, const std::stop_token& stop) {
  const int32_t rows = static_cast<int32_t>(row_names.size());
  std::unordered_map<std::string_view, int32_t> number_of;
  number_of.reserve(row_names.size());
  name_of_row_.assign(row_names.size(), 0);
  for (int32_t r = 0; r < rows; ++r)
    name_of_row_[r] = number_of.emplace(row_names[r], static_cast<int32_t>(number_of.size())).first->second;
  const int32_t names = static_cast<int32_t>(number_of.size());

  // The rows of each name.
  std::vector<int32_t> first_row(static_cast<size_t>(names) + 1, 0);
  for (int32_t r = 0; r < rows; ++r) ++first_row[name_of_row_[r] + 1];
  for (int32_t a = 0; a < names; ++a) first_row[a + 1] += first_row[a];
  std::vector<int32_t> rows_of(static_cast<size_t>(rows));
  {
    std::vector<int32_t> next(first_row.begin(), first_row.end() - 1);
    for (int32_t r = 0; r < rows; ++r) rows_of[next[name_of_row_[r]]++] = r;
  }

  // The links between named rows, by the name of their first task. Every
  // table is sized before it is filled: a dense schedule has millions of
  // links, and a table grown by doubling would hold up to twice its size.
  struct Link {
    int32_t from, to, minutes;
  };
  std::vector<Link> links;
  {
    auto guard = map.lock();
    links.reserve(static_cast<size_t>(std::max(map.relations.count.load(), 0)));
    size_t seen = 0;
    for (const BasicRelation* l = map.relations.first; l; l = l->next) {
      if (++seen % kPollEvery == 0 && stop.stop_requested()) return false;
      if (!l->from || !l->to) continue;
      const auto from = number_of.find(l->from->name_ref());
      if (from == number_of.end()) continue;
      const auto to = number_of.find(l->to->name_ref());
      if (to == number_of.end()) continue;
      links.push_back({from->second, to->second, l->minutes});
    }
  }
  std::vector<uint32_t> by_from(links.size());
  std::vector<size_t> first_link(static_cast<size_t>(names) + 1, 0);
  for (const Link& l : links) ++first_link[l.from + 1];
  for (int32_t a = 0; a < names; ++a) first_link[a + 1] += first_link[a];
  {
    std::vector<size_t> next(first_link.begin(), first_link.end() - 1);
    for (size_t l = 0; l < links.size(); ++l) by_from[next[links[l].from]++] = static_cast<uint32_t>(l);
  }

  // One cell per pair of names, the last link winning, spread over the rows
  // of the second name: `each_cell` gives the cells of name a's rows,
  // unsorted. A first pass counts them, the second one stores them.
  std::vector<int32_t> taken_for(static_cast<size_t>(names), -1);
  auto each_cell = [&](int32_t a, auto&& take) {
    for (size_t l = first_link[a + 1]; l-- > first_link[a];) {
      const Link& link = links[by_from[l]];
      if (taken_for[link.to] == a) continue;
      taken_for[link.to] = a;
      for (int32_t i = first_row[link.to]; i < first_row[link.to + 1]; ++i) take(rows_of[i], link.minutes);
    }
  };
  first_cell_.assign(static_cast<size_t>(names) + 1, 0);
  for (int32_t a = 0; a < names; ++a) {
    if (stop.stop_requested()) return false;
    size_t count = 0;
    each_cell(a, [&count](int32_t, int32_t) { ++count; });
    first_cell_[a + 1] = first_cell_[a] + count;
  }
  std::vector<Cell>().swap(cells_);
  cells_.resize(first_cell_[names]);
  std::fill(taken_for.begin(), taken_for.end(), -1);
  for (int32_t a = 0; a < names; ++a) {
    if (stop.stop_requested()) return false;
    Cell* const begin = cells_.data() + first_cell_[a];
    Cell* cell = begin;
    each_cell(a, [&cell](int32_t column, int32_t minutes) { *cell++ = {column, minutes}; });
    std::sort(begin, cell, [](const Cell& x, const Cell& y) { return x.column < y.column; });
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

std::vector<std::string> task_line_names(const std::string& path) {
  ElementList rows;
  read_elements(rows, path);
  std::vector<std::string> names;
  const int32_t count = rows.count.load();
  names.reserve(static_cast<size_t>(std::max(count, 0)));
  for (const BasicElement* r = rows.first; r && static_cast<int32_t>(names.size()) < count; r = r->next)
    names.push_back(r->name());
  return names;
}

}  // namespace plenwick
