// The main window's start-up sequence: settings, naming a server at first start, the probe,
// the first status poll and the status timer.
#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <optional>

#include "client/gui/user_messages.h"
#include "common/codepage.h"
#include "common/protocol_texts.h"
#include "tests/client_gui/another_client.h"
#include "tests/client_gui/client_harness.h"
#include "tests/client_gui/dialog_scripts.h"
#include "tests/client_gui/fake_service.h"
#include "tests/client_gui/gui_test_environment.h"
#include "tests/support/table_rows.h"

namespace quenlow::gui::testing {
namespace {

using ::quenlow::testing::PrintTo;
using ::quenlow::testing::RowName;

// Runs the main window's start-up against a fake service and checks what is shown, stored, sent
// and left running. A test first arranges the settings file, credentials, service state and queued
// answers, then builds a ClientHarness and calls Start, since the sequence reads these as it goes.
// A good start sends the probe "Quenlow", then "StatusEntry", and leaves tmrStatus active. A probe
// without an answer leaves tmrRetry active instead, while unusable settings, a bad port or a
// refusal to name a server end the program.
const std::string kOffice = "Office ISP";
const std::string kHome = "Home ISP";
const QString kCheckServer =
    QStringLiteral("サーバーサービスが起動しているかサーバー名を確認してください\n\n");
const QString kServerNameRequired = QStringLiteral(
    "サーバー名を入力しないと使用できません\n\n終了する時はキャンセルを押してください");

class StartUpTest : public ::testing::Test {
 protected:
  // Two entries let a test tell a stored choice from a fallback: Home ISP appears when it was
  // stored as the default, Office ISP when the entry dialog is confirmed without naming an entry.
  StartUpTest() { service_.SetEntryListReply(EntryListReply(kOffice, {kOffice, kHome})); }

