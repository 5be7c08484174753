// The per-user key file made on first use, with the maker killed at random moments. The key is
// written to a temporary file and linked into place, so after a kill there is no key file or a
// whole one (32 bytes, 0600); every password sealed before the kill opens with the key on disk;
// and no more than one temporary file is ever left in the key's folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "client/core/protected_secret.h"
#include "common/error_text.h"
#include "tests/crash_safety/killed_writer.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace quenlow::crash_safety {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uintmax_t kKeyBytes = 32;

std::string SecretNumber(int n) { return "パスワード " + std::to_string(n); }

// Everything in the key's folder but the key itself.
int OthersBeside(const fs::path& key_file) {
  int count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(key_file.parent_path())) {
    if (entry.path() != key_file) ++count;
  }
  return count;
}

TEST(KeyFileCrashTest, KilledFirstUseLeavesNoKeyOrAWholeOne) {
  quenlow::testing::TempDir folder;
  const quenlow::testing::ScopedEnvironment data_home("XDG_DATA_HOME",
                                                      (folder.path() / "data").string());
  const fs::path key_file = client::UserKeyPath();
  ASSERT_EQ(key_file, folder.path() / "data" / "quenlow" / "user.key");

  // Kills land anywhere from before the key is made to a few seals after it.
  const auto timed = Clock::now();
  ASSERT_TRUE(client::ProtectSecret("timing").ok());
  const auto first_use =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - timed);
  const std::mt19937::result_type seed = CrashSeed();
  SCOPED_TRACE("QUENLOW_CRASH_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> delay_us(0, 3 * first_use.count() + 1000);

  const TrialBudget budget;
  const auto stop_at = Clock::now() + budget.max_time;
  int kills_before_key = 0;
  int trial = 0;
  for (; trial < budget.max_trials && Clock::now() < stop_at; ++trial) {
    fs::remove(key_file);  // every trial is a first use
    const std::vector<std::string> sealed = RunWriterAndKill(
        [](ProgressReporter& progress) {
          for (int n = 0;; ++n) {
            const Result<std::vector<std::uint8_t>> blob = client::ProtectSecret(SecretNumber(n));
            if (!blob.ok()) {
              progress.Report("error: " + DescribeError(blob.error()));
              return;
            }
            progress.Report(std::string(blob->begin(), blob->end()));
          }
        },
        std::chrono::microseconds(delay_us(random)));

    if (fs::exists(key_file)) {
      ASSERT_TRUE(fs::is_regular_file(key_file)) << "trial " << trial;
      ASSERT_EQ(fs::file_size(key_file), kKeyBytes) << "trial " << trial;
      ASSERT_EQ(fs::status(key_file).permissions(), fs::perms::owner_read | fs::perms::owner_write)
          << "trial " << trial;
    } else {
      ASSERT_TRUE(sealed.empty()) << "trial " << trial << ": a password was sealed under no key";
      ++kills_before_key;
    }
    for (std::size_t n = 0; n < sealed.size(); ++n) {
      const std::vector<std::uint8_t> blob(sealed[n].begin(), sealed[n].end());
      const Result<SecretString> opened = client::UnprotectSecret(blob);
      ASSERT_TRUE(opened.ok()) << "trial " << trial << ", password " << n << ": "
                               << sealed[n].substr(0, 200);
      ASSERT_EQ(opened->view(), SecretNumber(static_cast<int>(n))) << "trial " << trial;
    }
    ASSERT_LE(OthersBeside(key_file), 1) << "trial " << trial << ": temporary files pile up";
  }
  ::testing::Test::RecordProperty("trials", trial);
  ::testing::Test::RecordProperty("kills_before_the_key_existed", kills_before_key);
}

}  // namespace
}  // namespace quenlow::crash_safety
