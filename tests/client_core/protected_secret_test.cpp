/*
 * Checks how a secret is sealed under a per-user key file and opened again: the layout of the
 * blob, the place and permissions of the key, and the error when either is missing or damaged.
 * Each test has its own TemporaryHome, so keys are made and spoiled without touching another
 * test's. Opened folds both results of UnprotectSecret into one variant, so a comparison can
 * expect a text or an error code.
 */
#include "client/core/protected_secret.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <variant>

#include "tests/support/error_printing.h"
#include "tests/support/temporary_home.h"
#include "tests/support/text_file.h"

namespace quenlow::client {
namespace {

using ::quenlow::testing::Ok;

// What a blob opens to, or the code that kept it closed.
std::variant<std::string, ErrorCode> Opened(const std::vector<std::uint8_t>& blob) {
  const Result<SecretString> plain = UnprotectSecret(blob);
  if (plain.ok()) return std::string(plain->view());
  return plain.code();
}

namespace fs = std::filesystem;
using ::quenlow::testing::TemporaryHome;

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // Keeps the set-user-ID, set-group-ID and sticky bits beside the permissions and drops the file
  // type, so comparing with 0600 also rejects a stray special bit.
  return info.st_mode & 07777;
}

class ProtectedSecretTest : public ::testing::Test {
 protected:
  TemporaryHome home_;
};

TEST_F(ProtectedSecretTest, FirstUseCreatesAPrivateKeyAndBlobsOpenAgain) {
  const fs::path key_file = home_.data_home() / "quenlow" / "user.key";
  ASSERT_EQ(UserKeyPath(), key_file);
  ASSERT_FALSE(fs::exists(key_file));

  const std::vector<std::uint8_t> blob = Ok(ProtectSecret("s3cret"));
  EXPECT_EQ(ModeOf(key_file), 0600u);
  EXPECT_EQ(ModeOf(key_file.parent_path()), 0700u);
  EXPECT_EQ(fs::file_size(key_file), 32u);
  // Nothing but the key is left in the directory (no temporary file).
  EXPECT_EQ(std::distance(fs::directory_iterator(key_file.parent_path()), {}), 1);

  // Four magic bytes and a version, a 24-byte nonce, 16 bytes on top of the text's length, and 6
  // for "s3cret": 51 in all.
  ASSERT_EQ(blob.size(), 5u + 24u + 16u + 6u);
  EXPECT_EQ(std::string(blob.begin(), blob.begin() + 5), std::string("QLPW\x01"));
  EXPECT_EQ(Opened(blob), Opened(blob));
  EXPECT_EQ(std::get<std::string>(Opened(blob)), "s3cret");
  EXPECT_NE(Ok(ProtectSecret("s3cret")), blob);  // a fresh nonce every time
  EXPECT_EQ(std::get<std::string>(Opened(Ok(ProtectSecret("")))), "");
}

TEST_F(ProtectedSecretTest, KeyPathFollowsXdgDataHomeOrHome) {
  home_.SetDataHome("relative/dir");  // not absolute: ignored, as XDG asks
  EXPECT_EQ(UserKeyPath(), home_.path() / ".local/share/quenlow/user.key");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(UserKeyPath(), home_.path() / ".local/share/quenlow/user.key");
}

TEST_F(ProtectedSecretTest, BlobsThatCannotBeOpenedAreSaidToBeUnreadable) {
  const std::vector<std::uint8_t> good = Ok(ProtectSecret("password"));
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  };
  // Each row spoils one thing in a fresh copy of a good blob. The cut one keeps 44 bytes, one less
  // than the 45 that even an empty secret needs.
  const Case cases[] = {
      {.name = "other magic", .damage = [](auto& b) { b[0] = 'X'; }},
      {.name = "other version", .damage = [](auto& b) { b[4] = 2; }},
      {.name = "ciphertext changed", .damage = [](auto& b) { b.back() ^= 1; }},
      {.name = "nonce changed", .damage = [](auto& b) { b[5] ^= 1; }},
      {.name = "cut short", .damage = [](auto& b) { b.resize(5 + 24 + 15); }},
      {.name = "empty", .damage = [](auto& b) { b.clear(); }},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> blob = good;
    c.damage(blob);
    // The expected value stands in parentheses because the macro would otherwise split its
    // arguments at the comma between the template's types.
    EXPECT_EQ(Opened(blob),
              (std::variant<std::string, ErrorCode>(ErrorCode::kStoredPasswordUnreadable)))
        << c.name;
  }
}

