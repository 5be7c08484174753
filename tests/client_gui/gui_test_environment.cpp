#include "tests/client_gui/gui_test_environment.h"

#include <QDir>
#include <QImage>
#include <QPalette>
#include <QWidget>
#include <cstdlib>

namespace quenlow::gui::testing {

TemporaryHome::TemporaryHome() {
  environment_.Set("HOME", path().string());
  environment_.Set("XDG_CONFIG_HOME", (path() / "config").string());
  environment_.Set("XDG_DATA_HOME", (path() / "data").string());
}

void TemporaryHome::MakeSettingsUnavailable() {
  // A plain file where the settings folder would be: the hive can be neither read nor created.
  quenlow::testing::WriteTextFile(path() / "blocked", "not a folder");
  environment_.Set("XDG_CONFIG_HOME", (path() / "blocked").string());
}

void SaveScreenshot(QWidget& widget, const QString& name) {
  const QDir dir(QStringLiteral(QUENLOW_SCREENSHOT_DIR));
  dir.mkpath(QStringLiteral("."));
  // Rendered straight into an opaque image, which PNG takes as it is.
  QImage image(widget.size(), QImage::Format_RGB32);
  image.fill(widget.palette().color(QPalette::Window));
  widget.render(&image);
  image.save(dir.filePath(name + QStringLiteral(".png")));
}

}  // namespace quenlow::gui::testing
