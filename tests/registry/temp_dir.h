// Files for the registry tests: a fresh folder for one test, and reading what lies in it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tests/support/temp_dir.h"

namespace quenlow::registry {

using TempDir = ::quenlow::testing::TempDir;

// A file that cannot be opened gives an empty string, the same result as an empty file.
inline std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the bytes can be read back
  // as soon as the function returns.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A set, because directory order is unspecified. Throws if the folder does not exist.
inline std::set<std::string> FileNamesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

inline mode_t ModeOf(const std::filesystem::path& file) {
  struct stat info {};
  // stat follows links, so a link reports its target's mode; 0 stands for failure.
  if (::stat(file.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

}  // namespace quenlow::registry
