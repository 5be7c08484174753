// The listener: owns the control channel's single instance and serves one client after
// another, one request and one reply (or a dial stream) each.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "common/request.h"
#include "platform/eventlog/event_log.h"
#include "platform/pipe/message_pipe.h"
#include "platform/ras/ras_api.h"
#include "service/core/listener_state.h"

namespace quenlow::service {

// How long a granted client may take to send its request before it is dropped, so that one
// silent peer cannot hold the single instance.
inline constexpr std::chrono::seconds kRequestReadTimeout{5};

// The handlers' notices as warning records. A name is recorded once, not at every request that
// meets it: clients poll every few seconds, and a record per poll would bury everything else.
class RecordedNotices final : public AdministratorNotices {
 public:
  explicit RecordedNotices(eventlog::EventLog& event_log) : event_log_(event_log) {}
  void NameNotSent(NameRole role, std::u16string_view name) override;
  // A problem is recorded once, not at every poll; a good read forgets it, so that the same
  // problem coming back is recorded again.
  void MachineHiveRead(const Status& outcome) override;

 private:
  eventlog::EventLog& event_log_;
  std::set<std::u16string> recorded_;  // the listener's thread only
  std::optional<Error> hive_problem_;  // the listener's thread only
};

class TPipeThread {
 public:
  // Opens the channel as `listen` says (its port, and the queue's size), or on the sockets systemd
  // passed when there are any, logging the outcome; does not serve yet.
  TPipeThread(ras::RasApi& ras, Sleeper& hangup_sleeper, eventlog::EventLog& event_log,
              const pipe::ListenOptions& listen, std::vector<UniqueFd> passed_sockets = {});
  ~TPipeThread();
  TPipeThread(const TPipeThread&) = delete;
  TPipeThread& operator=(const TPipeThread&) = delete;

  // Whether the channel is open, and on which port (the one asked for, or the free one the
  // kernel chose when 0 was asked for); when it is not, the errno of the failed listen.
  bool Listening() const { return server_ != nullptr; }
  int listen_error() const { return listen_error_; }
  std::uint16_t bound_port() const { return bound_port_; }
  // Starts ServeClients on the listener thread; it ends at once when no channel exists.
  void Start();
  // Asks the loop to end: it finishes the exchange in progress, if any, and serves no more.
  void Terminate();
  // Waits up to `timeout` for the loop to end; true when it has.
  bool WaitFor(std::chrono::milliseconds timeout);

 private:
  void ServeClients();
  // One exchange. Running out of memory or descriptors inside it (an exception from any layer)
  // ends this exchange without a reply and is recorded; the listener goes on with the next.
  void ServeOneClient(pipe::PipeInstance& instance);
  void Abandon(const char* what);
  // The audit records of a request that changes the link (dial, hang-up, abort), before it runs;
  // RecordOutcome adds the end of a dial once the reply is known.
  void RecordRequest(const RequestFields& fields, const pipe::PeerAddress& peer);
  void RecordOutcome(const RequestFields& fields, const pipe::PeerAddress& peer);

  eventlog::EventLog& event_log_;
  RecordedNotices notices_;
  ListenerState state_;
  std::unique_ptr<pipe::PipeServer> server_;
  std::uint16_t bound_port_ = 0;
  int listen_error_ = 0;
  // The entry of the connection the listener remembers (dialed, or adopted by StatusEntry),
  // shown as a record shows it; empty when none. The listener's thread only.
  std::string remembered_entry_;
  ras::ConnectionHandle remembered_connection_ = ras::kNoConnection;
  std::atomic<bool> terminated_{false};
  std::promise<void> finished_;
  std::future<void> finished_future_ = finished_.get_future();
  std::thread thread_;
};

}  // namespace quenlow::service
