#include "tests/client_gui/x_input.h"

#include <QGuiApplication>
#include <QScreen>
#include <chrono>
#include <string>

#include "tests/support/child_process.h"

namespace quenlow::gui::testing {
namespace {

bool RunXdotool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "/usr/bin/xdotool");
  const quenlow::testing::ProgramRun run =
      quenlow::testing::RunProgram(arguments, {}, std::chrono::seconds(10));
  return run.exit_status == 0;
}

}  // namespace

bool PressKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments{"key", "--clearmodifiers"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  return RunXdotool(arguments);
}

bool ClickAt(int x, int y, int button) {
  // X counts the screen's own pixels; Qt's are scaled by QT_SCALE_FACTOR.
  const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
  x = qRound(x * ratio);
  y = qRound(y * ratio);
  // Without --sync, which waits for a move that never comes when the pointer is there already.
  return RunXdotool(
      {"mousemove", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
}

bool TypeText(const std::string& text) {
  // xdotool types a line break as Linefeed, not as the Return key a person presses: tabs and
  // line breaks are pressed as keys, in order with the pieces between them.
  std::string piece;
  const auto type_piece = [&piece] {
    const bool typed =
        piece.empty() || RunXdotool({"type", "--clearmodifiers", "--delay", "10", "--", piece});
    piece.clear();
    return typed;
  };
  for (const char c : text) {
    if (c != '\t' && c != '\n') {
      piece += c;
      continue;
    }
    if (!type_piece() || !PressKeys({c == '\t' ? "Tab" : "Return"})) return false;
  }
  return type_piece();
}

}  // namespace quenlow::gui::testing
