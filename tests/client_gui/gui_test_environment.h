// What every window test stands on: its own home (registry hive and password key), environment
// variables put back afterwards, waiting on conditions while Qt runs, and screenshots.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTest>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scoped_environment.h"
#include "tests/support/service_process.h"
#include "tests/support/temporary_home.h"

class QWidget;

namespace quenlow::gui::testing {

using ::quenlow::testing::ScopedEnvironment;

// The shared temporary home (HOME, XDG_CONFIG_HOME with the settings hive, XDG_DATA_HOME with
// the password key), and where QuenlowC's settings lie in it.
class TemporaryHome : public quenlow::testing::TemporaryHome {
 public:
  std::filesystem::path hive_file() const { return config_home() / "quenlow" / "user.reg"; }
  // Points the settings somewhere they cannot be created.
  void MakeSettingsUnavailable();
};

// Points the client at `port` on this machine until the object goes.
class ServerPort {
 public:
  explicit ServerPort(std::uint16_t port) {
    environment_.Set("QUENLOW_PORT", std::to_string(port));
  }

 private:
  ScopedEnvironment environment_;
};

// Runs Qt's events until `condition` holds or ten seconds pass; true when it held.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return QTest::qWaitFor(condition, static_cast<int>(limit.count()));
}

// Runs `action` once, at the first moment `condition` holds while Qt runs events, also inside the
// modal loop of a box or dialog; gives up after ten seconds.
void RunOnceWhen(std::function<bool()> condition, std::function<void()> action);

// Saves a picture of `widget` as <folder>/<name>.png for people to look at. The folder is
// $QUENLOW_SCREENSHOT_DIR, or <build>/screenshots.
void SaveScreenshot(QWidget& widget, const QString& name);
// Saves a picture of the whole screen, once the window system has shown what is pending: on a
// display with a window manager (QT_QPA_PLATFORM=xcb) with the frames it draws.
void SaveScreenCapture(const QString& name);
// The window's frame lies on the screen's available area.
::testing::AssertionResult OnScreen(const QWidget& window);

// The server name tests use: this machine, in upper case as the server dialog stores it.
inline constexpr const char* kTestServerName = "LOCALHOST";

}  // namespace quenlow::gui::testing
