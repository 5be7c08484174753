// A scripted stand-in for QuenlowS on loopback, built on the pipe's own server side. It records
// the requests the client sends, answers them with the texts a test sets (any status text, at
// any moment), holds a dial stream back at gates the test opens, and can break a dial exchange
// off, which the real service never does.
//
// Tests that need only what the real service does use it instead (end_to_end_test.cpp,
// entry_dialog_test.cpp): both are reached the same way, through QUENLOW_PORT and a server name
// for 127.0.0.1.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/pipe/message_pipe.h"

namespace quenlow::gui::testing {

// One message of a dial stream.
struct DialMessage {
  std::string text_cp932{};
  bool wait_for_release = false;  // hold the stream before this message until Release()
  bool break_off = false;         // instead of this message, drop the connection
};

// The QueryEntry reply "shared\r\ncount\r\nname\r\n..." for CP932 names.
std::string EntryListReply(const std::string& shared_cp932,
                           const std::vector<std::string>& entries);

class FakeService {
 public:
  // Listens on `port` on every address; 0 takes a free port.
  explicit FakeService(std::uint16_t port = 0);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  std::uint16_t port() const { return port_; }

  void SetEntryListReply(std::string reply);
  void SetStatusReply(std::string reply);
  void SetHangupReply(std::string reply);
  void SetDialStream(std::vector<DialMessage> stream);
  // While held, entry lists are answered only once they are let go (a list slow to come).
  void HoldEntryLists(bool hold);
  // Opens the next gate of the dial streams (the first call the first gate, and so on).
  void Release();
  // Stops serving; later connections are refused.
  void Stop();
  // Waits until no exchange holds the single instance, so that a dial, which does not wait for
  // it, finds it free. False when that took longer than `limit`.
  bool WaitUntilIdle(std::chrono::milliseconds limit = std::chrono::seconds(10));

  // The texts of the requests received so far, in order.
  std::vector<std::string> Requests() const;
  // How many requests started with `command` (for example "StatusEntry").
  int CountRequests(const std::string& command) const;

 private:
  void Serve();
  void Serve(pipe::PipeInstance& instance);
  void Answer(pipe::PipeInstance& instance, const std::string& request);
  void StreamDial(pipe::PipeInstance& instance);

  std::unique_ptr<pipe::PipeServer> server_;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable released_changed_;
  std::string entry_list_reply_;
  std::string status_reply_;
  std::string hangup_reply_;
  std::vector<DialMessage> dial_stream_;
  std::vector<std::string> requests_;
  int releases_ = 0;
  bool entry_lists_held_ = false;
  int gates_reached_ = 0;
  bool stopping_ = false;
  bool serving_client_ = false;
  std::condition_variable idle_changed_;
  std::thread thread_;
};

}  // namespace quenlow::gui::testing
