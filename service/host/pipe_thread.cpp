#include "service/host/pipe_thread.h"

#include <exception>

#include "common/codepage.h"
#include "common/error_text.h"
#include "common/protocol_texts.h"
#include "common/request.h"
#include "common/secret_buffer.h"
#include "service/core/request_handlers.h"
#include "service/core/service_events.h"
#include "service/core/stack_scrub.h"
#include "service/host/service_messages.h"

namespace quenlow::service {
namespace {

// Records of different names are kept apart up to this many; then the memory starts afresh.
constexpr std::size_t kMaxNamesRecorded = 256;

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

void RecordedNotices::NameNotSent(NameRole /*role*/, std::u16string_view name) {
  try {
    if (recorded_.contains(std::u16string(name))) return;
    if (recorded_.size() == kMaxNamesRecorded) recorded_.clear();
    recorded_.emplace(name);
    // Shown as a person may read it: every control character becomes U+FFFD.
    event_log_.LogEvent(events::kNameNotSent, ShownName(codepage::Utf16ToUtf8(name)));
  } catch (const std::exception&) {
    // Without memory for the notice the name is still left out; only the record is lost.
  }
}

void RecordedNotices::MachineHiveRead(const Status& outcome) {
  if (outcome.ok()) {
    hive_problem_.reset();
    return;
  }
  if (hive_problem_ == outcome.error()) return;
  try {
    hive_problem_ = outcome.error();
    event_log_.LogEvent(events::kMachineHiveUnreadable, outcome.error().file,
                        {{"problem", MachineHiveProblemText(outcome.error())}});
  } catch (const std::exception&) {
    // Without memory for the record the shared connection is still taken as none.
  }
}

TPipeThread::TPipeThread(ras::RasApi& ras, Sleeper& hangup_sleeper, eventlog::EventLog& event_log,
                         const pipe::ListenOptions& listen, std::vector<UniqueFd> passed_sockets)
    : event_log_(event_log), notices_(event_log), state_(ras, hangup_sleeper) {
  state_.notices = &notices_;
  // Who may open the channel is the peer filter's choice (listen.peer_filter), made at accept:
  // there is no access list to build over TCP.
  listen_error_ = pipe::ListenPipe(listen, std::move(passed_sockets), server_, &bound_port_);
  if (listen_error_ != 0) {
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
    std::unique_ptr<pipe::PipeInstance> instance;
    try {
      instance = server_->WaitForClient();
    } catch (const std::exception& failure) {
      Abandon(failure.what());
      continue;
    }
    if (instance == nullptr) break;  // stopped
    ServeOneClient(*instance);
    instance->Disconnect();
  }
}

void TPipeThread::ServeOneClient(pipe::PipeInstance& instance) {
  // The request may carry a password: every plain copy is wiped once used, also when the
  // exchange ends early.
  std::string request;
  InstanceSink sink(instance);
  bool dialed = false;
  try {
    // A request that is too long, never complete, or from a client that left gets no reply.
    if (instance.ReadMessage(protocol::kMaxRequestBytes, kRequestReadTimeout, request) != 0) {
      Wipe(request);
      return;
    }
    ParsedRequest parsed(request);
    Wipe(request);
    dialed = parsed.fields.command() == protocol::kCommandDialEntry;
    RecordRequest(parsed.fields, instance.Peer());
    state_.sink = &sink;
    DispatchRequest(state_, parsed.fields);
    state_.sink = nullptr;
    RecordOutcome(parsed.fields, instance.Peer());
    sink.WriteMessage(state_.ReplyBuffer);
  } catch (const std::exception& failure) {
    // A dial's late notifications must not reach this client's sink once it is gone.
    state_.dial.Reset();
    state_.sink = nullptr;
    Wipe(request);
    Abandon(failure.what());
  }
  if (dialed) ScrubStackBelow();  // what the password left on the stack on its way
}

namespace {

// A name from the wire as a record may carry it: CP932 made UTF-8, control characters and what
// does not convert shown as U+FFFD.
std::string RecordedName(std::string_view cp932) {
  try {
    return ShownName(codepage::Cp932ToUtf8(cp932));
  } catch (const std::exception&) {
    return ShownName(cp932);
  }
}

}  // namespace

void TPipeThread::RecordRequest(const RequestFields& fields, const pipe::PeerAddress& peer) {
  const std::string& command = fields.command();
  const std::string address = peer.ToString();
  if (command == protocol::kCommandDialEntry) {
    // The password (argument 3) is never read here.
    event_log_.LogEvent(events::kDialRequested, RecordedName(fields.argument(1)),
                        {{"peer", address}, {"user", RecordedName(fields.argument(2))}});
    return;
  }
  const bool hang_up = command == protocol::kCommandHungupEntry;
  if (!hang_up && command != protocol::kCommandAbortEntry) return;
  const bool connected = state_.CurrentConnection != ras::kNoConnection;
  event_log_.LogEvent(
      hang_up ? events::kHangUpRequested : events::kAbortRequested,
      connected ? remembered_entry_ : std::string(),
      {{"peer", address},
       {"outcome", connected ? (hang_up ? "hung-up" : "aborted") : "no-connection"}});
}

void TPipeThread::RecordOutcome(const RequestFields& fields, const pipe::PeerAddress& peer) {
  const std::string& command = fields.command();
  if (command == protocol::kCommandDialEntry) {
    const bool connected = state_.ReplyBuffer == protocol::kReplyConnected.cp932;
    event_log_.LogEvent(events::kDialEnded, RecordedName(fields.argument(1)),
                        {{"peer", peer.ToString()},
                         {"user", RecordedName(fields.argument(2))},
                         {"outcome", connected ? "connected" : "failed"}});
  }
  // What the next hang-up names: the entry dialed, or the one StatusEntry found connected.
  if (command == protocol::kCommandDialEntry ||
      state_.CurrentConnection != remembered_connection_) {
    remembered_connection_ = state_.CurrentConnection;
    remembered_entry_ = remembered_connection_ == ras::kNoConnection
                            ? std::string()
                            : RecordedName(fields.argument(1));
  }
}

void TPipeThread::Abandon(const char* what) {
  event_log_.LogEvent(events::kExchangeAbandoned, what);
}

}  // namespace quenlow::service
