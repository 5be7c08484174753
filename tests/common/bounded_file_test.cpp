/*
 * Checks that ReadBoundedRegularFile reads a regular file up to the limit, reports a longer one as
 * an error, treats a missing one as a success that does not exist, and refuses whatever is not a
 * regular file.
 */
#include "common/bounded_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace quenlow {
namespace {

using testing::TempDir;
using testing::WriteTextFile;

// Puts the boundary between 16 bytes, which are read, and 17, which give kFileTooLarge.
constexpr std::size_t kLimit = 16;

struct BoundedFileCase {
  const char* name;
  std::optional<std::string> content;  // nothing: the path is made by `make` instead
  ErrorCode expected;
  bool exists;
};

TEST(BoundedFile, ReadsRegularFilesUpToTheLimitAndRefusesEverythingElse) {
  const BoundedFileCase cases[] = {
      {"empty", std::string(), ErrorCode::kNone, true},
      {"at the limit", std::string(kLimit, 'x'), ErrorCode::kNone, true},
      {"one byte over", std::string(kLimit + 1, 'x'), ErrorCode::kFileTooLarge, false},
      {"missing", std::nullopt, ErrorCode::kNone, false},
  };
  for (const BoundedFileCase& c : cases) {
    // A new folder for each case, so that no earlier file is found by the "missing" case.
    const TempDir dir;
    const auto path = dir.path() / "file";
    if (c.content) WriteTextFile(path, *c.content);
    const Result<BoundedFile> read = ReadBoundedRegularFile(path, kLimit);
    ASSERT_EQ(read.code(), c.expected) << c.name;
    // The missing file comes through here too, with exists false and the empty text that value_or
    // supplies.
    if (read.ok()) {
      EXPECT_EQ(read->exists, c.exists) << c.name;
      EXPECT_EQ(read->text, c.content.value_or("")) << c.name;
    } else {
      EXPECT_EQ(read.error().file, path.string()) << c.name << ": names the file";
    }
  }
}

TEST(BoundedFile, AFifoOrAFolderInTheFilesPlaceIsRefusedWithoutBlocking) {
  const TempDir dir;
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // no writer: a blocking open would wait for ever
  EXPECT_EQ(ReadBoundedRegularFile(fifo, kLimit).code(), ErrorCode::kFileNotRegular);
  EXPECT_EQ(ReadBoundedRegularFile(dir.path(), kLimit).code(), ErrorCode::kFileNotRegular);
  // This device never reaches an end of file, so its kind must be refused before reading.
  EXPECT_EQ(ReadBoundedRegularFile("/dev/zero", kLimit).code(), ErrorCode::kFileNotRegular);
}

}  // namespace
}  // namespace quenlow
