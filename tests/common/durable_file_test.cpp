/*
 * Exercises ReplaceFile and WriteFlushedTemporary on real folders. Each test works in a TempDir of
 * its own and judges the outcome from the file system: the content, the permission bits and the
 * names in the folder. Names supplies that listing, so a leftover temporary shows up as an extra
 * entry whatever it is called.
 */
#include "common/durable_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace quenlow {
namespace {

using testing::ReadTextFile;
using testing::TempDir;
using testing::WriteTextFile;

// directory_iterator gives entries in no specified order, so the names are sorted to make two
// listings comparable with ==. Only direct children are listed.
std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DurableFile, ReplaceLeavesTheNewContentWithItsModeAndNoTemporary) {
  TempDir folder;
  const auto target = folder.path() / "settings";
  WriteTextFile(target, "old\n");
  ASSERT_TRUE(ReplaceFile(target, "new\n", {.mode = 0640}).ok());
  EXPECT_EQ(ReadTextFile(target), "new\n");
  struct stat facts {};
  ASSERT_EQ(::stat(target.c_str(), &facts), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the permissions alone.
  EXPECT_EQ(facts.st_mode & 0777, 0640u);
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"settings"});
}

// Every failure leaves the target as it was and no temporary file beside it.
struct FailureCase {
  const char* name;
  // Sets up the obstacle in the fresh folder and returns the target path.
  std::function<std::filesystem::path(const std::filesystem::path& folder)> make_target;
  ErrorCode expected;
};

TEST(DurableFile, AFailedReplaceChangesNothingAndLeavesNothingBehind) {
  const FailureCase cases[] = {
      {"the folder does not exist",
       [](const std::filesystem::path& folder) { return folder / "missing" / "settings"; },
       ErrorCode::kFileCreate},
      {"a folder in the target's place",
       [](const std::filesystem::path& folder) {
         std::filesystem::create_directories(folder / "settings" / "inside");
         return folder / "settings";
       },
       ErrorCode::kFileReplace},
  };
  for (const FailureCase& c : cases) {
    TempDir folder;
    const auto target = c.make_target(folder.path());
    // Taken after make_target, so what the case itself created counts as the state before: nothing
    // in the first case, "settings" in the second.
    const std::vector<std::string> before = Names(folder.path());
    const Status replaced = ReplaceFile(target, "new\n");
    EXPECT_EQ(replaced.code(), c.expected) << c.name;
    EXPECT_EQ(Names(folder.path()), before) << c.name;
  }
}

TEST(DurableFile, TheTemporaryIsBesideTheTargetWithTheGivenSuffixAndMode) {
  TempDir folder;
  const auto target = folder.path() / "key.pem";
  const Result<std::filesystem::path> temporary =
      WriteFlushedTemporary(target, "secret", {.mode = 0600, .suffix = ".tmp-XXXXXX"});
  ASSERT_TRUE(temporary.ok());
  EXPECT_EQ(temporary->parent_path(), folder.path());
  // rfind from position 0 can match only at the start, so 0 means the name begins with this
  // prefix. The characters that take the place of the X's vary and are not compared.
  EXPECT_EQ(temporary->filename().string().rfind("key.pem.tmp-", 0), 0u) << *temporary;
  EXPECT_EQ(ReadTextFile(*temporary), "secret");
  struct stat facts {};
  ASSERT_EQ(::stat(temporary->c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace quenlow
