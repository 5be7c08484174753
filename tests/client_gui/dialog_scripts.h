// What a user does in the dialogs, as scripts for ScriptedDialogRunner.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include "client/gui/owner_draw_combo_box.h"
#include "client/gui/sel_entry_form.h"
#include "client/gui/sel_server_form.h"
#include "tests/client_gui/gui_test_doubles.h"

namespace quenlow::gui::testing {

// Types `server` into the server dialog and presses 設定(&S).
inline ScriptedDialogRunner::Script NameServer(const QString& server) {
  return [server](QDialog& dialog) {
    auto& form = dynamic_cast<TSelServerForm&>(dialog);
    form.edtServer->setText(server);
    form.btnOK->click();
  };
}

// Picks `entry` in the list as a user does (which runs cbxEntryChange).
inline void ChooseEntry(TSelEntryForm& form, const QString& entry) {
  const int index = form.cbxEntry->findText(entry);
  form.cbxEntry->setCurrentIndex(index);
  emit form.cbxEntry->activated(index);
}

// Picks `entry` (unless empty: the preselected one stays), types the credentials, presses
// 設定(&S).
inline ScriptedDialogRunner::Script ConfirmEntry(const QString& entry, const QString& user,
                                                 const QString& password) {
  return [entry, user, password](QDialog& dialog) {
    auto& form = dynamic_cast<TSelEntryForm&>(dialog);
    if (!entry.isEmpty()) ChooseEntry(form, entry);
    form.edtUserName->setText(user);
    form.edtPassword->setText(password);
    form.btnOk->click();
  };
}

// Leaves the dialog as it is; the runner then cancels it.
inline ScriptedDialogRunner::Script Cancel() {
  return [](QDialog&) {};
}

}  // namespace quenlow::gui::testing
