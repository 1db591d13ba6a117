// The in-memory schedule: tasks, links and the two doubly linked lists that
// hold them, plus the map that ties a schedule together.
//
// Threads: one ScheduleMap is shared by the engine, the announcements, the
// progress display and the user interface. The numeric fields other threads
// poll are atomics. The lists themselves (first/last/next/prev/cursor and the
// names) are guarded by the map's lock: hold `map.lock()` for a whole walk of
// `tasks` or `relations` and for every edit. The lock is recursive, so a
// holder may call the map-level operations, which take it themselves.
#pragma once

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plenwick {

// Values of a task's status. 0.0 means "must begin now"; any other value is
// a number of minutes until a bound is reached.
inline constexpr double status_unset = 4294967295.0;
inline constexpr double status_unknown = 2147483648.0;
inline constexpr double status_going_on = 2147483647.0;
inline constexpr double status_may_going_on = 2147483646.0;
inline constexpr double status_past = 2147483645.0;

// The integer view of a double: truncation toward zero, and -2147483648 for
// anything outside the int32 range (NaN included).
inline int32_t integer_view(double d) {
  if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(d);
}

struct BasicElement {
  BasicElement() = default;
  explicit BasicElement(std::string task_name) : name_(std::move(task_name)) {}
  BasicElement(const BasicElement&) = delete;
  BasicElement& operator=(const BasicElement&) = delete;

  double value = 0.0;
  int32_t aux = 0;
  BasicElement* next = nullptr;
  BasicElement* prev = nullptr;
  BasicElement* row_cells = nullptr;  // matrix rows only; tasks leave it null
  std::atomic<double> status{status_unset};
  std::atomic<double> earliest_start{0.0};
  std::atomic<double> latest_start{0.0};
  std::atomic<double> min_link{0.0};
  std::atomic<double> max_link{0.0};

  std::string name() const { return name_; }
  const std::string& name_ref() const { return name_; }
  // Byte-for-byte comparison with equal length.
  bool has_name(const std::string& other) const { return name_ == other; }

 private:
  std::string name_;
};

struct BasicRelation {
  // The names are taken from the tasks; a null end keeps an empty name.
  BasicRelation(BasicElement* first, BasicElement* second);
  // A link read from a file keeps the names its line gave, so a link to a
  // task the file does not hold is written back unchanged.
  BasicRelation(BasicElement* first, BasicElement* second, std::string first_name,
                std::string second_name);
  BasicRelation(const BasicRelation&) = delete;
  BasicRelation& operator=(const BasicRelation&) = delete;

  BasicElement* from = nullptr;
  BasicElement* to = nullptr;
  BasicRelation* next = nullptr;
  BasicRelation* prev = nullptr;
  int32_t minutes = 0;

  // The name of each end: the task's own while the end is bound, else the
  // name the link was given, so an unbound link is written back unchanged.
  const std::string& from_name() const { return from ? from->name_ref() : given_name(0); }
  const std::string& to_name() const { return to ? to->name_ref() : given_name(1); }

 private:
  const std::string& given_name(int end) const;

  // Only a link with an unbound end keeps its given names: a schedule holds
  // far more links than tasks, and a bound end's name is its task's.
  std::unique_ptr<std::array<std::string, 2>> given_names_;
};

// A doubly linked list that owns its records. Records unlinked by the editing
// operations are kept (retired) until the list goes, so links that still
// point at a removed task stay valid.
template <typename Record>
class RecordList {
 public:
  RecordList() = default;
  RecordList(const RecordList&) = delete;
  RecordList& operator=(const RecordList&) = delete;
  ~RecordList() { clear(); }

  Record* first = nullptr;
  Record* last = nullptr;
  std::atomic<int32_t> count{0};

  // Appends at the end; with count 0 the record starts the list afresh.
  Record* append(std::unique_ptr<Record> record) {
    Record* r = record.release();
    if (count.load() == 0) {
      retire_chain();
      r->prev = nullptr;
      r->next = nullptr;
      first = last = r;
    } else {
      r->prev = last;
      r->next = nullptr;
      last->next = r;
      last = r;
    }
    count.fetch_add(1);
    return r;
  }

  // Takes a record out of the chain; it stays valid until the list goes.
  void unlink(Record* r) {
    if (r->prev) r->prev->next = r->next; else first = r->next;
    if (r->next) r->next->prev = r->prev; else last = r->prev;
    r->next = r->prev = nullptr;
    count.fetch_sub(1);
    retired_.emplace_back(r);
  }

  // The record at a position, or null past the end.
  Record* at(int64_t index) const {
    Record* r = first;
    for (int64_t i = 0; r && i < index; ++i) r = r->next;
    return index < 0 ? nullptr : r;
  }

  void clear() {
    retire_chain();
    first = last = nullptr;
    count.store(0);
    retired_.clear();
  }

 private:
  // Moves whatever the chain still holds to the retired records.
  void retire_chain() {
    for (Record* r = first; r;) {
      Record* n = r->next;
      retired_.emplace_back(r);
      r = n;
    }
    first = last = nullptr;
  }
  std::vector<std::unique_ptr<Record>> retired_;
};

class ElementList : public RecordList<BasicElement> {
 public:
  BasicElement* cursor = nullptr;  // where a walk in progress stands
  std::atomic<int32_t> beginning_year{0};
};

class RelationList : public RecordList<BasicRelation> {};

struct EvaluationMatrix;  // defined by the engine

struct ScheduleMap {
  ScheduleMap() = default;
  ScheduleMap(const ScheduleMap&) = delete;
  ScheduleMap& operator=(const ScheduleMap&) = delete;

  RelationList relations;
  ElementList tasks;
  std::shared_ptr<EvaluationMatrix> matrix;  // null until the engine builds one
  std::string load_path;
  std::string save_path;
  std::atomic<double> max_latest{0.0};
  std::atomic<double> min_earliest{0.0};
  std::atomic<double> tasks_done{0.0};
  std::atomic<double> task_seconds{2147483648.0};
  std::atomic<bool> evaluated{false};

  // Guards every walk and every edit of `tasks` and `relations`.
  std::unique_lock<std::recursive_mutex> lock() const {
    return std::unique_lock<std::recursive_mutex>(mutex_);
  }

 private:
  mutable std::recursive_mutex mutex_;
};

}  // namespace plenwick
