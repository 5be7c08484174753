// The tray and the desktop notifications, as a person meets them: a real X11 tray (trayer) on the
// display, so that Qt docks the icon there as on a desktop with an XEmbed tray, clicks made on
// the icon and its menu through the X server, and a notification server (python3-dbusmock's
// notification_daemon) on the group's private session bus. Without a tray the window behaves as
// it always did.
#include <gtest/gtest.h>

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <memory>

#include "client/core/client_settings.h"
#include "client/core/settings_store.h"
#include "client/gui/client_tray.h"
#include "client/gui/pixel_art_icons.h"
#include "common/codepage.h"
#include "common/protocol_texts.h"
#include "tests/client_gui/client_harness.h"
#include "tests/client_gui/fake_service.h"
#include "tests/client_gui/gui_test_environment.h"
#include "tests/client_gui/x_input.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace quenlow::gui::testing {
namespace {

using quenlow::testing::ChildProcess;

const std::string kOffice = "Office";

class TrayTest : public ::testing::Test {
 protected:
  TrayTest() {
    service_.SetEntryListReply(EntryListReply(kOffice, {kOffice}));
    service_.SetStatusReply(std::string(protocol::kStatusDisconnected.cp932));
    StoreSettings({.server_name = kTestServerName, .default_entry = kOffice});
    StoreCredentials(kOffice, "yamada", "himitsu");
    // The notification server, which records every call.
    notifications_.emplace(
        std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--template",
                                 "notification_daemon", "-l", notification_log().string()},
        quenlow::testing::EnvironmentChanges{});
    EXPECT_TRUE(WaitFor([] {
      return QDBusConnection::sessionBus().interface()->isServiceRegistered(
          QStringLiteral("org.freedesktop.Notifications"));
    }));
  }
  void StartTray() {
    tray_program_.emplace(std::vector<std::string>{"/usr/bin/trayer", "--edge", "top", "--align",
                                                   "right", "--widthtype", "request", "--height",
                                                   "32", "--SetDockType", "true"},
                          quenlow::testing::EnvironmentChanges{});
    ASSERT_TRUE(WaitFor([] { return ClientTray::Available(); }));
  }
  std::filesystem::path notification_log() const { return scratch_.path() / "notifications.log"; }
  // The notifications received so far, one line each.
  QString Notifications() const {
    return QString::fromStdString(quenlow::testing::ReadTextFile(notification_log()));
  }
  bool Notified(const QString& text) const { return Notifications().contains(text); }
  // Whether the icon on the screen shows the link of a line that is up.
  static bool IconShowsLink(const ClientTray& tray) {
    const QRect place = tray.icon()->geometry();
    if (place.isEmpty()) return false;
    const QImage shown = QGuiApplication::primaryScreen()
                             ->grabWindow(0, place.x(), place.y(), place.width(), place.height())
                             .toImage();
    const QColor link = LinkColour();
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x) {
        const QColor pixel = shown.pixelColor(x, y);
        if (std::abs(pixel.red() - link.red()) < 40 &&
            std::abs(pixel.green() - link.green()) < 40 &&
            std::abs(pixel.blue() - link.blue()) < 40) {
          return true;
        }
      }
    }
    return false;
  }
  static QPoint Centre(const QRect& rect) { return rect.center(); }
  // Right-clicks the icon and picks `action` in the menu that opens.
  static void PickFromMenu(ClientTray& tray, QAction* action) {
    const QPoint icon = Centre(tray.icon()->geometry());
    ASSERT_TRUE(ClickAt(icon.x(), icon.y(), 3));
    ASSERT_TRUE(WaitFor([&] { return tray.menu()->isVisible(); }));
    SaveScreenCapture(QStringLiteral("screen_tray_menu"));
    const QPoint item = tray.menu()->mapToGlobal(tray.menu()->actionGeometry(action).center());
    ASSERT_TRUE(ClickAt(item.x(), item.y()));
    ASSERT_TRUE(WaitFor([&] { return !tray.menu()->isVisible(); }));
  }

  TemporaryHome home_;
  quenlow::testing::TempDir scratch_;
  std::optional<ChildProcess> notifications_;
  std::optional<ChildProcess> tray_program_;
  FakeService service_;
  ServerPort port_{service_.port()};
};

