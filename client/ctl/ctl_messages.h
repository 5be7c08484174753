// Every sentence quenlowctl says to a person: the help, the version line, the refusals, the
// failures and the results. Japanese, UTF-8. The commands choose which; the words are here.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace quenlow::ctl {

std::string HelpText();
std::string VersionText();
// After a usage error: where to read how the program is used.
std::string UsageHintText();

// The server could not be reached or did not answer; `error_utf8` is the client core's text
// ("Win32 Error (111) : ...").
std::string CommunicationFailureText(std::string_view server_utf8, std::string_view error_utf8);
// The stored settings (or the password key) cannot be used: what happened and what to do.
std::string SettingsFailureText(const Error& error);
// The password stored for the entry cannot be read (its key file is missing, damaged or not
// the user's, or the blob does not open): nothing was dialed, and how to dial anyway.
std::string StoredPasswordFailureText(const Error& error);
// `store` could not write the settings (or the password key): what happened and what to do.
std::string StoreFailureText(const Error& error);
// `store` was to keep the stored password beside a new user name, and it cannot be read.
std::string KeptPasswordUnreadableText(const Error& error);
// `stored`: the entry's stored password is there but cannot be read (the line for standard
// error, and the "password_error" of --json).
std::string StoredPasswordUnreadableNote(const Error& error);
// The dial exchange could not be opened because another client's exchange holds the service.
std::string ServiceBusyText(std::string_view server_utf8, std::string_view error_utf8);
// The run's time limit (--timeout, `seconds`) passed before the server answered; `error_utf8` is
// the client core's ETIMEDOUT text.
std::string TimeoutText(std::string_view server_utf8, std::chrono::seconds seconds,
                        std::string_view error_utf8);
// The same while a dial was under way: the dial may go on at the server.
std::string DialTimeoutText(std::string_view server_utf8, std::chrono::seconds seconds,
                            std::string_view error_utf8);
// The dial exchange ended without the service's final reply: `why` from the client core
// (kDialConnectionLost, kDialTooManyMessages, kDialServerSilent), `error_utf8` its text.
std::string DialBrokenOffText(std::string_view server_utf8, const Error& why,
                              std::string_view error_utf8);
// The secure channel. The server's identity is not pinned yet (`fingerprint` is what it
// presented): nothing was sent, and how to check and pin it.
std::string ServerIdentityUnknownText(std::string_view server_utf8, std::string_view fingerprint);
// The server presented another identity than the pinned one: nothing was sent, what it may mean
// and how to check.
std::string ServerIdentityChangedText(std::string_view server_utf8, std::string_view fingerprint);
// The server serves approved clients only and this one is not: the fingerprint to give the
// administrator.
// forget-server: the pin is gone, and what to check at the next connection.
std::string ServerIdentityForgottenText(std::string_view server_utf8);
// forget-server: the user's settings could not be changed.
std::string PinnedIdentitiesFailureText(const Error& error);
// The pins could not be read or written while connecting (client::kErrorPinnedIdentities): a
// local file's fault, named with what to do; nothing was sent.
std::string PinnedIdentitiesUnusableText(std::string_view server_utf8, const Error& error);
std::string ClientNotApprovedText(std::string_view server_utf8, std::string_view own_fingerprint);
// This client's own key pair could not be made or read.
std::string ClientIdentityFailureText(const Error& error);

// A request cannot carry what it would need: an entry name of `entry_bytes` (CP932) where the
// request has room for `room`, or for dial an entry name, user name and password of
// `names_bytes` together. The password is never shown.
std::string EntryNameTooLongForRequestText(std::string_view entry_utf8, std::size_t entry_bytes,
                                           std::size_t room);
std::string DialRequestTooLongText(std::size_t names_bytes, std::size_t room);

// The names of the fields typed on the command line, as the refusals name them.
inline constexpr std::string_view kServerNameWord = "サーバー名";
inline constexpr std::string_view kEntryNameWord = "エントリー名";
inline constexpr std::string_view kUserNameWord = "ユーザー名";
inline constexpr std::string_view kPasswordWord = "パスワード";

// A typed field a request cannot carry. `what` names the field (a word above); `typed_utf8` is
// quoted back, and is nullopt for the password, which is never shown.
enum class FieldProblem { kTab, kNul, kNotCp932, kTooLong };
std::string FieldProblemText(FieldProblem problem, std::string_view what,
                             std::optional<std::string_view> typed_utf8);
// Nothing names the server, or the entry `subcommand_name` needs.
std::string MissingServerText();
std::string MissingEntryText(std::string_view subcommand_name);

// The command line's refusals (usage errors).
std::string PasswordOnCommandLineText();
std::string UnknownOptionText(std::string_view option);
std::string OptionTakesNoValueText(std::string_view long_name);
std::string OptionNeedsValueText(std::string_view option);
std::string TimeoutOutOfRangeText(long long max_seconds, std::string_view typed);
std::string NoSubcommandText();
std::string UnknownSubcommandText(std::string_view typed);
std::string OneEntryNameOnlyText(std::string_view subcommand_name);
std::string NoOperandTakenText(std::string_view subcommand_name, std::string_view extra);
std::string EmptyEntryNameText();
std::string EmptyServerNameText();
std::string FingerprintTakesNoServerText();
std::string ForgetServerTakesNoTlsText();
// --user and --password-stdin (`option`) given to a command that takes no credentials.
std::string CredentialsOptionMisplacedText(std::string_view option);
// Options that need the server, given to a command that only handles this user's settings.
std::string LocalCommandTakesNoServerText(std::string_view subcommand_name);
std::string LocalCommandTakesNoTimeoutText(std::string_view subcommand_name);
std::string LocalCommandTakesNoTlsText(std::string_view subcommand_name);
std::string StoreNeedsSomethingText();

// Standard input for --password-stdin: empty, or not readable (`error_text`, the system's).
std::string PasswordInputEmptyText();
std::string PasswordInputUnreadableText(std::string_view error_text);

// Results. probe: the service answered; entries: the service could not list its phonebook.
std::string ServiceAnsweredText(std::string_view server_utf8);
std::string EntryListFailedText(std::string_view server_utf8);
// dial: the service's final reply was not 接続完了.
std::string DialNotConnectedText(std::string_view entry_utf8);
// stored: the lines that show an entry's user name and whether its password is stored.
std::string StoredUserNameLine(std::string_view user_utf8);
std::string StoredPasswordLine(bool stored, bool unreadable);
// store: what was stored for the entry.
std::string CredentialsStoredText(std::string_view entry_utf8, bool user, bool password);

// The run ended on something unforeseen (`what`, the exception's text); standard output could
// not be written (`after_run`: a command ran and its output may be lost).
std::string UnexpectedErrorText(std::string_view what);
std::string StandardOutputFailedText(bool after_run);

// QUENLOW_PORT names no port (kInvalidPort): what is wrong and what to do.
std::string PortFailureText(const Error& error);

// The prompt for a password typed at a terminal, and the refusal of a line too long to be one.
std::string PasswordPromptText();
std::string PasswordLineTooLongText(std::size_t max_bytes);

}  // namespace quenlow::ctl
