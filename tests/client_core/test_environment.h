// Per-test surroundings: environment variables set for the test and put back afterwards, and a
// temporary home directory with its own XDG folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace quenlow::client::testing {

using ::quenlow::testing::ScopedEnvironment;

// A fresh directory used as HOME, with XDG_CONFIG_HOME (the registry hive) and XDG_DATA_HOME (the
// password key) inside it; all of it is removed at the end.
class TemporaryHome {
 public:
  TemporaryHome();

  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path config_home() const { return path() / "config"; }
  std::filesystem::path data_home() const { return path() / "data"; }
  // Points XDG_DATA_HOME elsewhere (another user's key, say) until the end of the test.
  void SetDataHome(const std::filesystem::path& dir) { environment_.Set("XDG_DATA_HOME", dir); }

 private:
  quenlow::testing::TempDir dir_;
  ScopedEnvironment environment_;
};

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace quenlow::client::testing
