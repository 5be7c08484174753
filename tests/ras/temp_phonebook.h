// A phonebook file in a fresh temporary directory that goes away with the object.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace quenlow::ras {

class TempPhonebook {
 public:
  TempPhonebook() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quenlow-ras-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed for " << pattern;
    directory_ = pattern;
    path_ = directory_ / "phonebook.pbk";
  }
  ~TempPhonebook() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  TempPhonebook(const TempPhonebook&) = delete;
  TempPhonebook& operator=(const TempPhonebook&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& directory() const { return directory_; }

  void Write(std::string_view text) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << "cannot write " << path_;
  }

 private:
  std::filesystem::path directory_;
  std::filesystem::path path_;
};

}  // namespace quenlow::ras
