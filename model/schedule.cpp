#include "model/schedule.h"

#include <array>
#include <unordered_map>
#include <utility>

namespace plenwick {
namespace {

// The names given to links with an unbound end, by link. Such links are
// rare (a file naming a task it does not hold), so they pay for a lookup
// and the millions of bound links carry nothing. A link's entry is made
// when the link is built and dropped when it goes; the entries themselves
// never move, so a name handed out stays put while other links come and go.
class GivenNames {
 public:
  void keep(const BasicRelation* link, std::string first, std::string second) {
    std::lock_guard<std::mutex> hold(mutex_);
    names_.insert_or_assign(link, std::array<std::string, 2>{std::move(first), std::move(second)});
  }
  void drop(const BasicRelation* link) {
    std::lock_guard<std::mutex> hold(mutex_);
    names_.erase(link);
  }
  const std::string& name(const BasicRelation* link, int end) {
    std::lock_guard<std::mutex> hold(mutex_);
    return names_.at(link)[static_cast<size_t>(end)];
  }

 private:
  std::mutex mutex_;
  std::unordered_map<const BasicRelation*, std::array<std::string, 2>> names_;
};

// Never destroyed: links of a schedule that lives to the end of the program
// may go after any static object.
GivenNames& given_names() {
  static GivenNames* const names = new GivenNames;
  return *names;
}

}  // namespace

BasicRelation::BasicRelation(BasicElement* first, BasicElement* second) : from(first), to(second) {}

BasicRelation::BasicRelation(BasicElement* first, BasicElement* second, std::string first_name,
                             std::string second_name)
    : from(first), to(second) {
  if (first && second) return;
  given_names().keep(this, std::move(first_name), std::move(second_name));
  has_given_names_ = true;
}

BasicRelation::~BasicRelation() {
  if (has_given_names_) given_names().drop(this);
}

const std::string& BasicRelation::given_name(int end) const {
  static const std::string none;
  return has_given_names_ ? given_names().name(this, end) : none;
}

}  // namespace plenwick
