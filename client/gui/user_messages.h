// Every message box the client shows, text, caption and icon, built in one place.
#pragma once

#include <QString>
#include <exception>
#include <string>

#include "client/gui/message_box_service.h"
#include "common/error.h"

namespace quenlow::gui {

// The server does not answer a transaction: what to check, then the system's error text.
MessageBoxRequest ServerUnreachableBox(const std::string& last_error_cp932);
// The presence probe at start-up failed with `error_code` (errno).
MessageBoxRequest CommErrorBox(int error_code);
// The settings key cannot be opened or created; the program ends after it.
MessageBoxRequest RegistryFailureBox();
// The user cancelled naming a server at first start; OK names one, Cancel ends the program.
MessageBoxRequest ServerNameRequiredBox(const QString& main_window_caption);
// The stored default entry is not the one the server shares.
MessageBoxRequest CurrentEntryNotSharedBox(const QString& dialog_caption);
// The user picked an entry the server does not share.
MessageBoxRequest ChosenEntryNotSharedBox(const QString& dialog_caption);
// An exception that ended a handler (a settings value of the wrong type, for one).
MessageBoxRequest ExceptionBox(const std::exception& error);
// What went wrong with the settings (or the password key), and what to do, for a box.
QString SettingsFailureText(const Error& error);

// Exit codes of the program.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitSettingsUnavailable = 1;

}  // namespace quenlow::gui
