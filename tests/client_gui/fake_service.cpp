/*
 * Runs a scripted pipe server on one background thread, which takes clients one at a time, reads
 * one request from each, records it and answers it. Test threads change replies, holds and gates
 * through the public methods, and the serving thread reads that state under the same mutex. A dial
 * request gets a list of messages, other requests a single reply. Stopping has to wake both the
 * waits at a gate and the wait for a client, or the join would block.
 */
#include "tests/client_gui/fake_service.h"

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "common/protocol_texts.h"
#include "tests/support/service_process.h"

namespace quenlow::gui::testing {
namespace {

constexpr std::size_t kRequestCapacity = protocol::kMaxRequestBytes;
constexpr std::chrono::seconds kRequestTimeout{5};
// A held stream gives up after this long, so a failing test cannot hang the suite.
constexpr std::chrono::seconds kGateLimit{30};

// The NUL is counted in the string's size, so "OK" goes out as three bytes.
std::string Message(const std::string& text) { return text + '\0'; }

}  // namespace

std::string EntryListReply(const std::string& shared_cp932,
                           const std::vector<std::string>& entries) {
  // Entries {"A", "B"} shared as "S" give "S\r\n2\r\nA\r\nB\r\n"; no entries still give a count
  // line of 0.
  std::string reply = shared_cp932 + "\r\n" + std::to_string(entries.size()) + "\r\n";
  for (const std::string& entry : entries) reply += entry + "\r\n";
  return reply;
}

FakeService::FakeService(std::uint16_t port)
    : entry_list_reply_(EntryListReply("", {})),
      status_reply_(protocol::kStatusDisconnected.cp932),
      hangup_reply_(protocol::kReplyHungUp.cp932) {
  if (pipe::ListenPipe(pipe::ListenOptions{.port = port}, server_, &port_) != 0) {
    throw std::runtime_error("the fake service cannot listen");
  }
  // Started last, because Serve() uses server_ and the replies at once; a throw above leaves no
  // thread to join.
  thread_ = std::thread([this] { Serve(); });
}

FakeService::~FakeService() {
  Stop();
  thread_.join();
}

void FakeService::Stop() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the mutex, so a waiter cannot test its condition, miss the change and then sleep
    // through the notification.
    stopping_ = true;
  }
  released_changed_.notify_all();
  server_->Stop();
}

void FakeService::SetEntryListReply(std::string reply) {
  const std::lock_guard lock(mutex_);
  entry_list_reply_ = std::move(reply);
}

void FakeService::SetStatusReply(std::string reply) {
  const std::lock_guard lock(mutex_);
  status_reply_ = std::move(reply);
}

void FakeService::SetHangupReply(std::string reply) {
  const std::lock_guard lock(mutex_);
  hangup_reply_ = std::move(reply);
}

void FakeService::SetDialStream(std::vector<DialMessage> stream) {
  const std::lock_guard lock(mutex_);
  dial_stream_ = std::move(stream);
}

void FakeService::HoldEntryLists(bool hold) {
  {
    const std::lock_guard lock(mutex_);
    entry_lists_held_ = hold;
  }
  released_changed_.notify_all();
}

void FakeService::Release() {
  {
    const std::lock_guard lock(mutex_);
    ++releases_;
  }
  released_changed_.notify_all();
}

std::vector<std::string> FakeService::Requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

int FakeService::CountRequests(const std::string& command) const {
  const std::lock_guard lock(mutex_);
  int count = 0;
  for (const std::string& request : requests_) {
    // A prefix match: "StatusEntry" also counts "StatusEntry\tOffice".
    if (request.compare(0, command.size(), command) == 0) ++count;
  }
  return count;
}

bool FakeService::WaitUntilIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return idle_changed_.wait_for(lock, limit, [this] { return !serving_client_; });
}

void FakeService::Serve() {
  for (;;) {
    std::unique_ptr<pipe::PipeInstance> instance = server_->WaitForClient();
    if (!instance) return;
    {
      const std::lock_guard lock(mutex_);
      serving_client_ = true;
    }
    Serve(*instance);
    instance.reset();  // hands the instance to the next client
    {
      const std::lock_guard lock(mutex_);
      // Cleared only after the reset above, so whoever sees idle finds the instance already given
      // back.
      serving_client_ = false;
    }
    idle_changed_.notify_all();
  }
}

void FakeService::Serve(pipe::PipeInstance& instance) {
  std::string message;
  if (instance.ReadMessage(kRequestCapacity, kRequestTimeout, message) != 0) {
    instance.Disconnect();
    return;
  }
  // Without a NUL, find() gives npos and the whole message is the request.
  const std::string request = message.substr(0, message.find('\0'));
  {
    const std::lock_guard lock(mutex_);
    // Recorded before answering, so a test can see a request whose reply is still held.
    requests_.push_back(request);
  }
  Answer(instance, request);
}

void FakeService::Answer(pipe::PipeInstance& instance, const std::string& request) {
  const auto starts_with = [&request](std::string_view command) {
    return request.compare(0, command.size(), command) == 0;
  };
  std::string reply;
  {
    std::unique_lock lock(mutex_);
    if (request == protocol::kCommandQueryEntry) {
      // The wait frees the mutex, so HoldEntryLists() can get in; the reply is copied afterwards
      // and includes changes made during the hold.
      if (!released_changed_.wait_for(lock, kGateLimit,
                                      [&] { return stopping_ || !entry_lists_held_; })) {
        return;
      }
      reply = entry_list_reply_;
    } else if (starts_with(protocol::kCommandStatusEntry)) {
      reply = status_reply_;
    } else if (request == protocol::kCommandHungupEntry) {
      reply = hangup_reply_;
    } else if (starts_with(protocol::kCommandDialEntry)) {
      reply.clear();
    } else {
      reply = "No supported command:" + request + "\r\n";
    }
  }
  // Outside the locked block, because StreamDial() takes the same non-recursive mutex.
  if (starts_with(protocol::kCommandDialEntry)) {
    StreamDial(instance);
    return;
  }
  instance.WriteMessage(Message(reply));
  instance.Disconnect();
}

void FakeService::StreamDial(pipe::PipeInstance& instance) {
  std::vector<DialMessage> stream;
  {
    const std::lock_guard lock(mutex_);
    // Copied, so a stream under way keeps its messages when a test sets new ones.
    stream = dial_stream_;
  }
  for (const DialMessage& message : stream) {
    if (message.wait_for_release) {
      // Gates are counted over the fake's life: the n-th gate opens with the n-th Release(),
      // whether that came before the stream got there or after.
      std::unique_lock lock(mutex_);
      // After a stream with two gates, the next stream's first gate is number 3 and needs a third
      // release.
      const int gate = ++gates_reached_;
      if (!released_changed_.wait_for(lock, kGateLimit,
                                      [&] { return stopping_ || releases_ >= gate; }) ||
          stopping_) {
        return;  // the instance goes without a graceful end
      }
    }
    // Tested after the gate, so a message with both flags breaks off only once released.
    if (message.break_off) return;
    instance.WriteMessage(Message(message.text_cp932));
  }
  instance.Disconnect();
}

}  // namespace quenlow::gui::testing
