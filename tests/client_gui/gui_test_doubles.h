// Test stand-ins for the client's seams: message boxes that record what they said and answer
// as scripted, dialogs run by scripts instead of a modal loop, and a program end that only
// takes note.
#pragma once

#include <QDialog>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/gui/dialog_runner.h"
#include "client/gui/message_box_service.h"

namespace quenlow::gui::testing {

struct ShownBox {
  MessageBoxRequest request;
  QWidget* parent = nullptr;
  bool hourglass_shown = false;  // an override cursor was active while the box was up
};

class RecordingMessageBoxes final : public MessageBoxService {
 public:
  MessageAnswer Show(QWidget* parent, const MessageBoxRequest& request) override;

  // Answers for the next boxes, in order; OK once they run out.
  void AnswerNext(MessageAnswer answer) { answers_.push_back(answer); }
  // Runs while a box is "open", as the timer and posted events do in a real box's modal loop.
  void WhileOpen(std::function<void()> action) { while_open_ = std::move(action); }

  const std::vector<ShownBox>& shown() const { return shown_; }
  std::vector<QString> texts() const;

 private:
  std::vector<ShownBox> shown_;
  std::deque<MessageAnswer> answers_;
  std::function<void()> while_open_;
};

// Runs each dialog without a modal loop of its own: shows it modally (its start-up handler runs),
// lets queued work happen until `settled` holds (the transactions it asked for are answered),
// then hands it to the next script queued for it, which fills it in and presses its buttons. A
// dialog still open afterwards is cancelled, as if the user closed it.
class ScriptedDialogRunner final : public DialogRunner {
 public:
  using Script = std::function<void(QDialog&)>;

  explicit ScriptedDialogRunner(std::function<bool()> settled) : settled_(std::move(settled)) {}

  int Run(QDialog& dialog) override;

  // Queues a script for the next run of the dialog named `object_name`.
  void Then(const QString& object_name, Script script);
  // The object names of the dialogs run so far, in order.
  const std::vector<QString>& runs() const { return runs_; }

 private:
  std::function<bool()> settled_;
  std::map<QString, std::deque<Script>> scripts_;
  std::vector<QString> runs_;
};

}  // namespace quenlow::gui::testing