TEST_F(ProtectedSecretTest, BlobOfAnotherKeyIsSaidToBeUnreadable) {
  const std::vector<std::uint8_t> blob = Ok(ProtectSecret("password"));
  // Moving the data home plays the part of a second user who has no key yet.
  home_.SetDataHome(home_.path() / "other-user");
  const Result<SecretString> without_key = UnprotectSecret(blob);
  EXPECT_EQ(without_key.code(), ErrorCode::kKeyFileMissing);
  EXPECT_EQ(without_key.error().file, UserKeyPath().string());
  EXPECT_FALSE(fs::exists(UserKeyPath()));  // and reading made none
  // Gives the second user a key, so the same blob now meets a valid but wrong key and the code
  // changes from missing to unreadable.
  Ok(ProtectSecret("theirs"));
  EXPECT_EQ(UnprotectSecret(blob).code(), ErrorCode::kStoredPasswordUnreadable);  // another key
}

TEST_F(ProtectedSecretTest, KeyReadableByOthersIsTightenedAndStillUsed) {
  const std::vector<std::uint8_t> blob = Ok(ProtectSecret("password"));
  const fs::path key_file = UserKeyPath();
  ASSERT_EQ(::chmod(key_file.c_str(), 0644), 0);
  // Nothing but this opening runs between the chmod and the check, so reading alone must have
  // tightened the mode.
  EXPECT_EQ(std::get<std::string>(Opened(blob)), "password");
  EXPECT_EQ(ModeOf(key_file), 0600u);
}

TEST_F(ProtectedSecretTest, SharedKeyDirectoryIsTightenedWhenTheKeyIsMade) {
  fs::create_directories(home_.data_home() / "quenlow");
  // Set explicitly, since the mode create_directories leaves depends on the umask.
  ASSERT_EQ(::chmod((home_.data_home() / "quenlow").c_str(), 0755), 0);
  Ok(ProtectSecret("password"));
  EXPECT_EQ(ModeOf(home_.data_home() / "quenlow"), 0700u);
}

// A process killed while making the key must leave nothing behind, so the key is written under
// no name and only its final name ever appears in the folder. (Found by the crash-safety test:
// every first use killed between making and removing a named temporary file left one behind.)
TEST_F(ProtectedSecretTest, MakingTheKeyNamesNoOtherFile) {
  const fs::path key_dir = home_.data_home() / "quenlow";
  fs::create_directories(key_dir);
  // Tries out whether the file system supports O_TMPFILE; without it, the property tested here
  // cannot be expected.
  const int probe = ::open(key_dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe < 0) GTEST_SKIP() << "this file system makes no unnamed files";
  ::close(probe);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watch has to be in place before the key is made, which is why the directory is created
  // ahead. The two events cover a name that is created and one that arrives by renaming.
  ASSERT_GE(::inotify_add_watch(watch, key_dir.c_str(), IN_CREATE | IN_MOVED_TO), 0);

  Ok(ProtectSecret("password"));

  std::vector<std::string> named;
  // Aligned because the bytes are read in place as inotify_event records.
  alignas(inotify_event) char events[4096];
  // The descriptor does not block, so once the queued events are read, read() returns -1 and ends
  // the loop.
  for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0) named.emplace_back(event->name);
      // Records vary in length: the name's padded size, len, follows the fixed part, and skipping
      // both leads to the next record.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  EXPECT_EQ(named, std::vector<std::string>{"user.key"});
}

TEST_F(ProtectedSecretTest, DamagedKeyFileIsRefusedAndKept) {
  const fs::path key_file = UserKeyPath();
  ::quenlow::testing::WriteTextFile(key_file, "short");
  // The mode is set right so that the length, 5 bytes instead of 32, is the only thing wrong with
  // the key.
  ASSERT_EQ(::chmod(key_file.c_str(), 0600), 0);
  const Result<std::vector<std::uint8_t>> sealed = ProtectSecret("password");
  ASSERT_FALSE(sealed.ok()) << "a damaged key file was used";
  EXPECT_EQ(sealed.error().code, ErrorCode::kKeyFileDamaged);
  EXPECT_EQ(sealed.error().file, key_file.string());
  // The file must survive as it was: a new key written over it could not open the blobs sealed
  // with the old one.
  EXPECT_EQ(::quenlow::testing::ReadTextFile(key_file), "short");
}

}  // namespace
}  // namespace quenlow::client
