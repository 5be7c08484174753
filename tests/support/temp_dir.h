// A fresh folder for one test.
#pragma once

#include <filesystem>

namespace quenlow::testing {

// A fresh folder under the system's temporary folder ($TMPDIR or /tmp), removed with everything
// in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quenlow::testing