  // service_ precedes port_, which reads its port number. The harness is not a member: each test
  // builds its own once settings, environment and service are arranged, and as a local it is
  // destroyed before these members.
  TemporaryHome home_;
  FakeService service_;
  ServerPort port_{service_.port()};
};

TEST_F(StartUpTest, StoredSettingsAreLoadedPolledOnceAndTheTimerStarts) {
  StoreSettings({.server_name = kTestServerName, .default_entry = kHome});
  StoreCredentials(kHome, "alice", "secret");
  // An interval given here must come out unchanged as the interval of tmrStatus, which is checked
  // at the end of the test.
  ClientHarness harness(std::chrono::milliseconds(5000));
  harness.Start();
  TClientForm& form = *harness.client_form;

  EXPECT_TRUE(harness.boxes.shown().empty());
  EXPECT_EQ(form.stxServer->text(), QStringLiteral("LOCALHOST"));
  EXPECT_EQ(form.stxEntry->text(), QStringLiteral("Home ISP"));
  const client::ConnectionSettings& connection = harness.pipe.connection_settings();
  // User name and password were stored under Home ISP, so finding them here shows that the default
  // entry selected which credentials were loaded.
  EXPECT_EQ(connection.user_name(), "alice");
  EXPECT_EQ(connection.password(), "secret");
  // The probe, then one status poll for the stored entry.
  ASSERT_EQ(service_.Requests().size(), 2U);
  // A request is its command and its argument with a tab between them. Home ISP here, not the
  // Office ISP that heads the service's list, shows that the stored entry is the one polled.
  EXPECT_EQ(service_.Requests()[1], "StatusEntry\tHome ISP");
  EXPECT_EQ(LogLines(form), QStringList{QStringLiteral("切断しています")});
  // The buttons follow the polled state: the log says disconnected, so connecting is offered and
  // disconnecting is not.
  EXPECT_TRUE(form.btnConect->isEnabled());
  EXPECT_FALSE(form.btnDiscon->isEnabled());
  EXPECT_TRUE(form.mnuEntry->isEnabled());
  EXPECT_TRUE(form.tmrStatus->isActive());
  EXPECT_EQ(form.tmrStatus->interval(), 5000);
}

TEST_F(StartUpTest, FirstStartNamesTheServerThroughBothDialogsAndStoresIt) {
  ClientHarness harness;
  // No settings are stored in this test, and the missing server name is what makes the start open
  // the server dialog. Both scripts must be queued before Start, which runs the dialogs.
  harness.dialogs.Then("SelServerForm", NameServer(QStringLiteral("localhost")));
  harness.dialogs.Then("SelEntryForm",
                       ConfirmEntry({}, QStringLiteral("bob"), QStringLiteral("pw")));
  harness.Start();

  EXPECT_EQ(harness.dialogs.runs(), (std::vector<QString>{"SelServerForm", "SelEntryForm"}));
  EXPECT_FALSE(harness.lifetime.ended());
  EXPECT_EQ(StoredString("ServerName"), "LOCALHOST");
  EXPECT_EQ(StoredString("DefaultEntry"), kOffice);
  // The user name is kept under its entry, unlike ServerName and DefaultEntry, so the entry's name
  // is needed to read it back.
  EXPECT_EQ(StoredString("UserName", kOffice), "bob");
  EXPECT_EQ(harness.client_form->stxServer->text(), QStringLiteral("LOCALHOST"));
  EXPECT_EQ(harness.client_form->stxEntry->text(), QStringLiteral("Office ISP"));
  EXPECT_EQ(harness.pipe.connection_settings().user_name(), "bob");
  EXPECT_TRUE(harness.client_form->tmrStatus->isActive());
}

struct GiveUpCase {
  const char* name;
  bool reach_entry_dialog;  // cancel the entry dialog first, then the server dialog
};

// Joins the fixture's service and home with a parameter. WithParamInterface is used because
// StartUpTest already derives from ::testing::Test, which TestWithParam would bring in a second
// time.
class FirstStartGiveUpTest : public StartUpTest,
                             public ::testing::WithParamInterface<GiveUpCase> {};

TEST_P(FirstStartGiveUpTest, CancelThenCancelInTheWarningEndsTheProgram) {
  ClientHarness harness;
  if (GetParam().reach_entry_dialog) {
    harness.dialogs.Then("SelServerForm", [](QDialog& dialog) {
      NameServer(QStringLiteral("localhost"))(dialog);
      // The entry dialog was cancelled: the server dialog is still open with the old name back.
      auto& form = dynamic_cast<TSelServerForm&>(dialog);
      EXPECT_TRUE(form.isVisible());
    });
    harness.dialogs.Then("SelEntryForm", Cancel());
  } else {
    harness.dialogs.Then("SelServerForm", Cancel());
  }
  // Both paths meet here. With reach_entry_dialog true, the server is named, the entry dialog is
  // cancelled and the server dialog ends without a name; with false, the server dialog is
  // cancelled directly. Either way one warning follows, and this is its answer.
  harness.boxes.AnswerNext(MessageAnswer::kCancel);
  harness.Start();

  EXPECT_TRUE(harness.lifetime.ended());
  // Giving up is an ordinary end with code 0, unlike unusable settings or an invalid port, which
  // have exit codes of their own.
  EXPECT_EQ(harness.lifetime.exit_code(), 0);
  ASSERT_EQ(harness.boxes.shown().size(), 1U);
  const MessageBoxRequest& box = harness.boxes.shown()[0].request;
  EXPECT_EQ(box.text, kServerNameRequired);
  EXPECT_EQ(box.caption, QStringLiteral("Quenlow"));
  EXPECT_EQ(box.icon, MessageIcon::kWarning);
  EXPECT_EQ(box.buttons, MessageButtons::kOkCancel);
  EXPECT_EQ(StoredString("ServerName"), "");
  // At first start the old name is empty, so restoring it after the cancelled entry dialog means
  // going back to an empty string, not to LOCALHOST.
  EXPECT_EQ(harness.pipe.connection_settings().server_name(), "");
  // Counts the probe alone, because on the path through the entry dialog the service may already
  // have been asked for its entries.
  EXPECT_EQ(service_.CountRequests("Quenlow"), 0);
  EXPECT_FALSE(harness.client_form->tmrStatus->isActive());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FirstStartGiveUpTest,
    ::testing::Values(GiveUpCase{.name = "ServerDialogCancelled", .reach_entry_dialog = false},
                      GiveUpCase{.name = "EntryDialogCancelledFirst", .reach_entry_dialog = true}),
    RowName<GiveUpCase>);

TEST_F(StartUpTest, OkInTheWarningShowsTheServerDialogAgain) {
  ClientHarness harness;
  // Scripts queued under the same form name are used in the order they were added: the first
  // showing is cancelled, the second names the server.
  harness.dialogs.Then("SelServerForm", Cancel());
  harness.dialogs.Then("SelServerForm", NameServer(QStringLiteral("localhost")));
  harness.dialogs.Then("SelEntryForm", ConfirmEntry({}, QStringLiteral("bob"), {}));
  harness.boxes.AnswerNext(MessageAnswer::kOk);
  harness.Start();

  EXPECT_EQ(harness.dialogs.runs(),
            (std::vector<QString>{"SelServerForm", "SelServerForm", "SelEntryForm"}));
  EXPECT_EQ(harness.boxes.texts(), std::vector<QString>{kServerNameRequired});
  EXPECT_FALSE(harness.lifetime.ended());
  EXPECT_EQ(StoredString("ServerName"), "LOCALHOST");
}

TEST_F(StartUpTest, UnreachableServerDisablesConnectAndEntrySettingsAndShowsTheNames) {
  StoreSettings({.server_name = kTestServerName, .default_entry = kOffice});
  // The settings are complete, so no dialog is needed and the probe is the first step that can
  // fail.
  service_.Stop();
  ClientHarness harness;
  harness.Start();
  TClientForm& form = *harness.client_form;

  ASSERT_EQ(harness.boxes.shown().size(), 1U);
  const MessageBoxRequest& box = harness.boxes.shown()[0].request;
  EXPECT_TRUE(box.text.startsWith(QStringLiteral("サーバーと通信ができません\n\n") + kCheckServer +
                                  QStringLiteral("Win32 Error (")))
      << box.text.toStdString();
  EXPECT_TRUE(box.caption.isEmpty());
  EXPECT_EQ(box.icon, MessageIcon::kWarning);
  EXPECT_FALSE(form.btnConect->isEnabled());
  EXPECT_FALSE(form.mnuEntry->isEnabled());
  EXPECT_FALSE(form.btnDiscon->isEnabled());
  // The server menu must stay usable here: it is the way to name another server when the
  // configured one does not answer.
  EXPECT_TRUE(form.mnuServer->isEnabled());
  // The names the client is configured with, so that the user sees what did not answer.
  EXPECT_EQ(form.stxServer->text(), QStringLiteral("LOCALHOST"));
  EXPECT_EQ(form.stxEntry->text(), QStringLiteral("Office ISP"));
  // The two timers change places: without an answer there is no status to poll, so tmrRetry runs
  // instead and will repeat the sequence.
  EXPECT_FALSE(form.tmrStatus->isActive());
  EXPECT_TRUE(form.tmrRetry->isActive());
  EXPECT_TRUE(LogLines(form).isEmpty());
  // A null override cursor means that the hourglass was taken away again on the failure path too.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(StartUpTest, ASettingOfTheWrongTypeShowsTheExceptionAndEndsTheSequence) {
  // The file parses, but the name is a dword where a string is expected. That sets this test apart
  // from the damaged file further down: the sequence stops with the exception's text, yet the
  // program keeps running.
  quenlow::testing::WriteTextFile(
      home_.hive_file(),
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CURRENT_USER\\Software\\OrrindaleSoftware\\QuenlowClient]\n"
      "\"ServerName\"=dword:00000001\n");
  ClientHarness harness;
  harness.Start();

