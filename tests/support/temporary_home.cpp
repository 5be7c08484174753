/*
 * Points the home variables at a temporary folder.
 */
#include "tests/support/temporary_home.h"

namespace quenlow::testing {

TemporaryHome::TemporaryHome() {
  // dir_ is declared before environment_: the folder exists by now, and at the end the variables
  // are restored before it is removed.
  for (const auto& [name, value] : VariablesFor(path())) environment_.Set(name, value);
}

EnvironmentChanges TemporaryHome::VariablesFor(const std::filesystem::path& home) {
  return {{"HOME", home.string()},
          {"XDG_CONFIG_HOME", ConfigHomeIn(home).string()},
          {"XDG_DATA_HOME", DataHomeIn(home).string()}};
}

}  // namespace quenlow::testing
