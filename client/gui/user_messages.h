// Every message box the client shows, text, caption and icon, built in one place.
#pragma once

#include <QString>
#include <cstddef>
#include <exception>
#include <string>

#include "client/gui/message_box_service.h"
#include "common/error.h"

namespace quenlow::gui {

// The server does not answer a transaction: what to check, then the system's error text.
MessageBoxRequest ServerUnreachableBox(const std::string& last_error_cp932);
// The presence probe at start-up failed with `error_code` (errno).
MessageBoxRequest CommErrorBox(int error_code);
// The settings key cannot be opened or created, or the settings file is damaged; the program
// ends after it. The fixed text, then, when known, what happened and what to do.
MessageBoxRequest RegistryFailureBox(const Error* facts = nullptr);
// QUENLOW_PORT names no port; the program ends after it.
MessageBoxRequest InvalidPortBox(const Error& facts);
// The entry dialog refuses an entry whose status request would pass the service's limit.
MessageBoxRequest EntryNameTooLongBox(const QString& dialog_caption, std::size_t bytes,
                                      std::size_t budget);
// The entry dialog refuses credentials whose dial request would pass the service's limit.
MessageBoxRequest CredentialsTooLongBox(const QString& dialog_caption, std::size_t bytes,
                                        std::size_t budget);
// The stored default entry's name is too long for any request (start-up).
MessageBoxRequest StoredEntryTooLongBox(const std::string& entry_cp932);
// The user ID (or the password: `password`) holds a character a request cannot carry (a TAB
// would split the field, a NUL end the request).
MessageBoxRequest UnsendableCharacterBox(const QString& dialog_caption, bool password);
// Connect refused: the stored names and password make a dial request that is too long.
MessageBoxRequest DialRequestTooLongBox(std::size_t bytes, std::size_t budget);
// The entry's stored password cannot be read (said once per entry and run).
MessageBoxRequest PasswordUnreadableBox(const std::string& entry_cp932, const Error& facts);
// Connect refused: the entry's stored password cannot be read.
MessageBoxRequest DialWithoutPasswordBox(const std::string& entry_cp932);
// The user cancelled naming a server at first start; OK names one, Cancel ends the program.
MessageBoxRequest ServerNameRequiredBox(const QString& main_window_caption);
// The stored default entry is not the one the server shares.
MessageBoxRequest CurrentEntryNotSharedBox(const QString& dialog_caption);
// The user picked an entry the server does not share.
MessageBoxRequest ChosenEntryNotSharedBox(const QString& dialog_caption);
// The secure channel. First contact: the server's name and fingerprint, Yes pins it, No
// abandons the connection.
MessageBoxRequest ConfirmServerIdentityBox(const std::string& server_cp932,
                                           const std::string& fingerprint);
// The server's identity is not the pinned one: nothing was sent, and how to check.
MessageBoxRequest ServerIdentityChangedBox(const std::string& server_cp932,
                                           const std::string& fingerprint);
// The server serves approved clients only: the fingerprint to give the administrator.
MessageBoxRequest ClientNotApprovedBox(const std::string& server_cp932,
                                       const std::string& own_fingerprint);
// The server dialog forgot the identity pinned for the server.
MessageBoxRequest IdentityForgottenBox(const std::string& server_cp932);
// The desktop notifications of the tray: what happened to the watched entry's line.
struct NotificationText {
  QString summary;
  QString body;
};
NotificationText LinkUpNotification(const std::string& entry_cp932);
// The line went down without this window hanging it up.
NotificationText LinkDroppedNotification(const std::string& entry_cp932);
// A dial this window started ended without a line; `reason` is the exchange's last text before
// its end (empty when there was none).
NotificationText DialFailedNotification(const std::string& entry_cp932, const QString& reason);
// An exception that ended a handler (a settings value of the wrong type, for one).
MessageBoxRequest ExceptionBox(const std::exception& error);
// What went wrong with the settings (or the password key), and what to do, for a box.
QString SettingsFailureText(const Error& error);

// Exit codes of the program.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitSettingsUnavailable = 1;
inline constexpr int kExitInvalidPort = 2;

}  // namespace quenlow::gui
