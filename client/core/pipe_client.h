// The client side of the control channel: four request-reply transactions run on the caller's
// thread, and the dial exchange whose messages a reader thread posts as DialEvent events.
//
// Protocol texts (requests, replies, LastErrorText, event texts) are CP932 byte strings;
// the windows convert them for display.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quenlow::pipe {
class ClientPipe;
}

namespace quenlow::client {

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

// The window message that carries dial-exchange texts.
inline constexpr QEvent::Type WM_DIALEVENT = static_cast<QEvent::Type>(0x8064);
inline constexpr quint32 kDialEventNotification = 0x0000FFFF;
inline constexpr quint32 kDialEventConnected = 0xFFFF0000;
inline constexpr quint32 kDialEventFailed = 0;

// One message of a dial exchange; owns its copy of the text. It is built on the reader thread
// and read on the receiver's, handed over by Qt's event queue. Receivers look at events through
// `From`, which also tells ThreadSanitizer about the hand-over: Qt's own locks are invisible to
// it in an uninstrumented Qt.
class DialEvent : public QEvent {
 public:
  DialEvent(quint32 word_param, std::string text_cp932)
      : QEvent(WM_DIALEVENT), word_param_(word_param), text_(std::move(text_cp932)) {}
  ~DialEvent() override;
  DialEvent(const DialEvent&) = delete;
  DialEvent& operator=(const DialEvent&) = delete;

  // Posts a new event to `receiver`'s thread; Qt owns it from then on and deletes it after
  // delivery, or with the receiver.
  static void Post(QObject* receiver, quint32 word_param, std::string text_cp932);
  // `event` as a DialEvent when it is one, otherwise nullptr.
  static const DialEvent* From(QEvent* event);

  quint32 word_param() const { return word_param_; }
  const std::string& text() const { return text_; }

 private:
  quint32 word_param_;
  std::string text_;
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
  // Opens the dial exchange and starts the reader, which posts a DialEvent to `receiver` for
  // every message; the last one is final (word parameter kDialEventConnected or
  // kDialEventFailed). `receiver` must live until CloseDialExchange (or this object's end).
  // Fails (LastErrorText) when the instance is busy (EBUSY), the server cannot be reached, the
  // request cannot be written, or an exchange is still open (EBUSY: close it first).
  bool StartDial(QObject* receiver);
  // Ends the exchange: closes its pipe (a read in progress fails and the reader, seeing the close,
  // posts nothing more), joins the reader thread and releases the pipe. The reader's thread
  // object is released here, not when its thread ends. Safe to call when no exchange is open.
  void CloseDialExchange();
  bool DialExchangeOpen() const;

 private:
  ConnectionSettings settings_;
  std::string last_error_text_;
  std::string shared_entry_name_;
  std::unique_ptr<pipe::ClientPipe> dial_pipe_;
  std::thread reader_;
  // Set (release) by CloseDialExchange before it closes the pipe, read (acquire) by the reader.
  std::atomic<bool> dial_closing_{false};
};

}  // namespace quenlow::client
