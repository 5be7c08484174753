/*
 * Logs a variable's earlier state before each change and replays that log when the object is
 * destroyed.
 */
#include "tests/support/scoped_environment.h"

#include <cstdlib>

namespace quenlow::testing {

ScopedEnvironment::~ScopedEnvironment() {
  // Newest first, so a variable set twice ends at its first saved value: 1 changed to 2 and then 3
  // goes back to 2, then 1.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

void ScopedEnvironment::Set(const std::string& name, const std::optional<std::string>& value) {
  const char* old = std::getenv(name.c_str());
  // Copied before the change below, since setenv may invalidate the text getenv returned.
  saved_.emplace_back(name, OptionalValue(old));
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace quenlow::testing
