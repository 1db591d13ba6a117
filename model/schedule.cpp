#include "model/schedule.h"

namespace plenwick {

BasicRelation::BasicRelation(BasicElement* first, BasicElement* second) : from(first), to(second) {}

BasicRelation::BasicRelation(BasicElement* first, BasicElement* second, std::string first_name,
                             std::string second_name)
    : from(first), to(second) {
  if (!first || !second)
    given_names_ = std::make_unique<std::array<std::string, 2>>(
        std::array<std::string, 2>{std::move(first_name), std::move(second_name)});
}

const std::string& BasicRelation::given_name(int end) const {
  static const std::string none;
  return given_names_ ? (*given_names_)[static_cast<size_t>(end)] : none;
}

}  // namespace plenwick
