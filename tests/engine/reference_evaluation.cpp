/*
 * Computes a schedule's bounds and report the slow, direct way. Two matrices are filled from the
 * map's links: one is closed to shortest sums and the other to longest, each by a marking sweep
 * followed by a relaxing sweep. Row 0 of each then gives a task's earliest and latest start, and
 * the task's own row gives its smallest and largest link. The last step compares those bounds with
 * a given minute and writes the trace and the status lines in order.
 */
#include "tests/engine/reference_evaluation.h"

#include <locale>
#include <sstream>


namespace plenwick::reference {
namespace {

// Each matrix has a fill for "no path" and a mark for "a path exists but has no length yet". The
// min mark lies above any other int32 sum, so a real sum replaces it; the max mark of -1 gives way
// to any sum from 0 up.
constexpr double plain_min_fill = 2147483648.0;
constexpr double plain_min_mark = 2147483647.0;
constexpr double plain_max_fill = 0.0;
constexpr double plain_max_mark = -1.0;

// Adds through uint32_t because signed overflow is undefined; here INT32_MAX + 1 becomes
// INT32_MIN.
int32_t wrap(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The classic locale keeps the text independent of the global one. Default precision is six
// digits, so 5.0 prints as 5 and 2147483647 as 2.14748e+09.
std::string num(double v) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << v;
  return out.str();
}

}  // namespace

// Rows follow task_lines, not the live task list, so a task added later can have an index beyond
// the matrix. Links are matched by name and the last match in the list wins; a link with a null
// end is skipped.
Matrix::Matrix(const ScheduleMap& map, double fill) : fill_(fill) {
  const std::vector<std::string>& names = map.task_lines;
  cells_.assign(names.size(), std::vector<double>(names.size(), fill));
  for (size_t r = 0; r < names.size(); ++r)
    for (size_t c = 0; c < names.size(); ++c)
      for (const BasicRelation* link = map.relations.first; link; link = link->next)
        if (link->from && link->to && link->from->name_ref() == names[r] && link->to->name_ref() == names[c])
          cells_[r][c] = link->minutes;
}

double Matrix::get(int32_t r, int32_t c) const {
  if (r < 0 || c < 0 || r >= size() || c >= size()) return fill_;
  return cells_[r][c];
}

void Matrix::put(int32_t r, int32_t c, double v) {
  if (r < 0 || c < 0 || r >= size() || c >= size()) return;
  cells_[r][c] = v;
}

// Works in place, and marks count as reached: with links 0-1, 1-2 and 2-3, cell (0,2) is marked
// first and then lets (0,3) be marked. The innermost loop is k, unlike in Floyd-Warshall, so the
// loop order is part of the result.
void mark_unreached_min(Matrix& m, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j)
      for (int32_t k = 0; k < n; ++k)
        if (m.get(i, k) != plain_min_fill && m.get(k, j) != plain_min_fill && m.get(i, j) == plain_min_fill) m.put(i, j, plain_min_mark);
}

void relax_min(Matrix& m, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j)
      for (int32_t k = 0; k < n; ++k) {
        const int32_t a = integer_view(m.get(i, k));
        const int32_t b = integer_view(m.get(k, j));
        // Fill and mark values are not lengths and must not be added. With 0-1 = 5 and 1-2 = 7,
        // the marked cell (0,2) drops to 12.
        if (a == INT32_MIN || a == INT32_MAX || b == INT32_MIN || b == INT32_MAX) continue;
        const int32_t s = wrap(a, b);
        if (static_cast<double>(s) < m.get(i, j)) m.put(i, j, s);
      }
}

void mark_unreached_max(Matrix& m, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j)
      for (int32_t k = 0; k < n; ++k)
        if (m.get(i, j) == plain_max_fill && m.get(i, k) != plain_max_fill && m.get(k, j) != plain_max_fill) m.put(i, j, plain_max_mark);
}

void relax_max(Matrix& m, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j)
      for (int32_t k = 0; k < n; ++k) {
        const int32_t a = integer_view(m.get(i, k));
        const int32_t b = integer_view(m.get(k, j));
        // A link of 0 or -1 minutes is indistinguishable from the fill or the mark here, so it
        // adds nothing to a longer path.
        if (a == 0 || a == -1 || b == 0 || b == -1) continue;
        const int32_t s = wrap(a, b);
        if (static_cast<double>(s) > m.get(i, j)) m.put(i, j, s);
      }
}

