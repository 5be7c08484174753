/*
 * Runs the dialog in QDialog's nested event loop, blocking the caller until it closes.
 */
#include "client/gui/dialog_runner.h"

#include <QDialog>

namespace quenlow::gui {

int ModalDialogRunner::Run(QDialog& dialog) { return dialog.exec(); }

}  // namespace quenlow::gui
