// Environment variables of the test process set for one scope and put back afterwards. Only for
// the main thread, before threads that read the environment start.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quenlow::ctl::testing {

class ScopedVariables {
 public:
  ScopedVariables() = default;
  ScopedVariables(const ScopedVariables&) = delete;
  ScopedVariables& operator=(const ScopedVariables&) = delete;
  ~ScopedVariables();

  void Set(const std::string& name, const std::string& value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace quenlow::ctl::testing
