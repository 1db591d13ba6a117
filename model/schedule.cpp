#include "model/schedule.h"

namespace plenwick {

BasicRelation::BasicRelation(BasicElement* first, BasicElement* second)
    : from(first),
      to(second),
      from_name(first ? first->name() : std::string()),
      to_name(second ? second->name() : std::string()) {}

BasicRelation::BasicRelation(BasicElement* first, BasicElement* second, std::string first_name,
                             std::string second_name)
    : from(first), to(second), from_name(std::move(first_name)), to_name(std::move(second_name)) {}

}  // namespace plenwick
