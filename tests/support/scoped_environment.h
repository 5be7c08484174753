// Environment variables set for one test and put back when it ends.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quenlow::testing {

// Sets or removes environment variables and restores their earlier values (or absence) when it
// goes, latest first. Main thread only, while no other thread of the test reads the environment.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const std::string& name, const std::optional<std::string>& value) {
    Set(name, value);
  }
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  // Sets `name` to `value`; std::nullopt removes it.
  void Set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A C string that may be null as the value for ScopedEnvironment (null: the variable is unset).
inline std::optional<std::string> OptionalValue(const char* value) {
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace quenlow::testing
