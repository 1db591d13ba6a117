/*
 * Turns a task's four bounds and the current minute into a status and the text that reports it.
 * The decision itself touches no shared state. The map-level functions wrap it: they take the
 * map's lock, find the task, store the new status in it and release the lock before writing the
 * lines, so a slow stream never holds up other users of the schedule.
 */
#include "engine/classification.h"

#include <iostream>
#include <locale>
#include <sstream>

namespace plenwick {
namespace {

const std::string dash_line(50, '-');

BasicElement* task_at(ScheduleMap& map, int32_t i) { return map.tasks.at(i); }

// The bounds are loaded one by one; callers hold the map's lock, as store_results does, so a
// half-stored set is not read.
TaskBounds bounds_of(const BasicElement& task) {
  return {task.earliest_start.load(), task.latest_start.load(), task.min_link.load(), task.max_link.load()};
}

// Classifies one task and stores its status.
Classification classify_stored(BasicElement& task, double w) {
  Classification c = classify(bounds_of(task), task.name(), w);
  task.status.store(c.status);
  return c;
}

}  // namespace

std::string format_number(double v) {
  std::ostringstream out;
  // Keeps a global locale from adding digit grouping; the default six digits still turn 1234567
  // into 1.23457e+06.
  out.imbue(std::locale::classic());
  out << v;
  return out.str();
}

Classification classify(const TaskBounds& b, const std::string& name, double w) {
  const double e = b.earliest_start, l = b.latest_start, min_link = b.min_link, max_link = b.max_link;
  Classification c;
  // Reads c.status when called, so each branch must set the status first.
  auto day_lines = [&](const std::string& text) {
    c.lines = {"Day " + format_number(c.status), name + text, dash_line};
  };
  if (e < w && w < l) {
    c.rule = Rule::must_begin_before_latest;
    c.status = l - w;
    // With e = 10, l = 20 and w = 12 the status is 8.
    day_lines(" must begins no later than " + format_number(c.status) + " days");
  } else if (e < w && w <= e + min_link) {
    // Reached only with w at or past l: e = 10, l = 12, min_link = 5 and w = 14 land here.
    c.rule = Rule::going_on;
    c.status = status_going_on;
    day_lines(" must still be continuing for these days");
  } else if (e + max_link <= w && w <= l + max_link) {
    c.rule = Rule::may_be_going_on;
    c.status = status_may_going_on;
    day_lines(" may still be continuing for these days");
  } else if (w == e || w == l) {
    c.rule = Rule::must_begin_now;
    c.status = 0.0;
    day_lines(" must begin today .......................");
  } else if (w > l && l > 0) {
    // A latest start of 0, the longest matrix's fill, does not count as past.
    c.rule = Rule::past;
    c.status = status_past;
    c.lines = {"Da trai qua " + name + " " + format_number(c.status)};
  } else if (w < e) {
    c.rule = Rule::begins_later;
    c.status = e - w;
    c.lines = {name + " must begins no later than " + format_number(c.status) + " days"};
  } else {
    c.rule = Rule::unknown;
    c.status = status_unknown;
    c.lines = {"Viec " + name + " " + format_number(e) + "  " + format_number(w) + " " + format_number(l) +
               " chua biet ro "};
  }
  return c;
}

void write_lines(std::ostream& out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    out << line << '\n';
    out.flush();
  }
}

Classification classify_task(ScheduleMap& map, int32_t i, double w, std::ostream& out) {
  Classification c;
  {
    auto guard = map.lock();
    BasicElement* task = task_at(map, i);
    if (!task) return c;
    c = classify_stored(*task, w);
  }
  write_lines(out, c.lines);
  return c;
}

Classification classify_task(ScheduleMap& map, int32_t i, double w) { return classify_task(map, i, w, std::cout); }

void classify_tasks(ScheduleMap& map, int32_t n, double w, std::ostream& out) {
  std::vector<std::string> lines;
  {
    auto guard = map.lock();
    BasicElement* task = map.tasks.first;
    // The loop keeps the temporary Classification alive, so its lines can be moved out.
    for (int32_t i = 0; i < n && task; ++i, task = task->next)
      for (std::string& line : classify_stored(*task, w).lines) lines.push_back(std::move(line));
  }
  write_lines(out, lines);
}

}  // namespace plenwick
