// Registry writers killed at random moments. Each change replaces the hive through a temporary
// file, so whatever the moment, the hive must hold, byte for byte, the content before the change
// that was cut short or the content after it; it keeps its mode, it reads back, and no more than
// the one temporary file of the cut change is left (the next writer clears it).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/crash_safety/killed_writer.h"
#include "tests/support/error_printing.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace quenlow::crash_safety {
namespace {

namespace fs = std::filesystem;
using ::quenlow::Status;
using ::quenlow::testing::ReadTextFile;
using registry::RegistryKey;
using registry::Root;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kKey = "Software\\CrashSafety";
// The mode a new hive gets, kept by every rewrite: the user's is private, the machine hive is
// readable by its folder's group (the service's).
constexpr mode_t HiveMode(Root root) { return root == Root::kCurrentUser ? 0600 : 0640; }

mode_t ModeOf(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Temporary files the hive writer makes beside the hive ("user.reg.tmp-XXXXXX").
int TemporariesBeside(const fs::path& hive) {
  const std::string prefix = hive.filename().string() + ".tmp-";
  int count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(hive.parent_path())) {
    if (entry.path().filename().string().starts_with(prefix)) ++count;
  }
  return count;
}

std::string RoundKey(std::uint64_t step) {
  return std::string(kKey) + "\\Round " + std::to_string(step);
}

// Step `step` of an endless sequence of changes, each exactly one replacement of the file: value
// writes of every type (large enough that writing the file takes a while), and a key made and
// deleted again.
Status ApplyStep(const fs::path& hive, Root root, std::uint64_t step) {
  if (step % 5 == 3) {
    RegistryKey round;
    return RegistryKey::OpenFile(hive, root, RoundKey(step), /*create=*/true, round);
  }
  if (step % 5 == 4) return registry::DeleteKeyInFile(hive, root, RoundKey(step - 1));
  RegistryKey key;
  if (Status opened = RegistryKey::OpenFile(hive, root, kKey, false, key); !opened.ok()) {
    return opened;
  }
  if (step % 5 == 0) return key.WriteDword("Generation", static_cast<std::uint32_t>(step));
  if (step % 5 == 1) {
    std::string text = "世代 " + std::to_string(step) + " ";
    while (text.size() < 3000) text += "設定の値 \"" + std::to_string(step) + "\" \\ ";
    return key.WriteString("Text", text);
  }
  std::vector<std::uint8_t> blob(4096);
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>(step * 31 + i);
  return key.WriteBinary("Blob", blob);
}

// The same steps applied, uninterrupted, to a hive of its own: the bytes the real hive must
// hold after each step.
class ReferenceHive {
 public:
  ReferenceHive(fs::path file, Root root) : file_(std::move(file)), root_(root) {
    bytes_after_[0] = ReadTextFile(file_);
  }

  const std::string& BytesAfter(std::uint64_t step) {
    while (applied_ < step) {
      ++applied_;
      const Status status = ApplyStep(file_, root_, applied_);
      EXPECT_TRUE(status.ok()) << ::quenlow::testing::Describe(status);
      bytes_after_[applied_] = ReadTextFile(file_);
    }
    return bytes_after_.at(step);
  }
  // Steps before `step` are not asked for again.
  void Forget(std::uint64_t step) {
    bytes_after_.erase(bytes_after_.begin(), bytes_after_.lower_bound(step));
  }

 private:
  fs::path file_;
  Root root_;
  std::uint64_t applied_ = 0;
  std::map<std::uint64_t, std::string> bytes_after_;
};

struct HiveCase {
  const char* label;
  Root root;
  const char* file_name;
};
void PrintTo(const HiveCase& row, std::ostream* out) { *out << row.label; }

class HiveCrashTest : public ::testing::TestWithParam<HiveCase> {};

TEST_P(HiveCrashTest, KilledWriterLeavesTheOldOrTheNewHive) {
  const HiveCase& row = GetParam();
  quenlow::testing::TempDir folder;
  const fs::path hive = folder.path() / "quenlow" / row.file_name;
  const fs::path reference_file = folder.path() / "reference" / row.file_name;
  for (const fs::path& file : {hive, reference_file}) {
    RegistryKey key;
    ASSERT_TRUE(RegistryKey::OpenFile(file, row.root, kKey, /*create=*/true, key).ok());
  }
  ReferenceHive reference(reference_file, row.root);
  ASSERT_EQ(ReadTextFile(hive), reference.BytesAfter(0));

  // Kills land anywhere from before the first change to a few changes in.
  const auto timed = Clock::now();
  reference.BytesAfter(5);
  const auto step_time =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - timed) / 5;
  const std::mt19937::result_type seed = CrashSeed();
  SCOPED_TRACE("QUENLOW_CRASH_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> delay_us(0, 4 * step_time.count() + 1000);

  const TrialBudget budget;
  const auto stop_at = Clock::now() + budget.max_time;
  std::uint64_t done = 0;  // the hive holds the content after this step
  int cut_mid_change = 0;
  int trial = 0;
  for (; trial < budget.max_trials && Clock::now() < stop_at; ++trial) {
    const std::uint64_t first = done + 1;
    const std::vector<std::string> reported = RunWriterAndKill(
        [&](ProgressReporter& progress) {
          for (std::uint64_t step = first;; ++step) {
            const Status status = ApplyStep(hive, row.root, step);
            progress.Report(status.ok() ? std::to_string(step)
                                        : "error: " + ::quenlow::testing::Describe(status));
            if (!status.ok()) return;
          }
        },
        std::chrono::microseconds(delay_us(random)));
    const std::uint64_t finished =
        reported.empty() ? done : std::strtoull(reported.back().c_str(), nullptr, 10);
    ASSERT_TRUE(reported.empty() || finished == done + reported.size()) << reported.back();

    const std::string bytes = ReadTextFile(hive);
    if (bytes == reference.BytesAfter(finished + 1)) {
      done = finished + 1;  // killed after the replace, before it could report
    } else {
      ASSERT_EQ(bytes, reference.BytesAfter(finished))
          << "trial " << trial << ": the hive is neither the content after step " << finished
          << " nor after step " << finished + 1;
      done = finished;
    }
    reference.Forget(done);
    const int temporaries = TemporariesBeside(hive);
    ASSERT_LE(temporaries, 1) << "trial " << trial;
    if (temporaries == 1) ++cut_mid_change;
    ASSERT_EQ(ModeOf(hive), HiveMode(row.root)) << "trial " << trial;
    RegistryKey key;
    ASSERT_TRUE(RegistryKey::OpenFile(hive, row.root, kKey, false, key).ok()) << "trial " << trial;
  }
  ::testing::Test::RecordProperty("trials", trial);
  ::testing::Test::RecordProperty("changes_survived", std::to_string(done));
  ::testing::Test::RecordProperty("kills_mid_change", cut_mid_change);

  // The next writer clears what the last killed one left.
  ASSERT_TRUE(ApplyStep(hive, row.root, done + 1).ok());
  EXPECT_EQ(ReadTextFile(hive), reference.BytesAfter(done + 1));
  EXPECT_EQ(TemporariesBeside(hive), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Hives, HiveCrashTest,
    ::testing::Values(
        HiveCase{.label = "UserHive", .root = Root::kCurrentUser, .file_name = "user.reg"},
        HiveCase{.label = "MachineHive", .root = Root::kLocalMachine, .file_name = "machine.reg"}),
    [](const ::testing::TestParamInfo<HiveCase>& test) { return test.param.label; });

}  // namespace
}  // namespace quenlow::crash_safety
