// The shared temporary folder, temporary home and whole-file helpers: each test's files and
// environment must be its own and gone afterwards, whatever was there before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temporary_home.h"
#include "tests/support/text_file.h"

namespace quenlow::testing {
namespace {

// getenv gives a null pointer for an unset variable; the tests below expect that as nullopt, which
// differs from an optional holding an empty string.
std::optional<std::string> Variable(const char* name) { return OptionalValue(std::getenv(name)); }

TEST(TempDirTest, IsFreshAndGoesWithEverythingInIt) {
  std::filesystem::path kept;
  {
    const TempDir first;
    // Both folders are alive at the same time, so equal names would have to collide here.
    const TempDir second;
    EXPECT_NE(first.path(), second.path());
    EXPECT_TRUE(std::filesystem::is_empty(first.path()));
    // The file lies two folders down, so the clean-up has to be recursive: removing a single
    // directory fails while it still has entries.
    WriteTextFile(first.path() / "deep" / "er" / "file", "bytes");
    // The path is copied out because first is gone after the closing brace, and the check must run
    // after that.
    kept = first.path();
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TempDirTest, LiesUnderTheParentItIsGiven) {
  const TempDir parent;
  const TempDir child(parent.path());
  EXPECT_EQ(child.path().parent_path(), parent.path());
  // A missing parent is an error and is not created, unlike the folders WriteTextFile makes.
  EXPECT_THROW(TempDir(parent.path() / "missing"), std::system_error);
}

TEST(TextFileTest, WritesAndReadsEveryByteAndMakesTheFolders) {
  const TempDir dir;
  const std::string bytes("CP932 \x96\x7B\x8E\xD0\0NUL\r\n", 15);
  const auto file = dir.path() / "a" / "b" / "file";
  // The longer text goes first: if the second write did not truncate the file, its tail would
  // still be there.
  WriteTextFile(file, "a longer text that must not survive the next write");
  WriteTextFile(file, bytes);
  EXPECT_EQ(ReadTextFile(file), bytes);
}

TEST(TextFileTest, AMissingFileReadsAsEmptyAndAnUnwritableOneThrows) {
  const TempDir dir;
  EXPECT_EQ(ReadTextFile(dir.path() / "missing"), "");
  WriteTextFile(dir.path() / "plain", "a file, not a folder");
  // A regular file stands where a folder is needed, so the folders cannot be made. The next check
  // fails differently: the target itself is a folder.
  EXPECT_THROW(WriteTextFile(dir.path() / "plain" / "inside", "x"), std::exception);
  EXPECT_THROW(WriteTextFile(dir.path(), "a folder, not a file"), std::exception);
}

TEST(TemporaryHomeTest, PointsTheHomeVariablesInsideAndPutsBackWhatWasThere) {
  // Sets a known start with two variables set and one unset, so that both kinds of restoring are
  // checked. It is declared outside the inner block to outlive the home.
  ScopedEnvironment before;
  before.Set("HOME", "/home/before");
  before.Set("XDG_CONFIG_HOME", std::nullopt);
  before.Set("XDG_DATA_HOME", "/data/before");
  std::filesystem::path home_path;
  {
    TemporaryHome home;
    home_path = home.path();
    EXPECT_TRUE(std::filesystem::is_directory(home.path()));
    EXPECT_EQ(Variable("HOME"), home.path().string());
    EXPECT_EQ(Variable("XDG_CONFIG_HOME"), home.config_home().string());
    EXPECT_EQ(Variable("XDG_DATA_HOME"), home.data_home().string());
    // Changing the variable midway must not change what is restored: the end value is
    // /data/before, not the home's own first value.
    home.SetDataHome("/elsewhere");
    EXPECT_EQ(Variable("XDG_DATA_HOME"), "/elsewhere");
  }
  EXPECT_EQ(Variable("HOME"), "/home/before");
  EXPECT_EQ(Variable("XDG_CONFIG_HOME"), std::nullopt);
  EXPECT_EQ(Variable("XDG_DATA_HOME"), "/data/before");
  EXPECT_FALSE(std::filesystem::exists(home_path));
}

}  // namespace
}  // namespace quenlow::testing
