#include "tests/client_gui/gui_test_doubles.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>
#include <utility>

namespace quenlow::gui::testing {

MessageAnswer RecordingMessageBoxes::Show(QWidget* parent, const MessageBoxRequest& request) {
  shown_.push_back({.request = request,
                    .parent = parent,
                    .hourglass_shown = QGuiApplication::overrideCursor() != nullptr});
  if (while_open_) {
    // A nested action must not see itself running again.
    const std::function<void()> action = std::exchange(while_open_, {});
    action();
    while_open_ = action;
  }
  if (answers_.empty()) return MessageAnswer::kOk;
  const MessageAnswer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

std::vector<QString> RecordingMessageBoxes::texts() const {
  std::vector<QString> texts;
  for (const ShownBox& box : shown_) texts.push_back(box.request.text);
  return texts;
}

void ScriptedDialogRunner::Then(const QString& object_name, Script script) {
  scripts_[object_name].push_back(std::move(script));
}

int ScriptedDialogRunner::Run(QDialog& dialog) {
  runs_.push_back(dialog.objectName());
  dialog.setResult(QDialog::Rejected);
  // As exec() shows it: boxes raised meanwhile find it as the active modal window.
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.show();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  // Gives up after ten seconds; the script then finds the dialog as it is.
  static_cast<void>(
      QTest::qWaitFor([&] { return !dialog.isVisible() || !settled_ || settled_(); }, 10000));
  if (dialog.isVisible()) {
    std::deque<Script>& queue = scripts_[dialog.objectName()];
    if (!queue.empty()) {
      const Script script = std::move(queue.front());
      queue.pop_front();
      script(dialog);
      QCoreApplication::sendPostedEvents();
    }
  }
  if (dialog.isVisible()) dialog.reject();
  dialog.setWindowModality(Qt::NonModal);
  return dialog.result();
}

}  // namespace quenlow::gui::testing