  ASSERT_EQ(harness.boxes.shown().size(), 1U);
  const MessageBoxRequest& box = harness.boxes.shown()[0].request;
  EXPECT_TRUE(box.text.contains(QStringLiteral("ServerName"))) << box.text.toStdString();
  EXPECT_TRUE(box.caption.isEmpty());
  EXPECT_EQ(box.icon, MessageIcon::kError);
  EXPECT_FALSE(harness.lifetime.ended());
  EXPECT_TRUE(harness.dialogs.runs().empty());
  // The name is read before anything is sent, so a failure there leaves the service without even a
  // probe.
  EXPECT_TRUE(service_.Requests().empty());
  EXPECT_FALSE(harness.client_form->tmrStatus->isActive());
  // The handler closed the key it had open.
  EXPECT_FALSE(harness.store.IsOpen());
}

struct UnusableSettingsCase {
  const char* name;
  bool damaged;  // a settings file that does not parse; otherwise its folder cannot be made
};

class UnusableSettingsTest : public StartUpTest,
                             public ::testing::WithParamInterface<UnusableSettingsCase> {};

TEST_P(UnusableSettingsTest, TheRegistryBoxSaysWhatAndWhereAndTheProgramEnds) {
  // The path the box has to mention: the settings file itself when its content is damaged, or the
  // blocked path when the folder cannot be made.
  std::filesystem::path named;
  std::string damaged_text;
  if (GetParam().damaged) {
    // The value's line lacks its "=": line 4 does not parse.
    damaged_text =
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_CURRENT_USER\\Software\\OrrindaleSoftware\\QuenlowClient]\n"
        "\"ServerName\" \"LOCALHOST\"\n";
    quenlow::testing::WriteTextFile(home_.hive_file(), damaged_text);
    named = home_.hive_file();
  } else {
    home_.MakeSettingsUnavailable();
    named = home_.path() / "blocked";
  }
  {
    // The inner scope destroys the harness before the file is compared below, so a write during
    // the client's teardown would be noticed as well.
    ClientHarness harness;
    harness.Start();
    EXPECT_TRUE(harness.lifetime.ended());
    EXPECT_EQ(harness.lifetime.exit_code(), kExitSettingsUnavailable);
    harness.DestroyMainWindow();  // FormDestroy does not try again
    ASSERT_EQ(harness.boxes.shown().size(), 1U);
    const MessageBoxRequest& box = harness.boxes.shown()[0].request;
    const std::string text = box.text.toStdString();
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("レジストリが操作できません\n\n"))) << text;
    EXPECT_NE(text.find(named.string()), std::string::npos) << text;
    if (GetParam().damaged) {
      EXPECT_NE(text.find("4 行目"), std::string::npos) << text;
      EXPECT_NE(text.find("このファイルは変更していません"), std::string::npos) << text;
    }
    // The program ends after the box: what to do comes with the next start.
    EXPECT_TRUE(box.text.endsWith(QStringLiteral("もう一度起動してください。")) ||
                box.text.contains(QStringLiteral("もう一度起動してください（")))
        << text;
    EXPECT_TRUE(box.caption.isEmpty());
    EXPECT_EQ(box.icon, MessageIcon::kError);
    EXPECT_TRUE(harness.dialogs.runs().empty());
    // The main window was destroyed above, and the box count taken after that is still one, so
    // closing the window added no second message.
    EXPECT_FALSE(harness.client_form);
  }
  EXPECT_TRUE(service_.Requests().empty());
  if (GetParam().damaged) {
    // A file that cannot be parsed must stay byte for byte as it was, as the box tells the user;
    // overwriting it would lose settings that could still be repaired by hand.
    EXPECT_EQ(quenlow::testing::ReadTextFile(home_.hive_file()), damaged_text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnusableSettingsTest,
    ::testing::Values(UnusableSettingsCase{.name = "FolderCannotBeMade", .damaged = false},
                      UnusableSettingsCase{.name = "FileDamaged", .damaged = true}),
    RowName<UnusableSettingsCase>);

TEST_F(StartUpTest, RerunFromTheMenuWithTheServerGoneKeepsTheTimerRunning) {
  StoreSettings({.server_name = kTestServerName, .default_entry = kOffice});
  ClientHarness harness;
  harness.Start();
  TClientForm& form = *harness.client_form;
  ASSERT_TRUE(form.tmrStatus->isActive());

  service_.Stop();
  // Calls the start-up sequence directly on the running window, with the service now gone.
  form.FormShow();
  ASSERT_TRUE(harness.Settle());

  EXPECT_EQ(harness.boxes.shown().size(), 1U);
  EXPECT_FALSE(form.btnConect->isEnabled());
  EXPECT_FALSE(form.mnuEntry->isEnabled());
  // Differs from a first start that fails, where tmrStatus was never started. Here an earlier run
  // started it, and a failed rerun must not stop it.
  EXPECT_TRUE(form.tmrStatus->isActive());
  EXPECT_EQ(form.stxServer->text(), QStringLiteral("LOCALHOST"));
}

// A start whose probe finds no answer tries again quietly at the status interval, and carries on
// as a normal start once the server answers.
struct RecoveryCase {
  const char* name;
  bool service_busy;  // another client's dial holds the instance; otherwise nothing listens yet
};

// Does not build on StartUpTest, whose service listens from the beginning. Here the service has to
// be absent or occupied when the client starts.
class StartUpRecoveryTest : public ::testing::TestWithParam<RecoveryCase> {
 protected:
  static constexpr std::chrono::milliseconds kInterval{300};
  TemporaryHome home_;
};

TEST_P(StartUpRecoveryTest, TheSequenceIsTriedAgainQuietlyUntilTheServerAnswers) {
  StoreSettings({.server_name = kTestServerName, .default_entry = kOffice});
  std::optional<FakeService> service;
  std::optional<AnotherClient> other;
  // The port is picked before any service exists, because the client needs a fixed port to try and
  // the service may be created on it only later.
  const std::uint16_t port = quenlow::testing::FreeLoopbackPort();
  if (GetParam().service_busy) {
    service.emplace(port);
    // The dial stream sends "opening" and then holds back the failure reply until Release is
    // called. The other client's dial therefore keeps the service occupied for as long as the test
    // wants.
    service->SetDialStream(
        {{.text_cp932 = "opening"},
         {.text_cp932 = std::string(protocol::kReplyFailed.cp932), .wait_for_release = true}});
  }
  ServerPort server_port(port);
  if (GetParam().service_busy) other.emplace(kOffice);
  ClientHarness harness(kInterval);
  harness.Start();
  TClientForm& form = *harness.client_form;

  ASSERT_EQ(harness.boxes.shown().size(), 1U);
  EXPECT_TRUE(harness.boxes.shown()[0].request.text.startsWith(
      QStringLiteral("サーバーと通信ができません")));
  EXPECT_EQ(form.stxServer->text(), QStringLiteral("LOCALHOST"));
  EXPECT_EQ(form.stxEntry->text(), QStringLiteral("Office ISP"));
  EXPECT_FALSE(form.btnConect->isEnabled());
  EXPECT_TRUE(form.tmrRetry->isActive());

  // Several tries later: still nothing said. The timer rests while a quiet try is in flight, so
  // it is awaited rather than sampled.
  QTest::qWait(static_cast<int>(kInterval.count()) * 5);
  // Five intervals of 300 ms, 1500 ms in all, have passed, and the one box is still that of the
  // first try.
  EXPECT_EQ(harness.boxes.shown().size(), 1U);
  EXPECT_TRUE(WaitFor([&] { return form.tmrRetry->isActive(); }));
  EXPECT_FALSE(form.btnConect->isEnabled());

  if (GetParam().service_busy) {
    service->Release();
  } else {
    service.emplace(port);
  }
  // Nothing calls Start or FormShow again, so only a retry can have brought the sequence as far as
  // the status timer. Settle then lets the outstanding work finish before the results are checked.
  ASSERT_TRUE(WaitFor([&] { return form.tmrStatus->isActive(); }));
  ASSERT_TRUE(harness.Settle());
  EXPECT_FALSE(form.tmrRetry->isActive());
  EXPECT_TRUE(form.btnConect->isEnabled());
  EXPECT_TRUE(form.mnuEntry->isEnabled());
  EXPECT_EQ(LogLines(form).back(), QStringLiteral("切断しています"));
  // Looks at the last request, not at a fixed position, because the number of probes before it
  // depends on how the retries fell.
  EXPECT_EQ(service->Requests().back(), "StatusEntry\tOffice ISP");
  EXPECT_EQ(harness.boxes.shown().size(), 1U);
  // Quiet tries never show the hourglass.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, StartUpRecoveryTest,
    ::testing::Values(RecoveryCase{.name = "BusyWithAnotherDial", .service_busy = true},
                      RecoveryCase{.name = "NotYetStarted", .service_busy = false}),
    RowName<RecoveryCase>);

struct InvalidPortCase {
  const char* name;
  const char* value;
};

class InvalidPortTest : public StartUpTest,
                        public ::testing::WithParamInterface<InvalidPortCase> {};

TEST_P(InvalidPortTest, ThePortVariableIsSaidToBeWrongAndTheProgramEnds) {
  // Server and entry are valid, so the port variable is the one thing left for the start to object
  // to.
  StoreSettings({.server_name = kTestServerName, .default_entry = kOffice});
  // Declared before the harness, so the value is in place when the client starts and is withdrawn
  // only after the client is gone.
  ScopedEnvironment port("QUENLOW_PORT", std::string(GetParam().value));
  ClientHarness harness;
  harness.Start();

  EXPECT_TRUE(harness.lifetime.ended());
  EXPECT_EQ(harness.lifetime.exit_code(), kExitInvalidPort);
  ASSERT_EQ(harness.boxes.shown().size(), 1U);
  const MessageBoxRequest& box = harness.boxes.shown()[0].request;
  EXPECT_TRUE(box.text.contains(QStringLiteral("QUENLOW_PORT"))) << box.text.toStdString();
  // The box quotes the rejected value as it was given, for example 「65536」, so that the user can
  // recognise it.
  EXPECT_TRUE(box.text.contains(QStringLiteral("「%1」").arg(QString::fromUtf8(GetParam().value))))
      << box.text.toStdString();
  EXPECT_TRUE(box.text.endsWith(QStringLiteral("もう一度起動してください。")));
  EXPECT_EQ(box.icon, MessageIcon::kError);
  EXPECT_TRUE(harness.dialogs.runs().empty());
  EXPECT_TRUE(service_.Requests().empty());
  // A wrong port would be just as wrong at the next try, so no retry is scheduled, unlike after a
  // probe without an answer.
  EXPECT_FALSE(harness.client_form->tmrRetry->isActive());
}

// One row for each way to miss the range 1 to 65535: not a number, zero below it, 65536 one past
// its end, and a number with a minus sign.
INSTANTIATE_TEST_SUITE_P(Values, InvalidPortTest,
                         ::testing::Values(InvalidPortCase{.name = "Word", .value = "gateway"},
                                           InvalidPortCase{.name = "Zero", .value = "0"},
                                           InvalidPortCase{.name = "TooLarge", .value = "65536"},
                                           InvalidPortCase{.name = "Negative", .value = "-4932"}),
                         RowName<InvalidPortCase>);

TEST_F(StartUpTest, AStoredEntryTooLongForAnyRequestIsSaidOnceAndNeverSent) {
  const std::string too_long(244, 'E');
  StoreSettings({.server_name = kTestServerName, .default_entry = too_long});
  ClientHarness harness;
  harness.Start();
  TClientForm& form = *harness.client_form;

  ASSERT_EQ(harness.boxes.shown().size(), 1U);
  EXPECT_TRUE(harness.boxes.shown()[0].request.text.contains(QStringLiteral("長すぎる")))
      << harness.boxes.shown()[0].request.text.toStdString();
  // The timer runs although this entry cannot be polled. The two explicit polls that follow show
  // that later rounds neither send the name nor bring up the box again.
  EXPECT_TRUE(form.tmrStatus->isActive());
  harness.Poll();
  harness.Poll();
  EXPECT_EQ(harness.boxes.shown().size(), 1U);
  EXPECT_EQ(service_.CountRequests("StatusEntry"), 0);
  EXPECT_EQ(service_.Requests(), std::vector<std::string>{"Quenlow"});
}

// A stored password that cannot be read: said once, at the start; no dial sends an empty one.
struct UnreadablePasswordCase {
  const char* name;
  bool key_replaced;  // another key took the place of the one it was sealed with; else none
};

class UnreadablePasswordTest : public StartUpTest,
                               public ::testing::WithParamInterface<UnreadablePasswordCase> {
 protected:
  // Must run after a password was stored, since sealing it is what creates the key file. Removing
  // the key leaves the sealed password in the settings with nothing to open it.
  void SpoilPassword() {
    const std::filesystem::path key = home_.path() / "data" / "quenlow" / "user.key";
    ASSERT_TRUE(std::filesystem::exists(key));
    std::filesystem::remove(key);
    if (GetParam().key_replaced) {
      // Sealing a password makes a new key, which cannot open the one stored before.
      StoreCredentials("Other", "x", "y");
    }
  }
};

TEST_P(UnreadablePasswordTest, TheStartSaysItOnceAndConnectSendsNothing) {
  StoreSettings({.server_name = kTestServerName, .default_entry = kOffice});
  StoreCredentials(kOffice, "alice", "secret");
  SpoilPassword();
  ClientHarness harness;
  harness.Start();
  TClientForm& form = *harness.client_form;

  ASSERT_EQ(harness.boxes.shown().size(), 1U);
  const QString text = harness.boxes.shown()[0].request.text;
  EXPECT_TRUE(text.contains(QStringLiteral("「Office ISP」"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("「エントリーの設定」でパスワードを入力し直して")))
      << text.toStdString();
  // Recorded when the box appeared: the hourglass must already be gone while the user is asked to
  // read something.
  EXPECT_FALSE(harness.boxes.shown()[0].hourglass_shown);
  EXPECT_EQ(harness.pipe.connection_settings().password(), "");
  // The start goes on: the status is polled as always.
  EXPECT_EQ(service_.CountRequests("StatusEntry"), 1);
  EXPECT_TRUE(form.tmrStatus->isActive());

  // Run again from the menu: already said.
  form.FormShow();
  ASSERT_TRUE(harness.Settle());
  EXPECT_EQ(harness.boxes.shown().size(), 1U);

  form.btnConect->click();
  // The second box belongs to the click. The start's message is not repeated on a rerun, but a
  // connect that is refused has to say so.
  ASSERT_EQ(harness.boxes.shown().size(), 2U);
  EXPECT_TRUE(harness.boxes.shown()[1].request.text.contains(QStringLiteral("接続しません")));
  EXPECT_EQ(form.btnConect->Tag(), 0);
  EXPECT_TRUE(form.tmrStatus->isActive());
  // A request that must not come cannot be waited for, so a stray dial gets 100 ms to reach the
  // service before the count is taken.
  QTest::qWait(100);
  EXPECT_EQ(service_.CountRequests("DialEntry"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, UnreadablePasswordTest,
    ::testing::Values(UnreadablePasswordCase{.name = "KeyFileGone", .key_replaced = false},
                      UnreadablePasswordCase{.name = "AnotherKey", .key_replaced = true}),
    RowName<UnreadablePasswordCase>);

}  // namespace
}  // namespace quenlow::gui::testing
