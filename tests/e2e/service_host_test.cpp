// QuenlowS as a process: its event records, the start gate, stopping, installing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "common/codepage.h"
#include "platform/pipe/message_pipe.h"
#include "platform/registry/registry.h"
#include "tests/support/child_process.h"
#include "tests/support/raw_client.h"
#include "tests/support/service_process.h"

namespace quenlow {
namespace {

using namespace std::chrono_literals;
using quenlow::testing::ReadTextFile;
using quenlow::testing::ServiceProcess;

// The one record a plain start leaves in the event log. It is compared as a whole line, so a
// changed type, category, id or text fails the tests that use it.
constexpr char kReadyRecord[] = "type=information category=1 id=0x00020001 text=0";

TEST(ServiceHost, WritesTheReadyRecordAndStopsAtOnceOnSigterm) {
  ServiceProcess service("[A]\n");
  service.Start();
  // The whole list is compared, so a second record at start fails the test just as a missing one
  // does.
  EXPECT_EQ(service.EventRecords(), std::vector<std::string>{kReadyRecord});
  // Taken right before Stop(), so the 5 s bound covers the stop alone and not the start.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(service.Stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

// A port already taken: see service_systemd_test.cpp (the start fails, no READY=1).

struct BuildGateCase {
  // Handed to the service as the text of QUENLOW_OS_BUILD, so a case can hold digits that fit no
  // signed 32-bit integer.
  const char* build;
  bool starts;
};

// The cases pin both sides of the limit: 2072 starts and 2073 is refused. 4294967295 is the
// largest unsigned 32-bit number; read as a signed one it would be -1, fall below the limit and
// wrongly start.
TEST(ServiceHost, StartGateOnTheOperatingSystemBuild) {
  const BuildGateCase cases[] = {{.build = "2072", .starts = true},
                                 {.build = "2073", .starts = false},
                                 {.build = "4294967295", .starts = false}};
  for (const auto& c : cases) {
    ServiceProcess service("[A]\n");
    service.SetEnv("QUENLOW_OS_BUILD", c.build);
    if (c.starts) {
      service.Start();
      EXPECT_EQ(service.Stop(), 0);
      continue;
    }
    // A refused process ends by itself, so it is run to its end and not started and stopped. Its
    // exit status is 0 like that of a good stop, which leaves the event record to tell the two
    // apart: one error record and no ready record.
    std::string output;
    EXPECT_EQ(service.RunToEnd({}, &output), 0) << "a refused start is no error exit";
    EXPECT_EQ(service.EventRecords(),
              std::vector<std::string>{"type=error category=5 id=0xc0020005 text=0"});
  }
}

// One command line that must end in an installation, whichever prefix (/ or -) and letter case it
// uses.
struct SwitchCase {
  std::vector<std::string> arguments;
};

TEST(ServiceHost, InstallAndUninstallWriteAndRemoveTheUnitAndTheEventSource) {
  const SwitchCase cases[] = {
      {.arguments = {"/install"}},
      {.arguments = {"-INSTALL"}},
      {.arguments = {"/Uninstall", "-install"}},  // INSTALL is looked for first
  };
  for (const auto& c : cases) {
    ServiceProcess service("[A]\n");
    const auto unit = service.root() / "etc/systemd/system/quenlow.service";
    const auto hive = service.root() / "var/lib/quenlow/machine.reg";

    std::string output;
    // An ASSERT, because the checks below read the unit and the registry file that this run has to
    // write.
    ASSERT_EQ(service.RunToEnd(c.arguments, &output), 0) << output;
    const std::string text = ReadTextFile(unit);
    EXPECT_NE(text.find("Description=Quenlow\n"), std::string::npos) << text;
    // The quotes keep a program path with spaces in one piece, and the line break right after them
    // pins that the unit passes no arguments.
    EXPECT_NE(text.find("ExecStart=\"" + std::string(QUENLOWS_PATH) + "\"\n"), std::string::npos)
        << text;
    const std::string hive_text = ReadTextFile(hive);
    // The closing bracket belongs to the search: without it, a subkey or a longer name beginning
    // with QUENLOW would match too. In the file each doubled backslash is a single one.
    EXPECT_NE(hive_text.find("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\"
                             "Application\\QUENLOW]"),
              std::string::npos)
        << hive_text;
    // 7 is 1 + 2 + 4, the event log's bits for error, warning and information. The tests in this
    // file meet records of the types error and information.
    EXPECT_NE(hive_text.find("\"TypesSupported\"=dword:00000007"), std::string::npos);
    // hex(2) is how registry text writes an expandable string. Its bytes are left unchecked here.
    EXPECT_NE(hive_text.find("\"EventMessageFile\"=hex(2):"), std::string::npos);

    // The second installation must fail without undoing the first: the uninstall below still has
    // to find something to remove and return 0.
    EXPECT_NE(service.RunToEnd({"/install"}, &output), 0) << "already installed";
    EXPECT_NE(output.find("既に登録されています"), std::string::npos) << output;
    EXPECT_NE(output.find("/UNINSTALL"), std::string::npos) << "says what to do: " << output;

    ASSERT_EQ(service.RunToEnd({"-uninstall"}, &output), 0) << output;
    EXPECT_FALSE(std::filesystem::exists(unit));
    // Looks for the key's heading and not for the file, since the registry file may stay behind
    // with other content.
    EXPECT_EQ(ReadTextFile(hive).find("Application\\QUENLOW]"), std::string::npos);
    EXPECT_NE(service.RunToEnd({"/UNINSTALL"}, &output), 0) << "nothing left to uninstall";
    EXPECT_NE(output.find("登録されていません"), std::string::npos) << output;
  }
}

TEST(ServiceHost, InstallThatCannotMakeTheUnitFolderSaysWhichAndWhatToDo) {
  ServiceProcess service("[A]\n");
  // A regular file in the place of "etc" stops the folder's creation even for root, whom missing
  // permissions would not stop.
  quenlow::testing::WriteTextFile(service.root() / "etc", "a file where a folder belongs\n");
  std::string output;
  EXPECT_EQ(service.RunToEnd({"/install"}, &output), 1);
  // The message has to name the full folder that was wanted, not just "etc", where the creation
  // gets stuck.
  EXPECT_NE(output.find("フォルダー " + (service.root() / "etc/systemd/system").string()),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("権限とディスクの空きを確認して"), std::string::npos) << output;
}

TEST(ServiceHost, UninstallSucceedsWhenTheEventSourceKeyIsAlreadyGone) {
  ServiceProcess service("[A]\n");
  ASSERT_EQ(service.RunToEnd({"/install"}), 0);
  // Takes the event source away but leaves the unit file, so there is still something to
  // uninstall. That sets this case apart from a second uninstall, which fails because both are
  // gone.
  std::filesystem::remove(service.root() / "var/lib/quenlow/machine.reg");
  EXPECT_EQ(service.RunToEnd({"/uninstall"}), 0);
}

}  // namespace
}  // namespace quenlow

namespace quenlow {
namespace {

TEST(ServiceHost, WithoutAPhonebookItDrivesNetworkManagerAndSurvivesItsAbsence) {
  ServiceProcess service("");
  service.SetEnv("QUENLOW_PHONEBOOK", "");  // empty: not set
  // No socket is ever made at this path, so connecting fails at once and the test cannot reach the
  // bus of the machine it runs on.
  service.SetEnv("DBUS_SYSTEM_BUS_ADDRESS",
                 "unix:path=" + (service.root() / "no-bus.sock").string());
  service.Start();
  EXPECT_NE(service.StandardError().find("バックエンド networkmanager"), std::string::npos)
      << service.StandardError();

  // Set in the test's own process, where CallNamedPipe runs. The service is already up and keeps
  // the environment it was started with.
  setenv("QUENLOW_PORT", std::to_string(service.port()).c_str(), 1);
  std::string reply;
  // The call itself must succeed with 0: a failing backend is reported inside the reply, not as a
  // pipe error. The NUL is added by hand because a string built from a literal stops before it.
  ASSERT_EQ(pipe::CallNamedPipe(service.PipeName(), std::string("QueryEntry") + '\0', 12850,
                                pipe::WaitRule::Forever(), reply),
            0);
  // rfind with position 0 tests only the beginning, so the error number that follows is left open.
  EXPECT_EQ(reply.rfind("Error:RasEnumEntry\r\n", 0), 0u) << reply;
  EXPECT_TRUE(service.Running());
  // Later tests in the same process must not inherit the port of a service that is gone.
  unsetenv("QUENLOW_PORT");
}

}  // namespace
}  // namespace quenlow

namespace quenlow {
namespace {

// One way of choosing the backend and what the service must say about it. The three inputs are
// independent, so a case can set them against each other.
struct BackendCase {
  const char* name;
  const char* config;             // quenlow.conf
  bool name_the_phonebook;        // QUENLOW_PHONEBOOK names ServiceProcess's phonebook
  bool default_phonebook_exists;  // $QUENLOW_ROOT/etc/quenlow/phonebook.pbk
  // Expected twice: in the line on standard error and in the running-backend record.
  const char* backend;
  const char* why;  // {named}: the phonebook's path, {default}: the default one's
};

// One start of the real service per backend name and per way of choosing it. NetworkManager is
// out of reach here (no bus): the service starts, says its backend and answers each request with
// its error (tests/networkmanager starts it against the stand-in).
TEST(ServiceHost, SaysWhichBackendAndPortItUses) {
  // Together the cases fix the order of precedence: a named phonebook beats quenlow.conf, a
  // backend set there beats the automatic choice, and the automatic choice goes by whether the
  // default phonebook exists.
  const BackendCase cases[] = {
      {"phonebook named", "", true, true, "simulated", "QUENLOW_PHONEBOOK が指す電話帳 {named}"},
      {"default phonebook", "", false, true, "simulated", "電話帳 {default} があるため自動で選択"},
      {"no phonebook", "", false, false, "networkmanager", "電話帳 {default} がないため自動で選択"},
      {"auto spelt out", "backend = auto\n", false, false, "networkmanager",
       "電話帳 {default} がないため自動で選択"},
      {"simulated configured", "backend = simulated\n", false, true, "simulated",
       "quenlow.conf の backend = simulated、電話帳 {default}"},
      {"networkmanager configured beside a phonebook", "backend = networkmanager\n", false, true,
       "networkmanager", "quenlow.conf の backend = networkmanager"},
      {"the variable overrides the setting", "backend = networkmanager\n", true, false, "simulated",
       "QUENLOW_PHONEBOOK が指す電話帳 {named}、quenlow.conf の backend = networkmanager より"
       "優先"},
  };
  for (const auto& c : cases) {
    ServiceProcess service("[A]\n");
    const auto default_phonebook = service.root() / "etc/quenlow/phonebook.pbk";
    if (c.default_phonebook_exists) quenlow::testing::WriteTextFile(default_phonebook, "[B]\n");
    quenlow::testing::WriteTextFile(service.root() / "etc/quenlow/quenlow.conf", c.config);
    // ServiceProcess names its own phonebook unless told otherwise; an empty value counts as not
    // set.
    if (!c.name_the_phonebook) service.SetEnv("QUENLOW_PHONEBOOK", "");
    service.SetEnv("DBUS_SYSTEM_BUS_ADDRESS",
                   "unix:path=" + (service.root() / "no-bus.sock").string());
    service.Start();
    std::string why = c.why;
    // Puts the real paths into the expected text, as they differ from run to run. "電話帳 {default}
    // がないため…" becomes "電話帳 ROOT/etc/quenlow/phonebook.pbk がないため…", with ROOT the case's own root.
    // A mark that is absent is skipped, and one replacement per mark is enough, as no case repeats
    // one.
    for (const auto& [mark, path] : {std::pair{std::string("{named}"), service.phonebook_path()},
                                     std::pair{std::string("{default}"), default_phonebook}}) {
      if (const auto at = why.find(mark); at != std::string::npos) {
        why.replace(at, mark.size(), path.string());
      }
    }
    // Equality and not a search: this line must be all that the service has written, so a stray
    // warning fails the case.
    EXPECT_EQ(service.StandardError(), "QuenlowS: バックエンド " + std::string(c.backend) + "（" +
                                           why + "）で動作します（ポート " +
                                           std::to_string(service.port()) + "）。\n")
        << c.name;
    // What quenlow-admin reads as the running backend, gone when the service stops.
    const auto record = service.root() / "var/lib/quenlow/running-backend";
    // Has to be read before Stop(), which removes the record. The pid ties it to this very
    // process.
    EXPECT_EQ(quenlow::testing::ReadTextFile(record),
              "pid=" + std::to_string(service.pid()) + "\nbackend=" + c.backend + "\n")
        << c.name;
    EXPECT_EQ(service.Stop(), 0) << c.name;
    EXPECT_FALSE(std::filesystem::exists(record)) << c.name;
  }
}

struct RefusalCase {
  const char* name;
  const char* phonebook;  // under the root; QUENLOW_PHONEBOOK names it unless empty
  const char* config;     // quenlow.conf
  const char* says;       // the start of the line, then the phonebook's path and this
  const char* then;
};

TEST(ServiceHost, RefusesToStartWhenTheNamedPhonebookIsNoReadableFile) {
  const RefusalCase cases[] = {
      {"missing", "no-such.pbk", "", "QuenlowS: QUENLOW_PHONEBOOK が指す",
       " が見つからないため、開始しませんでした。"},
      {"a folder", "etc", "", "QuenlowS: QUENLOW_PHONEBOOK が指す",
       " は通常のファイルではないため、開始しませんでした。"},
      {"a FIFO", "fifo.pbk", "", "QuenlowS: QUENLOW_PHONEBOOK が指す",
       " は通常のファイルではないため、開始しませんでした。"},
      {"the variable wins over the setting", "no-such.pbk", "backend = networkmanager\n",
       "QuenlowS: QUENLOW_PHONEBOOK が指す", " が見つからないため、開始しませんでした。"},
      // Asked for by name, the simulated modem pool does not start empty.
      {"simulated configured without a phonebook", "", "backend = simulated\n",
       "QuenlowS: quenlow.conf の backend = simulated が使う",
       " が見つからないため、開始しませんでした。"},
  };
  for (const auto& c : cases) {
    // The process is run directly and not through ServiceProcess, since it must end by itself and
    // several cases need a phonebook path that is no usable file.
    const quenlow::testing::TempDir root;
    std::filesystem::create_directories(root.path() / "etc/quenlow");
    quenlow::testing::WriteTextFile(root.path() / "etc/quenlow/quenlow.conf", c.config);
    // Made in every case, though only "a FIFO" names it; the others are not affected by it.
    ASSERT_EQ(mkfifo((root.path() / "fifo.pbk").c_str(), 0600), 0);
    // With an empty name the variable is passed empty, and the path expected in the message is the
    // default one, which no case creates.
    const bool named = *c.phonebook != '\0';
    const auto phonebook =
        named ? root.path() / c.phonebook : root.path() / "etc/quenlow/phonebook.pbk";
    const auto event_log = root.path() / "events.log";
    // A service that started anyway would be killed after the limit, without an exit status.
    const quenlow::testing::ProgramRun run = quenlow::testing::RunProgram(
        {QUENLOWS_PATH},
        {{"QUENLOW_PHONEBOOK", named ? phonebook.string() : ""},
         {"QUENLOW_ROOT", root.path().string()},
         {"QUENLOW_EVENT_LOG", event_log.string()},
         {"QUENLOW_PORT", std::to_string(quenlow::testing::FreeLoopbackPort())},
         {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (root.path() / "no-bus.sock").string()},
         {"NOTIFY_SOCKET", std::nullopt}},
        20s);
    // 78 is EX_CONFIG in sysexits.h, a configuration error.
    EXPECT_EQ(run.exit_status, 78) << c.name << ": a restart would not mend it";
    EXPECT_EQ(run.err.rfind(c.says, 0), 0U) << c.name << run.err;
    EXPECT_NE(run.err.find(phonebook.string() + c.then), std::string::npos) << c.name << run.err;
    // One line break means one line: the refusal is said once and nothing is added to it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << run.err;
    EXPECT_EQ(run.err.find("で動作します"), std::string::npos) << c.name;
    EXPECT_FALSE(std::filesystem::exists(event_log)) << c.name << ": the channel never opened";
  }
}

TEST(ServiceHost, PhonebookProblemsAreOneJapaneseLineEachThatNeverQuotesTheFile) {
  ServiceProcess service("[本社]\nPassword=hunter2\nStepMs=hunter2\n");
  service.Start();
  setenv("QUENLOW_PORT", std::to_string(service.port()).c_str(), 1);
  // Asked twice so that the bad line is met again: the reply must be the same, while standard
  // error must not repeat the problem.
  for (int i = 0; i < 2; ++i) {
    std::string reply;
    ASSERT_EQ(pipe::CallNamedPipe(service.PipeName(), std::string("QueryEntry") + '\0', 12850,
                                  pipe::WaitRule::Forever(), reply),
              0);
    EXPECT_EQ(reply.substr(0, reply.find('\0')), "Error:RasEnumEntry\r\n622\r\n");
  }
  unsetenv("QUENLOW_PORT");
  // Stopped first, so that standard error is complete when its lines are counted.
  EXPECT_EQ(service.Stop(), 0);
  const std::string err = service.StandardError();
  const std::string problem = "QuenlowS: 電話帳 " + service.phonebook_path().string() +
                              " の 3 行目の StepMs の値が数値ではありません。";
  // The backend line and the problem, once however often it is met.
  ASSERT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  EXPECT_NE(err.find(problem), std::string::npos) << err;
  // The first and the last match are at the same place, so the text occurs exactly once.
  EXPECT_EQ(err.find(problem), err.rfind(problem)) << err;
  EXPECT_EQ(err.find("hunter2"), std::string::npos) << "a password could leak: " << err;
}

}  // namespace
}  // namespace quenlow

namespace quenlow {
namespace {

using namespace std::chrono_literals;
using quenlow::testing::ServiceProcess;

// SIGHUP is how log rotation and configuration changes reach a daemon: it must never end the
// service, least of all in the middle of a dial.
TEST(ServiceHost, SighupReopensTheEventLogWhileADialRunsOn) {
  // The steps of 150 ms keep the dial going while the log is renamed and the signal is sent.
  ServiceProcess service("[Slow]\nStepMs=150\n");
  service.Start();
  quenlow::testing::RawClient client(service.port());
  ASSERT_TRUE(client.AwaitInstance());
  client.SendFrame(codepage::Utf8ToCp932("DialEntry\tSlow\tu\tp") + '\0');
  // The first frame shows that the dial is under way. Without this wait the rename could come
  // before the dial's first record, which is expected in the rotated file.
  ASSERT_TRUE(client.ReadFrame().has_value());

  // Rotated away as logrotate does; the reload must start a new file.
  const auto rotated = service.event_log_path().string() + ".1";
  // A rename does not touch an open file: until the reload, the service goes on writing to the
  // same file under its new name.
  std::filesystem::rename(service.event_log_path(), rotated);
  ASSERT_EQ(kill(service.pid(), SIGHUP), 0);

  // Frames are read until the stream ends, and the last one holds the dial's outcome. Reading on
  // also shows that the signal did not cut the stream off.
  std::optional<std::string> last;
  while (const auto message = client.ReadFrame()) last = message;
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(codepage::Cp932ToUtf8(last->substr(0, last->find('\0'))), "接続完了");
  EXPECT_TRUE(service.Running());
  // The new file has the reload's record; the dial's end (its audit record) may come before or
  // after it.
  constexpr char kReloadRecord[] = "type=information category=6 id=0x40020006 text=0";
  // Polled for up to 10 s, since neither the reload nor the dial's last record is tied to the
  // frames read above. Exactly two records must come: one for the reload and one more for the
  // dial's end, in either order.
  EXPECT_TRUE(quenlow::testing::WaitUntil(
      [&] {
        const auto records = service.EventRecords();
        return std::count(records.begin(), records.end(), kReloadRecord) == 1 &&
               records.size() == 2;
      },
      10s))
      << ReadTextFile(service.event_log_path());
  // Compared whole, and only after the new file has both its records: anything written to the old
  // file after the reload would show here. The dial's record names the entry, the peer and the
  // user, but not the password.
  EXPECT_EQ(ReadTextFile(rotated),
            std::string(kReadyRecord) + "\n" +
                "type=information category=13 id=0x4002000d text=Slow peer=127.0.0.1 user=u\n");
  EXPECT_EQ(service.Stop(), 0);
}

// A FIFO named as the event log used to hold the start for good (opening it for writing waits
// for a reader); /dev/null and the like are no place for records either.
TEST(ServiceHost, AnEventLogThatIsNoRegularFileIsSaidAndTheServiceServesOn) {
  // true is the FIFO, false is /dev/null.
  for (const bool fifo : {true, false}) {
    ServiceProcess service("[A]\n");
    const auto log = fifo ? service.root() / "events.fifo" : std::filesystem::path("/dev/null");
    if (fifo) {
      ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    }
    service.SetEnv("QUENLOW_EVENT_LOG", log.string());
    // The ready record cannot be waited for when the log takes no records, so the open port serves
    // as the sign of a start. The limit of 20 s turns a start that hangs into a failure.
    service.Start({}, /*wait_ready=*/false);
    ASSERT_TRUE(service.AwaitPort(20s)) << service.StandardError();

    setenv("QUENLOW_PORT", std::to_string(service.port()).c_str(), 1);
    std::string reply;
    EXPECT_EQ(pipe::CallNamedPipe(service.PipeName(), std::string("QueryEntry") + '\0', 12850,
                                  pipe::WaitRule::Forever(), reply),
              0);
    // The first line is empty where a failure has its "Error:" text; then come the number of
    // entries, 1, and the entry's name, A.
    EXPECT_EQ(reply, std::string("\r\n1\r\nA\r\n") + '\0');
    unsetenv("QUENLOW_PORT");

    const std::string err = service.StandardError();
    const std::string said = "QuenlowS: QUENLOW_EVENT_LOG が指すイベント ログ " + log.string() +
                             " は通常のファイルではないため、イベントを記録できません。";
    EXPECT_NE(err.find(said), std::string::npos) << err;
    EXPECT_EQ(err.find(said), err.rfind(said)) << "said once: " << err;
    EXPECT_EQ(service.Stop(), 0);
  }
}

}  // namespace
}  // namespace quenlow