TEST_F(TrayTest, TheIconShowsTheLineNotificationsSayItsChangesAndTheMenuDials) {
  StartTray();
  ClientHarness harness;
  harness.Start();
  ClientTray* tray = harness.client_form->tray();
  ASSERT_NE(tray, nullptr);
  EXPECT_TRUE(harness.client_form->mnuCloseToTray->isVisible());
  ASSERT_TRUE(WaitFor([&] { return !tray->icon()->geometry().isEmpty(); }));
  EXPECT_FALSE(IconShowsLink(*tray));
  EXPECT_TRUE(tray->icon()->toolTip().contains(QStringLiteral("切断しています")));

  // Another client brings the line up: the picture follows, and a notification says it.
  service_.SetStatusReply(std::string(protocol::kStatusConnected.cp932));
  harness.Poll();
  EXPECT_TRUE(WaitFor([&] { return IconShowsLink(*tray); }));
  EXPECT_TRUE(WaitFor([&] { return Notified(QStringLiteral("接続しました")); }))
      << Notifications().toStdString();
  EXPECT_FALSE(tray->connect_action()->isEnabled());
  EXPECT_TRUE(tray->disconnect_action()->isEnabled());

  // It drops.
  service_.SetStatusReply(std::string(protocol::kStatusDisconnected.cp932));
  harness.Poll();
  EXPECT_TRUE(WaitFor([&] { return !IconShowsLink(*tray); }));
  EXPECT_TRUE(WaitFor([&] { return Notified(QStringLiteral("接続が切れました")); }));

  // 接続 from the tray's menu dials; the dial fails, and the notification says why.
  const std::string reason = codepage::Utf8ToCp932("ユーザー名またはパスワードが正しくありません");
  service_.SetDialStream({{.text_cp932 = std::string(protocol::kDialStateTexts[0].text.cp932)},
                          {.text_cp932 = reason},
                          {.text_cp932 = std::string(protocol::kReplyFailed.cp932)}});
  ASSERT_TRUE(service_.WaitUntilIdle());
  PickFromMenu(*tray, tray->connect_action());
  EXPECT_TRUE(WaitFor([&] { return Notified(QStringLiteral("接続できませんでした")); }));
  EXPECT_TRUE(Notified(QStringLiteral("ユーザー名またはパスワードが正しくありません")))
      << Notifications().toStdString();
}

TEST_F(TrayTest, ClosingLeavesTheProgramInTheTrayOnlyWhenTheUserChoseSo) {
  StartTray();
  ClientHarness harness;
  harness.Start();
  TClientForm& form = *harness.client_form;
  ClientTray* tray = form.tray();
  ASSERT_NE(tray, nullptr);
  EXPECT_FALSE(form.mnuCloseToTray->isChecked());

  form.mnuCloseToTray->trigger();
  {
    client::SettingsStore store;
    ASSERT_TRUE(store.OpenSettingsKey());
    const Result<bool> keep = client::ReadCloseToTray(store);
    EXPECT_TRUE(keep.ok() && *keep);
    store.CloseSettingsKey();
  }
  form.close();
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(harness.lifetime.ended());

  ASSERT_TRUE(WaitFor([&] { return !tray->icon()->geometry().isEmpty(); }));
  const QPoint icon = Centre(tray->icon()->geometry());
  ASSERT_TRUE(ClickAt(icon.x(), icon.y()));
  EXPECT_TRUE(WaitFor([&] { return form.isVisible(); }));

  PickFromMenu(*tray, tray->exit_action());
  EXPECT_TRUE(harness.lifetime.ended());
  EXPECT_FALSE(form.isVisible());
}

// The tray program ends while the window waits in it: nothing would be left to reach the window
// by, so the next poll's tick brings it back.
TEST_F(TrayTest, AWindowInATrayThatGoesAwayComesBack) {
  StartTray();
  ClientHarness harness;
  harness.Start();
  TClientForm& form = *harness.client_form;
  form.mnuCloseToTray->trigger();
  form.close();
  ASSERT_FALSE(form.isVisible());

  tray_program_.reset();
  ASSERT_TRUE(WaitFor([] { return !ClientTray::Available(); }));
  harness.Poll();
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(harness.lifetime.ended());
}

TEST_F(TrayTest, TheSettingIsOffByDefaultSoClosingEndsTheProgram) {
  StartTray();
  ClientHarness harness;
  harness.Start();
  harness.client_form->close();
  EXPECT_TRUE(harness.lifetime.ended());
}

TEST_F(TrayTest, WithoutATrayTheWindowBehavesAsAlways) {
  ASSERT_FALSE(ClientTray::Available());
  ClientHarness harness;
  harness.Start();
  TClientForm& form = *harness.client_form;
  EXPECT_EQ(form.tray(), nullptr);
  EXPECT_FALSE(form.mnuCloseToTray->isVisible());

  service_.SetStatusReply(std::string(protocol::kStatusConnected.cp932));
  harness.Poll();
  service_.SetStatusReply(std::string(protocol::kStatusDisconnected.cp932));
  harness.Poll();
  QTest::qWait(200);
  EXPECT_FALSE(Notified(QStringLiteral("Notify"))) << Notifications().toStdString();
  form.close();
  EXPECT_FALSE(form.isVisible());
}

}  // namespace
}  // namespace quenlow::gui::testing
