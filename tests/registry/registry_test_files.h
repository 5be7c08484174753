// Files for the registry tests: a fresh folder for one test (tests/support), and what lies in it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace quenlow::registry {

using ::quenlow::testing::ReadTextFile;
using ::quenlow::testing::TempDir;
using ::quenlow::testing::WriteTextFile;

inline std::set<std::string> FileNamesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

inline mode_t ModeOf(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

}  // namespace quenlow::registry
