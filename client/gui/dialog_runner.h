// Modal dialogs are run through DialogRunner, so that tests can fill them in and answer them.
#pragma once

class QDialog;

namespace quenlow::gui {

class DialogRunner {
 public:
  virtual ~DialogRunner() = default;
  // Shows `dialog` modally until it is closed; returns its result (QDialog::Accepted or
  // QDialog::Rejected).
  virtual int Run(QDialog& dialog) = 0;
};

// Runs the dialog's own modal loop.
class ModalDialogRunner final : public DialogRunner {
 public:
  int Run(QDialog& dialog) override;
};

}  // namespace quenlow::gui
