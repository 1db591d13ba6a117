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

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/large_blocks.h"

namespace plenwick {

// Values of a task's status. 0.0 means "must begin now"; any other value is
// a number of minutes until a bound is reached.
inline constexpr double status_unset = 4294967295.0;
inline constexpr double status_unknown = 2147483648.0;
inline constexpr double status_going_on = 2147483647.0;
inline constexpr double status_may_going_on = 2147483646.0;
inline constexpr double status_past = 2147483645.0;

// What a status says of its task where the announcements and the task list
// group tasks by it: one of the three state codes, or else a number of
// minutes (which here also covers unset and unknown).
enum class StatusMeaning { minutes, past, may_going_on, going_on };
inline StatusMeaning meaning_of(double status) {
  if (status == status_past) return StatusMeaning::past;
  if (status == status_may_going_on) return StatusMeaning::may_going_on;
  if (status == status_going_on) return StatusMeaning::going_on;
  return StatusMeaning::minutes;
}

// The seconds per task of a schedule no evaluation has timed yet.
inline constexpr double not_timed = 2147483648.0;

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
  ~BasicRelation();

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

  // Only a link with an unbound end keeps its given names, and it keeps them
  // outside the record (see schedule.cpp): a schedule holds far more links
  // than tasks, and a bound end's name is its task's.
  bool has_given_names_ = false;
};

// Links are the bulk of a large schedule: the record stays at four pointers
// and the minutes.
static_assert(sizeof(BasicRelation) <= 4 * sizeof(void*) + 8);

// A doubly linked list that owns its records. The records live in blocks
// the list allocates (a schedule may hold millions of links, and one
// allocation per record would cost more than the record), and they stay
// where they are until the list is cleared or goes: records unlinked by the
// editing operations, or dropped by an append with count 0, are kept, so
// links that still point at a removed task stay valid.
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

  // Builds a record from the arguments and appends it at the end; with
  // count 0 the record starts the list afresh.
  template <typename... Args>
  Record* append(Args&&... args) {
    Record* r = store_.make(std::forward<Args>(args)...);
    if (count.load() == 0) {
      ++edits_;
      r->prev = nullptr;
      r->next = nullptr;
      first = last = r;
    } else {
      r->prev = last;
      r->next = nullptr;
      last->next = r;
      last = r;
    }
    // Edits hold the map's lock, so one thread at a time raises the count: a
    // plain store publishes it. (A locked increment would wait for the
    // record's own writes to reach the cache, on every one of millions of
    // appends.)
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return r;
  }

  // Takes a record out of the chain; it stays valid until the list goes.
  void unlink(Record* r) {
    ++edits_;
    if (r->prev) r->prev->next = r->next; else first = r->next;
    if (r->next) r->next->prev = r->prev; else last = r->prev;
    r->next = r->prev = nullptr;
    count.fetch_sub(1);
  }

  // The record at a position, or null past the end. A walk goes on from
  // where the previous one ended while no record has left the chain since,
  // so positions read in order cost one step each.
  Record* at(int64_t index) const {
    if (index < 0) return nullptr;
    Record* r = first;
    int64_t i = 0;
    if (walked_to_ && walked_edits_ == edits_ && walked_index_ <= index) {
      r = walked_to_;
      i = walked_index_;
    }
    for (; r && i < index; ++i) r = r->next;
    if (r) {
      walked_to_ = r;
      walked_index_ = index;
      walked_edits_ = edits_;
    }
    return r;
  }

  // Gives the room the list has not filled yet back to the system; the
  // list may grow into it again. For a list that is done growing for now.
  void release_unused() { store_.release_unused(); }

  // Empties the list and destroys every record it ever held.
  void clear() {
    ++edits_;
    first = last = nullptr;
    count.store(0);
    store_.destroy_all();
  }

 private:
  // Where the last walk of at() ended, valid while `edits_` is unchanged
  // (appending at the end moves no record). Guarded like the chain.
  uint64_t edits_ = 0;
  mutable Record* walked_to_ = nullptr;
  mutable int64_t walked_index_ = 0;
  mutable uint64_t walked_edits_ = 0;

  // The records, in blocks that grow with the list up to a fixed size.
  class Store {
   public:
    Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store() { destroy_all(); }

    template <typename... Args>
    Record* make(Args&&... args) {
      if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity) add_block();
      Block& b = blocks_.back();
      Record* r = std::construct_at(b.records + b.used, std::forward<Args>(args)...);
      ++b.used;
      return r;
    }

    void release_unused() {
      if (!blocks_.empty()) {
        const Block& b = blocks_.back();
        plenwick::release_unused(b.records, b.capacity * sizeof(Record), b.used * sizeof(Record));
      }
    }

    void destroy_all() {
      for (Block& b : blocks_) {
        std::destroy_n(b.records, b.used);
        free_block(b.records, b.capacity * sizeof(Record));
      }
      blocks_.clear();
    }

   private:
    static constexpr size_t first_block = 16;
    // Blocks double in size up to 4 MB. A block large enough to be mapped on
    // its own (large_blocks.h) is made that large at once: it is backed by
    // huge pages, which are filled whole.
    static constexpr size_t largest_block = std::max<size_t>((size_t{4} << 20) / sizeof(Record), 1);
    struct Block {
      Record* records;
      size_t used;
      size_t capacity;
    };

    void add_block() {
      size_t capacity = blocks_.empty() ? first_block : std::min(blocks_.back().capacity * 2, largest_block);
      if (capacity * sizeof(Record) >= large_block_bytes) capacity = largest_block;
      auto* records = static_cast<Record*>(allocate_block(capacity * sizeof(Record)));
      try {
        blocks_.push_back({records, 0, capacity});
      } catch (...) {
        free_block(records, capacity * sizeof(Record));
        throw;
      }
    }

    std::vector<Block> blocks_;
  };
  Store store_;
};

class ElementList : public RecordList<BasicElement> {
 public:
  // A walk's position, part of the list's record layout. Walks keep their own
  // local pointer instead, so readers may walk a const list; it stays null.
  BasicElement* cursor = nullptr;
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
  // The names of the task lines as loaded, in file order, duplicates
  // included: the rows and columns of the evaluation matrix. The reader sets
  // them and nothing changes them after; edits change `tasks` only.
  std::vector<std::string> task_lines;
  std::string load_path;
  std::string save_path;
  std::atomic<double> max_latest{0.0};
  std::atomic<double> min_earliest{0.0};
  std::atomic<double> tasks_done{0.0};
  std::atomic<double> task_seconds{not_timed};
  std::atomic<bool> evaluated{false};

  // Guards every walk and every edit of `tasks` and `relations`.
  std::unique_lock<std::recursive_mutex> lock() const {
    return std::unique_lock<std::recursive_mutex>(mutex_);
  }

 private:
  mutable std::recursive_mutex mutex_;
};

}  // namespace plenwick
