/*
 * Saves pictures, runs actions later and makes the settings fail for the window tests. Both
 * picture functions get their folder from one helper, which creates it when needed and lets an
 * environment variable replace the built-in path. One grabs the primary screen after a pause for
 * the window system, the other has a widget paint itself into an image. Delayed actions hang on a
 * repeating timer, so they need a running event loop, which may be a modal one.
 */
#include "tests/client_gui/gui_test_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>

namespace quenlow::gui::testing {

void TemporaryHome::MakeSettingsUnavailable() {
  // A plain file where the settings folder would be: the hive can be neither read nor created.
  quenlow::testing::WriteTextFile(path() / "blocked", "not a folder");
  SetConfigHome(path() / "blocked");
}

namespace {

QDir ScreenshotDir() {
  const QString chosen = qEnvironmentVariable("QUENLOW_SCREENSHOT_DIR");
  QDir dir(chosen.isEmpty() ? QStringLiteral(QUENLOW_SCREENSHOT_DIR) : chosen);
  dir.mkpath(QStringLiteral("."));
  return dir;
}

}  // namespace

void RunOnceWhen(std::function<bool()> condition, std::function<void()> action) {
  // Owned by the application, so a timer still waiting when the test ends is freed with it.
  auto* timer = new QTimer(QCoreApplication::instance());
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer,
                   [timer, give_up, condition = std::move(condition), action = std::move(action)] {
                     // The condition is read before the clock, so one that comes true on the last
                     // tick still counts.
                     const bool now = condition();
                     if (!now && std::chrono::steady_clock::now() < give_up) return;
                     // Stopped before the action runs: an action that opens a modal loop would
                     // otherwise let the timer fire again and start it twice.
                     timer->stop();
                     timer->deleteLater();
                     if (now) action();
                   });
  timer->start();
}

void SaveScreenCapture(const QString& name) {
  // A window manager maps, places and frames windows in its own time.
  QTest::qWait(QGuiApplication::platformName() == QStringLiteral("xcb") ? 400 : 50);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  screen->grabWindow(0).save(ScreenshotDir().filePath(name + QStringLiteral(".png")));
}

::testing::AssertionResult OnScreen(const QWidget& window) {
  const QScreen* screen = window.screen();
  if (screen == nullptr) return ::testing::AssertionFailure() << "no screen";
  const QRect area = screen->availableGeometry();
  const QRect frame = window.frameGeometry();
  if (area.contains(frame)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << window.objectName().toStdString() << " at " << frame.x() << "," << frame.y() << " "
         << frame.width() << "x" << frame.height() << " leaves the screen's " << area.width() << "x"
         << area.height();
}

void SaveScreenshot(QWidget& widget, const QString& name) {
  const QDir dir = ScreenshotDir();
  // Rendered straight into an opaque image, which PNG takes as it is.
  QImage image(widget.size(), QImage::Format_RGB32);
  image.fill(widget.palette().color(QPalette::Window));
  widget.render(&image);
  image.save(dir.filePath(name + QStringLiteral(".png")));
}

}  // namespace quenlow::gui::testing
