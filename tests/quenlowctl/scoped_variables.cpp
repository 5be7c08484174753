/*
 * Overrides environment variables one at a time, saving each earlier value first, so that
 * destruction can put them back.
 */
#include "tests/quenlowctl/scoped_variables.h"

#include <cstdlib>

namespace quenlow::ctl::testing {

ScopedVariables::~ScopedVariables() {
  // Newest first, so a name set twice ends with its oldest saved value.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
}

void ScopedVariables::Set(const std::string& name, const std::string& value) {
  const char* old = std::getenv(name.c_str());
  saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
  setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace quenlow::ctl::testing
