// An environment of the test's own, for code that reads variables through
// an EnvLookup.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "base/user_folders.h"

namespace plenwick::testing {

inline EnvLookup env_of(std::map<std::string, std::string> vars) {
  auto shared = std::make_shared<const std::map<std::string, std::string>>(std::move(vars));
  return [shared](const char* name) -> const char* {
    const auto it = shared->find(name);
    return it == shared->end() ? nullptr : it->second.c_str();
  };
}

}  // namespace plenwick::testing
