// quenlowctl's fixed texts for people: the help, the version line and the failure messages that
// more than one command uses. Japanese, UTF-8.
#pragma once

#include <chrono>
#include <cstddef>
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

// QUENLOW_PORT names no port (kInvalidPort): what is wrong and what to do.
std::string PortFailureText(const Error& error);

// The prompt for a password typed at a terminal, and the refusal of a line too long to be one.
std::string PasswordPromptText();
std::string PasswordLineTooLongText(std::size_t max_bytes);

}  // namespace quenlow::ctl
