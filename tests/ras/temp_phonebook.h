// A phonebook file in a fresh temporary folder that goes away with the object.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace quenlow::ras {

class TempPhonebook {
 public:
  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& directory() const { return directory_.path(); }

  // Replaces the phonebook's text; throws when it cannot be written.
  void Write(std::string_view text) const {
    quenlow::testing::WriteTextFile(path_, std::string(text));
  }

 private:
  quenlow::testing::TempDir directory_;
  std::filesystem::path path_ = directory_.path() / "phonebook.pbk";
};

}  // namespace quenlow::ras
