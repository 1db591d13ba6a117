/*
 * Finds, adds and removes tasks and links by walking a schedule's lists from the front, so the
 * cost grows with their length. The map forms hold the map's recursive lock from first lookup to
 * last change; the list forms and the helpers rely on the caller's lock. The map forms create
 * tasks through append_task, which also binds links kept for that name.
 */
#include "model/editing.h"

namespace plenwick {
namespace {

// Binds the missing ends of kept links that name the task.
void bind_kept_links(ScheduleMap& map, BasicElement* task) {
  // Only null ends are filled: an end that still points at a removed task of this name stays as it
  // is. A link from the name to itself gets both ends.
  for (BasicRelation* r = map.relations.first; r; r = r->next) {
    if (!r->from && task->has_name(r->from_name())) r->from = task;
    if (!r->to && task->has_name(r->to_name())) r->to = task;
  }
}

BasicElement* append_task(ScheduleMap& map, const std::string& name) {
  BasicElement* task = map.tasks.append(name);
  bind_kept_links(map, task);
  return task;
}

void append_link(ScheduleMap& map, BasicElement* from, BasicElement* to, int32_t minutes) {
  map.relations.append(from, to)->minutes = minutes;
}

}  // namespace

BasicElement* find_task(const ElementList& tasks, const std::string& name) {
  for (BasicElement* t = tasks.first; t; t = t->next)
    if (t->has_name(name)) return t;
  return nullptr;
}

void add_task(ElementList& tasks, const std::string& name) {
  if (!find_task(tasks, name)) tasks.append(name);
}

void add_task(ScheduleMap& map, const std::string& name) {
  // Held over both lookup and append, so two threads cannot both find the name missing and add it
  // twice.
  auto guard = map.lock();
  if (!find_task(map.tasks, name)) append_task(map, name);
}

void remove_task(ElementList& tasks, const std::string& name) {
  for (BasicElement* t = tasks.first; t;) {
    // Read first, because unlink clears t->next. Links are not touched and still point at the
    // unlinked record, whose name stays readable, so remove_links_of works before or after this.
    BasicElement* following = t->next;
    if (t->has_name(name)) tasks.unlink(t);
    t = following;
  }
}

void remove_links_of(ScheduleMap& map, const std::string& name) {
  auto guard = map.lock();
  for (BasicRelation* r = map.relations.first; r;) {
    BasicRelation* following = r->next;
    // Only bound ends are compared; a link that merely keeps this name for a missing task stays.
    if ((r->from && r->from->has_name(name)) || (r->to && r->to->has_name(name)))
      map.relations.unlink(r);
    r = following;
  }
}

BasicRelation* find_link(const ScheduleMap& map, const std::string& first, const std::string& next) {
  // Released on return, so a caller that goes on to use the link holds the lock around both, as
  // set_link does.
  auto guard = map.lock();
  for (BasicRelation* r = map.relations.first; r; r = r->next)
    if (r->from && r->to && r->from->has_name(first) && r->to->has_name(next)) return r;
  return nullptr;
}

void set_link(ScheduleMap& map, const std::string& first, const std::string& next, int32_t minutes) {
  auto guard = map.lock();
  if (BasicRelation* link = find_link(map, first, next)) {
    link->minutes = minutes;
    return;
  }
  BasicElement* f = find_task(map.tasks, first);
  BasicElement* n = find_task(map.tasks, next);
  // With A to B asked for and both missing, the list gets B, then A.
  if (!f && !n) n = append_task(map, next);  // the next task goes first
  if (!f) f = append_task(map, first);
  if (!n) n = append_task(map, next);
  // A new task may have bound a kept link between the two names.
  if (BasicRelation* link = find_link(map, first, next)) {
    link->minutes = minutes;
    return;
  }
  // Both tasks exist here and no bound link joins them, so this adds no duplicate.
  append_link(map, f, n, minutes);
}

}  // namespace plenwick
