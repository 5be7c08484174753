// The client side of the control channel: four request-reply transactions run on the caller's
// thread, and the dial exchange whose messages a reader thread hands to a DialObserver.
//
// Protocol texts (requests, replies, LastErrorText, event texts) are CP932 byte strings;
// the windows convert them for display.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/core/dial_observer.h"

namespace quenlow::pipe {
class ClientPipe;
}

namespace quenlow::client {

class DialDelivery;

// Server, entry, user name and password, CP932, each cut to at most 255 bytes (at a character
// boundary) when set.
class ConnectionSettings {
 public:
  static constexpr std::size_t kMaxFieldBytes = 255;

  const std::string& server_name() const { return server_name_; }
  const std::string& entry_name() const { return entry_name_; }
  const std::string& user_name() const { return user_name_; }
  const std::string& password() const { return password_; }
  void set_server_name(std::string_view cp932);
  void set_entry_name(std::string_view cp932);
  void set_user_name(std::string_view cp932);
  void set_password(std::string_view cp932);

 private:
  std::string server_name_, entry_name_, user_name_, password_;
};

// "Win32 Error (%d) : %s" with the system's text for `code` (errno), CP932, at most 255 bytes.
// The text is strerror's in the user's locale (taken to be UTF-8), as the C library gives it
// (no line break); a code the C library does not know gets "Format message failed.  Error: %d\n".
// A longer result is cut at a CP932 character boundary (see win32_error_text.h).
std::string FormatWin32Error(int code);

class PipeClient {
 public:
  PipeClient();
  ~PipeClient();  // closes a running dial exchange and joins its reader
  PipeClient(const PipeClient&) = delete;
  PipeClient& operator=(const PipeClient&) = delete;

  ConnectionSettings& connection_settings() { return settings_; }
  // The description of the last failed transaction or dial start (CP932, <= 255 bytes).
  const std::string& LastErrorText() const { return last_error_text_; }
  // The shared entry's name from the last successful entry list.
  const std::string& SharedEntryName() const { return shared_entry_name_; }

  // The presence probe; leaves LastErrorText alone and gives the error code to the caller.
  // Waits at most the pipe's default 1000 ms for the instance.
  bool ProbeServer(int& error_code);
  // The next three wait for the instance as long as the server lives. QueryStatus refuses an
  // entry name that makes its request longer than the service's 256-byte limit (EMSGSIZE in
  // LastErrorText, nothing sent).
  bool QueryEntries(std::vector<std::string>& entries, std::string& shared_name);
  bool HangupEntry(std::string& reply);
  bool QueryStatus(std::string& reply);
  // Opens the dial exchange and starts the reader thread, which calls `observer` for every
  // message (see DialObserver: which thread, in what order, how long it must live). Fails
  // (LastErrorText) when the instance is busy (EBUSY), the server cannot be reached, the request
  // cannot be written, or an exchange is still open (EBUSY: close it first).
  bool StartDial(DialObserver& observer);
  // Ends the exchange: closes the observer's gate (no call begins from now on; one in progress
  // is waited for), closes the pipe (a read in progress fails and the reader ends quietly), joins
  // the reader thread and releases the pipe. The reader's thread object is released here, not
  // when its thread ends. Safe to call when no exchange is open. Call it on the thread that
  // started the dial, never from the observer.
  void CloseDialExchange();
  bool DialExchangeOpen() const;

 private:
  ConnectionSettings settings_;
  std::string last_error_text_;
  std::string shared_entry_name_;
  std::unique_ptr<pipe::ClientPipe> dial_pipe_;
  // The open exchange's way to its observer; lives as long as the pipe.
  std::unique_ptr<DialDelivery> dial_delivery_;
  std::thread reader_;
};

}  // namespace quenlow::client
