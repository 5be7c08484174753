#include "service/host/pipe_thread.h"

#include "common/protocol_texts.h"
#include "service/core/request_handlers.h"
#include "service/host/service_events.h"

namespace quenlow::service {
namespace {

// Writes each message to the granted client as its text and NUL.
class InstanceSink final : public MessageSink {
 public:
  explicit InstanceSink(pipe::PipeInstance& instance) : instance_(instance) {}
  bool WriteMessage(std::string_view text) override {
    std::string message(text);
    message.push_back('\0');
    return instance_.WriteMessage(message) == 0;
  }

 private:
  pipe::PipeInstance& instance_;
};

}  // namespace

TPipeThread::TPipeThread(ras::RasApi& ras, Sleeper& hangup_sleeper, eventlog::EventLog& event_log,
                         std::uint16_t port)
    : state_(ras, hangup_sleeper) {
  // Every client on the network may open the channel for reading and writing: that is what lets
  // the desktops on the LAN drive the gateway, and over TCP there is no access list to build.
  if (pipe::ListenPipe(pipe::ListenOptions{.port = port}, server_, &bound_port_) != 0) {
    server_.reset();
    event_log.LogEvent(events::kPipeNotCreated, events::kInsertion);
    return;
  }
  event_log.LogEvent(events::kChannelReady, events::kInsertion);
  state_.CurrentConnection = ras::kNoConnection;
}

TPipeThread::~TPipeThread() {
  Terminate();
  if (thread_.joinable()) thread_.join();
}

void TPipeThread::Start() {
  thread_ = std::thread([this] {
    if (server_ != nullptr) ServeClients();
    finished_.set_value();
  });
}

void TPipeThread::Terminate() {
  terminated_.store(true, std::memory_order_release);
  if (server_ != nullptr) server_->Stop();
}

bool TPipeThread::WaitFor(std::chrono::milliseconds timeout) {
  if (!thread_.joinable()) return true;
  if (finished_future_.wait_for(timeout) != std::future_status::ready) return false;
  thread_.join();
  return true;
}

void TPipeThread::ServeClients() {
  while (!terminated_.load(std::memory_order_acquire)) {
    std::unique_ptr<pipe::PipeInstance> instance = server_->WaitForClient();
    if (instance == nullptr) break;  // stopped
    ServeOneClient(*instance);
    instance->Disconnect();
  }
}

void TPipeThread::ServeOneClient(pipe::PipeInstance& instance) {
  std::string request;
  // A request that is too long, never complete, or from a client that left gets no reply.
  if (instance.ReadMessage(protocol::kMaxRequestBytes, kRequestReadTimeout, request) != 0) return;
  InstanceSink sink(instance);
  state_.sink = &sink;
  DispatchRequest(state_, request);
  state_.sink = nullptr;
  sink.WriteMessage(state_.ReplyBuffer);
}

}  // namespace quenlow::service
