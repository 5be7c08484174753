// A fresh folder for one test.
#pragma once

#include <filesystem>

namespace quenlow::testing {

// A fresh folder under the system's temporary folder ($TMPDIR or /tmp), or under `parent`,
// removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  // Under `parent`: /tmp for a short path where a socket's name must fit in 108 bytes.
  explicit TempDir(const std::filesystem::path& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quenlow::testing