// The order of the tests decides, since the ranges overlap. With e = 10, l = 20, mn = 20 and w =
// 15, both of the first two tests hold and the first wins with status 5. With mx = 0 and e = l = w
// = 10, the third test takes the task before the "today" test is reached. A latest start of 0 does
// not count as past, so a task with all bounds 0 at w = 5 ends as unknown.
TaskOutcome classify(TaskOutcome t, const std::string& name, double w, std::vector<std::string>& lines) {
  const double e = t.earliest_start, l = t.latest_start, mn = t.min_link, mx = t.max_link;
  const std::string dashes(50, '-');
  if (e < w && w < l) {
    t.status = l - w;
    lines.insert(lines.end(), {"Day " + num(t.status), name + " must begins no later than " + num(t.status) + " days", dashes});
  } else if (e < w && w <= e + mn) {
    t.status = 2147483647.0;
    lines.insert(lines.end(), {"Day " + num(t.status), name + " must still be continuing for these days", dashes});
  } else if (e + mx <= w && w <= l + mx) {
    t.status = 2147483646.0;
    lines.insert(lines.end(), {"Day " + num(t.status), name + " may still be continuing for these days", dashes});
  } else if (w == e || w == l) {
    t.status = 0.0;
    lines.insert(lines.end(), {"Day " + num(t.status), name + " must begin today .......................", dashes});
  } else if (w > l && l > 0) {
    t.status = 2147483645.0;
    lines.push_back("Da trai qua " + name + " " + num(t.status));
  } else if (w < e) {
    t.status = e - w;
    lines.push_back(name + " must begins no later than " + num(t.status) + " days");
  } else {
    t.status = 2147483648.0;
    lines.push_back("Viec " + name + " " + num(e) + "  " + num(w) + " " + num(l) + " chua biet ro ");
  }
  return t;
}

// The link scan must come before current is rebuilt. Task 0 scans the direct links, later tasks
// the longest sums left by the round before: with 0-1 = 5, 1-2 = 7 and 2-3 = 4, task 0 gets 5 and
// 5, but task 1 gets 7 and 11.
std::vector<TaskOutcome> bounds(const ScheduleMap& map) {
  std::vector<TaskOutcome> tasks;
  const int32_t n = map.tasks.count;
  Matrix current(map, plain_max_fill);
  for (int32_t i = 0; i < n; ++i) {
    double smallest = 2147483648.0, largest = 0;
    for (int32_t j = 0; j < n; ++j) {
      const int32_t v = integer_view(current.get(i, j));
      if (v != 0 && v != 2147483647 && v != INT32_MIN && v != -1 && v < smallest) smallest = v;
      if (v > largest) largest = v;
    }
    Matrix shortest(map, plain_min_fill);
    mark_unreached_min(shortest, n);
    relax_min(shortest, n);
    current = Matrix(map, plain_max_fill);
    mark_unreached_max(current, n);
    relax_max(current, n);

    TaskOutcome t;
    t.max_link = largest;
    // A row without a usable link leaves the start value in place, and the task count n is used
    // instead.
    t.min_link = smallest == 2147483648.0 ? n : smallest;
    t.latest_start = current.get(0, i);
    t.earliest_start = shortest.get(0, i);
    tasks.push_back(t);
  }
  return tasks;
}

// The bounds must belong to the map's current task list, because names are matched by index. They
// are not modified, so one set can serve several minutes. Without tasks, min_earliest stays at
// 2147483648.
Outcome evaluate(const ScheduleMap& map, const std::vector<TaskOutcome>& bounds, double w) {
  Outcome out;
  out.max_latest = 0.0;
  out.min_earliest = 2147483648.0;
  std::vector<std::string> names;
  for (const BasicElement* t = map.tasks.first; t; t = t->next) names.push_back(t->name());
  for (size_t i = 0; i < bounds.size(); ++i) {
    const TaskOutcome& t = bounds[i];
    out.lines.push_back("min of task " + std::to_string(i) + " " + num(t.latest_start));
    out.lines.push_back("max of task " + std::to_string(i) + " " + num(t.earliest_start));
    out.tasks_done = static_cast<double>(i + 1);
    out.lines.push_back("Thoi gian la *");
    if (t.latest_start > out.max_latest) out.max_latest = t.latest_start;
    if (t.earliest_start < out.min_earliest) out.min_earliest = t.earliest_start;
    out.tasks.push_back(classify(t, names[i], w, out.lines));
  }
  return out;
}

Outcome evaluate(const ScheduleMap& map, double w) { return evaluate(map, bounds(map), w); }

}  // namespace plenwick::reference
