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
#include "client/core/dial_reader.h"
#include "common/deadline.h"
#include "common/error.h"
#include "common/secret_buffer.h"

namespace quenlow::pipe {
class ClientPipe;
struct ClientCallContext;
struct ClientSecurity;
}  // namespace quenlow::pipe

namespace quenlow::client {

class ClientChannel;

// Server, entry, user name and password, CP932, each cut to kMaxRequestFieldBytes (at a character
// boundary) when set. The password is held out of core dumps (SecretString) and wiped when it is
// replaced or goes.
class ConnectionSettings {
 public:
  const std::string& server_name() const { return server_name_; }
  const std::string& entry_name() const { return entry_name_; }
  const std::string& user_name() const { return user_name_; }
  // A view of the held password, valid until it is set again.
  std::string_view password() const { return password_.view(); }
  void set_server_name(std::string_view cp932);
  void set_entry_name(std::string_view cp932);
  void set_user_name(std::string_view cp932);
  void set_password(std::string_view cp932);

 private:
  std::string server_name_, entry_name_, user_name_;
  SecretString password_;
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
  // The description of the last failed transaction or dial start (CP932, <= 255 bytes). An
  // unknown server name is pipe::kErrorHostNotFound, described with the name and the resolver's
  // text (FormatHostNotFoundError).
  const std::string& LastErrorText() const { return last_error_text_; }
  // The same for the last failed probe, which leaves LastErrorText alone.
  const std::string& LastProbeErrorText() const { return last_probe_error_text_; }
  // The error code of the last failed call (probe included), 0 after a success; and the
  // fingerprint of the server's certificate from the last call that ran a TLS handshake
  // (empty when it went plain), also when the identity check refused it.
  int LastErrorCode() const { return last_error_code_; }
  const std::string& LastServerFingerprint() const { return last_server_fingerprint_; }

  // The secure channel every call uses from now on (it must outlive them); null: plain frames
  // whatever the server's address. Its fingerprint goes into the text of a refusal by a server
  // that serves approved clients only.
  void set_channel(ClientChannel* channel) { channel_ = channel; }
  // This client's own fingerprint, once the channel has made its identity; "" otherwise.
  std::string OwnFingerprint() const;
  // After a call failed with kErrorPinnedIdentities: why the pins could not be used.
  Error PinnedIdentitiesError() const;

  // Every transaction and every dial start from now on ends by `deadline` at the latest, failing
  // with ETIMEDOUT: connecting, the wait for the instance, the request and the reply. Each step
  // keeps its own shorter limit too. Deadline::Never() (the start) leaves only those. The dial's
  // messages are read without it: the exchange's owner closes the exchange when it will wait no
  // longer.
  void set_deadline(const Deadline& deadline) { deadline_ = deadline; }
  const Deadline& deadline() const { return deadline_; }
  // The shared entry's name from the last successful entry list.
  const std::string& SharedEntryName() const { return shared_entry_name_; }

  // The presence probe; leaves LastErrorText alone and gives the error code to the caller (and
  // its description to LastProbeErrorText). Waits at most the pipe's default 1000 ms for the
  // instance.
  bool ProbeServer(int& error_code);
  // The next three wait for the instance as long as the server lives. QueryStatus refuses an
  // entry name its request has no room for (StatusRequestRoom: EMSGSIZE in LastErrorText,
  // nothing sent).
  bool QueryEntries(std::vector<std::string>& entries, std::string& shared_name);
  bool HangupEntry(std::string& reply);
  bool QueryStatus(std::string& reply);
  // Opens the dial exchange and starts the reader thread, which calls `observer` for every
  // message (see DialObserver: which thread, in what order, how long it must live) and gives up
  // on a server beyond `limits` (see RunDialReader). Fails (LastErrorText) when the instance is
  // busy (EBUSY), the server cannot be reached, the request cannot be written, or an exchange is
  // still open (EBUSY: close it first). The request, which holds the password, is wiped once
  // written.
  bool StartDial(DialObserver& observer, DialLimits limits = {});
  // Ends the exchange: closes the observer's gate (no call begins from now on; one in progress
  // is waited for), closes the pipe (a read in progress fails and the reader ends quietly), joins
  // the reader thread and releases the pipe. The reader's thread object is released here, not
  // when its thread ends. Safe to call when no exchange is open. Call it on the thread that
  // started the dial, never from the observer.
  void CloseDialExchange();
  bool DialExchangeOpen() const;

 private:
  // One request-reply transaction that waits for the instance as long as the server lives:
  // `reply_text` is the reply up to its NUL. False with LastErrorText when the call failed.
  bool Transact(const std::string& request, std::size_t reply_bytes, std::string& reply_text);
  // A failed call's description; `context` tells the resolver's part.
  std::string ErrorText(int error, const pipe::ClientCallContext& context) const;
  pipe::ClientCallContext CallContext() const;
  // Keeps what the finished call `context` learnt (error code, server fingerprint).
  void Note(int error, const pipe::ClientCallContext& context);

  ConnectionSettings settings_;
  Deadline deadline_ = Deadline::Never();
  std::string last_error_text_;
  std::string last_probe_error_text_;
  int last_error_code_ = 0;
  std::string last_server_fingerprint_;
  ClientChannel* channel_ = nullptr;
  std::string shared_entry_name_;
  std::unique_ptr<pipe::ClientPipe> dial_pipe_;
  // The open exchange's way to its observer; lives as long as the pipe.
  std::unique_ptr<DialDelivery> dial_delivery_;
  std::thread reader_;
};

}  // namespace quenlow::client
