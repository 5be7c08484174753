// A home folder of the test's own: HOME, XDG_CONFIG_HOME (the settings hive) and XDG_DATA_HOME
// (the password key) point into a fresh folder until the object goes.
#pragma once

#include <filesystem>

#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace quenlow::testing {

// A fresh folder used as HOME, with XDG_CONFIG_HOME and XDG_DATA_HOME inside it, set in this
// process's environment (and so inherited by the children it starts); the earlier values come
// back and the folder is removed at the end. Main thread only, as ScopedEnvironment.
class TemporaryHome {
 public:
  TemporaryHome();

  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path config_home() const { return ConfigHomeIn(path()); }
  std::filesystem::path data_home() const { return DataHomeIn(path()); }
  // Points XDG_CONFIG_HOME or XDG_DATA_HOME elsewhere (another user's key, a place where nothing
  // can be created) until the end of the test.
  void SetConfigHome(const std::filesystem::path& dir) { environment_.Set("XDG_CONFIG_HOME", dir); }
  void SetDataHome(const std::filesystem::path& dir) { environment_.Set("XDG_DATA_HOME", dir); }

  // The XDG folders a home at `home` has (the layout every test home shares).
  static std::filesystem::path ConfigHomeIn(const std::filesystem::path& home) {
    return home / "config";
  }
  static std::filesystem::path DataHomeIn(const std::filesystem::path& home) {
    return home / "data";
  }
  // The variables that make a program take `home` as its home, for a child's environment.
  static EnvironmentChanges VariablesFor(const std::filesystem::path& home);

 private:
  TempDir dir_;
  ScopedEnvironment environment_;
};

}  // namespace quenlow::testing
