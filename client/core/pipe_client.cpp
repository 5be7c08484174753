/*
 * Carries out the client's exchanges with the service over a named pipe: single calls that send
 * one request and read one reply, and a dial whose replies a reader thread takes. Each exchange
 * starts from CallContext, which supplies the shared deadline and the channel's security, and Note
 * records its error and the server's fingerprint. StartDial hands the open pipe and its gate to
 * the reader, and CloseDialExchange must take them back before another dial can start.
 */
#include "client/core/pipe_client.h"

#include <cerrno>
#include <functional>
#include <system_error>

#include "client/core/entry_list_reply.h"
#include "client/core/request_shape.h"
#include "client/core/secret_scratch.h"
#include "client/core/secure_channel.h"
#include "client/core/win32_error_text.h"
#include "common/bounded_format.h"
#include "common/protocol_texts.h"
#include "common/request.h"
#include "platform/pipe/message_pipe.h"

namespace quenlow::client {
namespace {

constexpr std::size_t kProbeReplyBytes = 80;
constexpr std::size_t kEntryListReplyBytes = 12850;
constexpr std::size_t kHangupReplyBytes = 256;
constexpr std::size_t kStatusReplyBytes = 256;

// The name is built to its full length: a server name the resolver cannot take fails there, with
// the unknown-host error, rather than being cut to some other, possibly existing, name.
std::string ClientPipeName(const ConnectionSettings& settings) {
  return Format(protocol::kClientPipeNameFormat,
                {settings.server_name(), protocol::kClientPipeSuffix});
}

}  // namespace

PipeClient::PipeClient() = default;

// The reader holds references to the pipe and the gate, and destroying a std::thread that is still
// joinable would terminate the process, so the exchange is closed first.
PipeClient::~PipeClient() { CloseDialExchange(); }

pipe::ClientCallContext PipeClient::CallContext() const {
  pipe::ClientCallContext context;
  context.deadline = deadline_;
  context.security = channel_ != nullptr ? &channel_->security() : nullptr;
  return context;
}

std::string PipeClient::OwnFingerprint() const {
  return channel_ != nullptr ? channel_->OwnFingerprint() : std::string();
}

Error PipeClient::PinnedIdentitiesError() const {
  return channel_ != nullptr ? channel_->PinnedIdentitiesError() : Error();
}

void PipeClient::Note(int error, const pipe::ClientCallContext& context) {
  last_error_code_ = error;
  last_server_fingerprint_ = context.server_fingerprint;
}

std::string PipeClient::ErrorText(int error, const pipe::ClientCallContext& context) const {
  if (error == pipe::kErrorHostNotFound) {
    return FormatHostNotFoundError(settings_.server_name(), context.resolver_error);
  }
  // These errors are worded with both fingerprints, the server's from this call and the client's
  // own; other codes fall through to the system error text.
  if (error == pipe::kErrorSecureChannel || error == pipe::kErrorServerIdentityUnknown ||
      error == pipe::kErrorServerIdentityChanged || error == pipe::kErrorClientNotApproved) {
    return FormatSecureChannelError(error, settings_.server_name(), context.server_fingerprint,
                                    OwnFingerprint());
  }
  return FormatWin32Error(error);
}

bool PipeClient::ProbeServer(int& error_code) {
  std::string reply;
  pipe::ClientCallContext context = CallContext();
  error_code = pipe::CallNamedPipe(ClientPipeName(settings_), ProbeRequestMessage(),
                                   kProbeReplyBytes, pipe::WaitRule::Default(), reply, context);
  Note(error_code, context);
  // A failed probe has a text of its own, so last_error_text_ still describes the last failed
  // request.
  if (error_code != 0) last_probe_error_text_ = ErrorText(error_code, context);
  return error_code == 0;
}

bool PipeClient::Transact(const std::string& request, std::size_t reply_bytes,
                          std::string& reply_text) {
  std::string message;
  pipe::ClientCallContext context = CallContext();
  const int error = pipe::CallNamedPipe(ClientPipeName(settings_), request, reply_bytes,
                                        pipe::WaitRule::Forever(), message, context);
  Note(error, context);
  if (error != 0) {
    last_error_text_ = ErrorText(error, context);
    return false;
  }
  // The caller's string is written only on success; after a failure it holds what it held before.
  reply_text = MessageText(message);
  return true;
}

bool PipeClient::QueryEntries(std::vector<std::string>& entries, std::string& shared_name) {
  std::string reply;
  if (!Transact(QueryEntriesRequestMessage(), kEntryListReplyBytes, reply)) return false;
  EntryListReply list = ParseEntryListReply(reply);
  // The name is copied into the member before the next line moves it out to the caller; swapped,
  // the member would be set from a moved-from string.
  shared_entry_name_ = list.shared_name;
  shared_name = std::move(list.shared_name);
  entries = std::move(list.entries);
  return true;
}

bool PipeClient::HangupEntry(std::string& reply) {
  return Transact(HangupRequestMessage(), kHangupReplyBytes, reply);
}

bool PipeClient::QueryStatus(std::string& reply) {
  // Refused whole when the service would not serve it: a cut entry name could ask for another
  // entry's status.
  if (!StatusRequestRoom(settings_.entry_name()).fits()) {
    last_error_text_ = FormatWin32Error(EMSGSIZE);
    return false;
  }
  return Transact(StatusRequestMessage(settings_.entry_name()), kStatusReplyBytes, reply);
}

bool PipeClient::StartDial(DialObserver& observer, DialLimits limits) {
  // An exchange counts as open until CloseDialExchange, even when the reader has already delivered
  // the final message, so an owner must close a finished dial before starting the next.
  if (DialExchangeOpen()) {
    last_error_text_ = FormatWin32Error(EBUSY);
    return false;
  }
  std::unique_ptr<pipe::ClientPipe> dial_pipe;
  pipe::ClientCallContext context = CallContext();
  int error = pipe::OpenPipeNoWait(ClientPipeName(settings_), dial_pipe, context);
  Note(error, context);
  if (error != 0) {
    last_error_text_ = ErrorText(error, context);
    return false;
  }
  // One longer than the service's 256 bytes is still sent: the service drops it and the reader's
  // first read reports the failure.
  std::string request =
      DialRequestMessage(settings_.entry_name(), settings_.user_name(), settings_.password());
  // Opening the pipe may have used up the time, so the deadline is checked again before the
  // request goes out; an expired one is reported as ETIMEDOUT with nothing written.
  error = deadline_.Expired() ? ETIMEDOUT : dial_pipe->WriteMessage(request);
  // Wiped ahead of the error check, so the copy of the password in the request is cleared whether
  // or not the write succeeded.
  Wipe(request);
  // The reader thread about to start would begin with a copy of them.
  ClearVectorRegisters();
  if (error != 0) {
    dial_pipe->Close();
    last_error_text_ = FormatWin32Error(error);
    return false;
  }
  // The gate and the pipe live on the heap because the reader keeps references to them: moving the
  // unique_ptrs into the members below changes the owner but not the addresses.
  auto delivery = std::make_unique<DialDelivery>(observer);
  try {
    reader_ = std::thread(RunDialReader, std::ref(*dial_pipe), std::ref(*delivery), limits);
  } catch (const std::system_error& e) {
    // The members are still unset when the thread cannot be started, so DialExchangeOpen stays
    // false and a later StartDial is not refused as busy.
    dial_pipe->Close();
    last_error_text_ = FormatWin32Error(e.code().value());
    return false;
  }
  dial_pipe_ = std::move(dial_pipe);
  dial_delivery_ = std::move(delivery);
  return true;
}

void PipeClient::CloseDialExchange() {
  if (!dial_pipe_) return;
  // The order matters. The gate closes first, so the read failure caused by closing the pipe does
  // not reach the observer as a lost connection. Closing the pipe then ends the reader's wait for
  // a message, and without that the join could last until the silence limit, 120 seconds by
  // default.
  dial_delivery_->Close();
  dial_pipe_->Close();
  if (reader_.joinable()) reader_.join();
  // The reader is done with the pipe and the gate only now; they are released with the exchange.
  dial_pipe_.reset();
  dial_delivery_.reset();
}

bool PipeClient::DialExchangeOpen() const { return dial_pipe_ != nullptr; }

}  // namespace quenlow::client
