// Which dial backend the service chooses from quenlow.conf's `backend =` and the environment,
// and what it records for quenlow-admin once it runs.
#include "service/core/ras_backend_choice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "service/core/running_backend.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace quenlow::service {
namespace {

using Reason = RasBackendChoice::Reason;

// Where a phonebook is for a row: none, a file, or something that is no file.
enum class Phonebook { kNone, kFile, kFolder };

// One row of the choice table. The rows fill it by position, so a field added or moved changes
// what each row means. The last two fields have defaults, so a row that expects a choice stops at
// `overridden`, and a row that expects an error names its code and who asked.
struct ChoiceCase {
  const char* name;
  std::optional<std::string_view> configured;  // `backend =`; nothing: auto
  Phonebook named;                             // what $QUENLOW_PHONEBOOK names (kNone: unset)
  Phonebook default_phonebook;                 // $QUENLOW_ROOT/etc/quenlow/phonebook.pbk
  // The choice, or the error.
  std::string_view backend;
  // Compared only when a choice is expected; an error row has to put something here to reach the
  // later fields.
  Reason reason;
  // Also selects the file that an expected error must name.
  bool uses_named;  // the choice reads the named phonebook (else the default one)
  std::optional<std::string_view> overridden;
  ErrorCode error = ErrorCode::kNone;
  std::string_view asked_by = {};
};

// A folder is created at the phonebook's own path, so the path exists and yet is no regular file.
// That is how a row tells kFileNotRegular from kFileOpen, which is expected when nothing is there.
void Place(const std::filesystem::path& path, Phonebook what) {
  if (what == Phonebook::kFile) quenlow::testing::WriteTextFile(path, "[A]\n");
  if (what == Phonebook::kFolder) std::filesystem::create_directories(path);
}

TEST(RasBackendChoice, FollowsTheSettingAndTheEnvironment) {
  constexpr std::optional<std::string_view> kAuto;
  const ChoiceCase cases[] = {
      {"auto with the default phonebook", kAuto, Phonebook::kNone, Phonebook::kFile, "simulated",
       Reason::kPhonebookFound, false, std::nullopt},
      {"auto without it", kAuto, Phonebook::kNone, Phonebook::kNone, "networkmanager",
       Reason::kPhonebookMissing, false, std::nullopt},
      {"auto with a named phonebook", kAuto, Phonebook::kFile, Phonebook::kNone, "simulated",
       Reason::kPhonebookNamed, true, std::nullopt},
      {"simulated", "simulated", Phonebook::kNone, Phonebook::kFile, "simulated",
       Reason::kConfigured, false, std::nullopt},
      {"networkmanager beside a phonebook", "networkmanager", Phonebook::kNone, Phonebook::kFile,
       "networkmanager", Reason::kConfigured, false, std::nullopt},
      {"the variable overrides networkmanager", "networkmanager", Phonebook::kFile,
       Phonebook::kNone, "simulated", Reason::kPhonebookNamed, true, "networkmanager"},
      {"the variable agrees with simulated", "simulated", Phonebook::kFile, Phonebook::kNone,
       "simulated", Reason::kPhonebookNamed, true, std::nullopt},
      // A phonebook asked for but unusable stops the start rather than choosing another backend.
      {"simulated without its phonebook", "simulated", Phonebook::kNone, Phonebook::kNone, "",
       Reason::kConfigured, false, std::nullopt, ErrorCode::kFileOpen, kBackendSetting},
      {"simulated on a folder", "simulated", Phonebook::kNone, Phonebook::kFolder, "",
       Reason::kConfigured, false, std::nullopt, ErrorCode::kFileNotRegular, kBackendSetting},
      {"a named folder", "networkmanager", Phonebook::kFolder, Phonebook::kFile, "",
       Reason::kConfigured, true, std::nullopt, ErrorCode::kFileNotRegular, kPhonebookVariable},
  };
  for (const auto& c : cases) {
    // A new root for each row, so a phonebook placed for one row cannot be found by the next.
    const quenlow::testing::TempDir root;
    const auto default_path = root.path() / "etc/quenlow/phonebook.pbk";
    const auto named_path = root.path() / "named.pbk";
    Place(default_path, c.default_phonebook);
    Place(named_path, c.named);
    quenlow::testing::ScopedEnvironment environment("QUENLOW_ROOT", root.path().string());
    // Set in every row, so a QUENLOW_PHONEBOOK inherited from the shell that runs the tests cannot
    // decide the outcome.
    environment.Set("QUENLOW_PHONEBOOK",
                    c.named == Phonebook::kNone ? "" : std::optional(named_path.string()));
    const auto phonebook = c.uses_named ? named_path : default_path;

    const Result<RasBackendChoice> choice = ChooseRasBackend(c.configured);
    // A refused choice holds no value to look into, so these rows check the error and skip the
    // rest. The error has to name the file and also where the wish for it came from: the setting
    // or the variable.
    if (c.error != ErrorCode::kNone) {
      ASSERT_FALSE(choice.ok()) << c.name;
      EXPECT_EQ(choice.code(), c.error) << c.name;
      EXPECT_EQ(choice.error().file, phonebook.string()) << c.name;
      EXPECT_EQ(choice.error().subject, c.asked_by) << c.name;
      continue;
    }
    ASSERT_TRUE(choice.ok()) << c.name << ": " << static_cast<int>(choice.code());
    EXPECT_EQ(choice->name, c.backend) << c.name;
    EXPECT_EQ(choice->reason, c.reason) << c.name;
    // Holds for networkmanager rows too: the choice carries the default path even though
    // uses_phonebook is false there.
    EXPECT_EQ(choice->phonebook, phonebook) << c.name;
    EXPECT_EQ(choice->uses_phonebook, c.backend == "simulated") << c.name;
    // Filled only when the variable displaced a different setting. With "simulated" configured and
    // a phonebook named, both want the same backend, so nothing counts as overridden.
    EXPECT_EQ(choice->overridden, c.overridden) << c.name;
  }
}

// Follows one record through its life: absent, written by this process, replaced by stale or
// damaged text, then removed. The reader answers in two layers: ok() says the reading worked, and
// an empty value inside says that no backend runs. Damage therefore counts as nothing running, not
// as an error.
TEST(RunningBackend, ReadsWhatALiveProcessRecordedAndNothingStale) {
  const quenlow::testing::TempDir root;
  const quenlow::testing::ScopedEnvironment environment("QUENLOW_ROOT", root.path().string());
  // The folder exists before the first read, so only the record itself is missing there.
  std::filesystem::create_directories(root.path() / "var/lib/quenlow");
  ASSERT_TRUE(ReadRunningBackend().ok());
  EXPECT_FALSE(ReadRunningBackend().value()) << "no file: nothing runs";

  ASSERT_TRUE(RecordRunningBackend("networkmanager").ok());
  struct stat status {};
  ASSERT_EQ(::stat(RunningBackendPath().c_str(), &status), 0);
  // The mask drops the file type bits that st_mode holds beside the permissions.
  EXPECT_EQ(status.st_mode & 0777, 0640u) << "readable by the service's group";
  const auto recorded = ReadRunningBackend();
  ASSERT_TRUE(recorded.ok() && recorded.value());
  EXPECT_EQ(recorded.value()->name, "networkmanager");
  EXPECT_EQ(recorded.value()->pid, ::getpid());

  // A process that is gone (pid_max is below 2^22), a backend no provider has, damage.
  for (const char* text : {"pid=4194304\nbackend=simulated\n", "pid=1\nbackend=modem\n",
                           "pid=\nbackend=simulated\n", "backend=simulated\n"}) {
    // Each text replaces the whole record and spoils it in its own way. In the second, pid 1 is
    // alive, so only the unknown backend name can make it invalid.
    quenlow::testing::WriteTextFile(RunningBackendPath(), text);
    ASSERT_TRUE(ReadRunningBackend().ok()) << text;
    EXPECT_FALSE(ReadRunningBackend().value()) << text;
  }

  // Forgetting depends on whose pid the record holds: the one just written carries this process's
  // and goes, the one naming pid 1 stays.
  ASSERT_TRUE(RecordRunningBackend("simulated").ok());
  ForgetRunningBackend();
  EXPECT_FALSE(std::filesystem::exists(RunningBackendPath()));
  quenlow::testing::WriteTextFile(RunningBackendPath(), "pid=1\nbackend=simulated\n");
  ForgetRunningBackend();
  EXPECT_TRUE(std::filesystem::exists(RunningBackendPath())) << "another process's record stays";
}

}  // namespace
}  // namespace quenlow::service
