#include "platform/ras/simulated_ras.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

#include "platform/ras/ras_error_texts.h"

namespace quenlow::ras {
namespace {

bool SameProblem(const Error& a, const Error& b) {
  return a.code == b.code && a.file == b.file && a.line == b.line &&
         a.system_error == b.system_error && a.subject == b.subject;
}

void JoinAll(std::vector<std::thread>& threads) {
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
}

}  // namespace

SimulatedRas::SimulatedRas(std::filesystem::path phonebook_path, Diagnostics diagnostics)
    : phonebook_path_(std::move(phonebook_path)), diagnostics_(std::move(diagnostics)) {
  const Result<Phonebook> phonebook = ReadPhonebook();
  if (!phonebook.ok()) return;
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(mutex_);
  for (const PhonebookEntry& entry : *phonebook) {
    if (!entry.active) continue;
    Connection& connection = connections_[NewHandle()];
    connection.entry_name = entry.name;
    connection.phase = DialPhase::kConnected;
    connection.drop_after = std::chrono::milliseconds(entry.drop_after_ms);
    if (entry.drop_after_ms > 0) connection.drops_at = now + connection.drop_after;
  }
}

SimulatedRas::~SimulatedRas() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    shutting_down_ = true;
    for (auto& [handle, connection] : connections_) {
      if (connection.dial_thread.joinable()) threads.push_back(std::move(connection.dial_thread));
    }
    for (std::thread& thread : self_hung_up_threads_) threads.push_back(std::move(thread));
  }
  wake_dials_.notify_all();
  JoinAll(threads);
}

std::uint32_t SimulatedRas::EnumEntries(std::size_t capacity, std::vector<std::u16string>& names) {
  names.clear();
  const Result<Phonebook> phonebook = ReadPhonebook();
  if (!phonebook.ok()) return PhonebookRasError(phonebook.error());
  if (phonebook->size() > capacity) return kErrorBufferTooSmall;
  for (const PhonebookEntry& entry : *phonebook) names.push_back(entry.name);
  return 0;
}

std::uint32_t SimulatedRas::EnumConnections(std::size_t capacity,
                                            std::vector<ActiveConnection>& connections) {
  connections.clear();
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(mutex_);
  for (const auto& [handle, connection] : connections_) {
    // Listed while coming up or up; a failed dial or a dropped link is not.
    if (StateOf(connection, now) == kStateDisconnected) continue;
    if (connections.size() == capacity) {
      connections.clear();
      return kErrorBufferTooSmall;
    }
    connections.push_back({.handle = handle, .entry_name = connection.entry_name});
  }
  return 0;
}

std::uint32_t SimulatedRas::GetConnectStatus(ConnectionHandle handle, std::uint32_t& state) {
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(mutex_);
  const auto found = connections_.find(handle);
  if (found == connections_.end()) return kErrorInvalidHandle;
  state = StateOf(found->second, now);
  return 0;
}

std::uint32_t SimulatedRas::HangUp(ConnectionHandle handle) {
  std::vector<std::thread> threads;
  bool known = false;
  {
    std::lock_guard lock(mutex_);
    threads = TakeFinishedDialThreads();
    const auto found = connections_.find(handle);
    if (found != connections_.end()) {
      known = true;
      std::thread dial_thread = std::move(found->second.dial_thread);
      connections_.erase(found);
      if (dial_thread.joinable() && dial_thread.get_id() == std::this_thread::get_id()) {
        // Hung up from its own notifier: the thread sees its handle gone once the call returns.
        self_hung_up_threads_.push_back(std::move(dial_thread));
      } else {
        threads.push_back(std::move(dial_thread));
      }
    }
  }
  if (known) wake_dials_.notify_all();
  // Joining is what guarantees that no notification of this dial follows our return.
  JoinAll(threads);
  return known ? 0 : kErrorInvalidHandle;
}

std::optional<std::u16string> SimulatedRas::GetErrorString(std::uint32_t code,
                                                           std::size_t capacity_chars) {
  return RasErrorTextWithin(code, capacity_chars);
}

std::uint32_t SimulatedRas::Dial(const DialParams& params, DialNotifier notifier,
                                 ConnectionHandle& handle) {
  handle = kNoConnection;
  const Result<Phonebook> phonebook = ReadPhonebook();
  if (!phonebook.ok()) return PhonebookRasError(phonebook.error());
  const auto entry = std::find_if(
      phonebook->begin(), phonebook->end(),
      [&params](const PhonebookEntry& candidate) { return candidate.name == params.entry_name; });
  if (entry == phonebook->end()) return kErrorCannotFindPhonebookEntry;

  std::vector<std::thread> finished;
  std::uint32_t result = 0;
  {
    std::lock_guard lock(mutex_);
    finished = TakeFinishedDialThreads();
    if (LineInUse(entry->name, Clock::now())) {
      // One modem line per entry: a second dial on top of a line that is up or still dialing
      // fails before it starts, as opening a port that is already open does.
      JoinAll(finished);
      return kErrorPortAlreadyOpen;
    }
    const ConnectionHandle new_handle = NewHandle();
    Connection& connection = connections_[new_handle];
    connection.entry_name = entry->name;
    connection.drop_after = std::chrono::milliseconds(entry->drop_after_ms);
    handle = new_handle;
    if (entry->start_error) {
      // The dial never starts, yet the handle exists until the caller hangs it up.
      connection.phase = DialPhase::kFailed;
      result = *entry->start_error;
    } else {
      DialJob job{.handle = new_handle,
                  .script = BuildDialScript(*entry, CredentialsAccepted(*entry, params)),
                  .pause = std::chrono::milliseconds(entry->step_ms),
                  .notifier = std::move(notifier)};
      try {
        connection.dial_thread = std::thread(&SimulatedRas::RunDial, this, std::move(job));
      } catch (const std::system_error&) {
        connections_.erase(new_handle);
        handle = kNoConnection;
        result = kErrorPortNotAvailable;  // no thread for the modem: as if the port were busy
      }
    }
  }
  JoinAll(finished);
  return result;
}

Result<Phonebook> SimulatedRas::ReadPhonebook() {
  Result<Phonebook> phonebook = LoadPhonebook(phonebook_path_);
  std::lock_guard lock(diagnostics_mutex_);
  if (phonebook.ok()) {
    reported_problem_.reset();
  } else if (!reported_problem_ || !SameProblem(phonebook.error(), *reported_problem_)) {
    reported_problem_ = phonebook.error();
    if (diagnostics_) diagnostics_(phonebook.error());
  }
  return phonebook;
}

void SimulatedRas::RunDial(DialJob job) {
  for (const DialStep& step : job.script) {
    {
      std::unique_lock lock(mutex_);
      if (wake_dials_.wait_for(lock, job.pause,
                               [this, &job] { return DialStopRequested(job.handle); })) {
        return;
      }
      // The state is recorded before the notifier runs, so a notifier that asks for the status
      // already sees it.
      Connection& connection = connections_.at(job.handle);
      connection.phase = step.phase;
      connection.state = step.state;
      if (step.phase == DialPhase::kConnected && connection.drop_after.count() > 0) {
        connection.drops_at = Clock::now() + connection.drop_after;
      }
    }
    // No lock here: the notifier may call back into the backend. A HangUp that comes meanwhile
    // waits for this call in its join.
    if (job.notifier) job.notifier(kDialEventMessage, step.state, step.error);
  }
  job.notifier = nullptr;  // release whatever the caller's notifier holds before we are reaped
  std::lock_guard lock(mutex_);
  const auto found = connections_.find(job.handle);
  if (found != connections_.end()) found->second.dial_finished = true;
}

bool SimulatedRas::LineInUse(const std::u16string& entry_name, Clock::time_point now) const {
  return std::any_of(connections_.begin(), connections_.end(), [&](const auto& item) {
    const Connection& connection = item.second;
    return connection.entry_name == entry_name && StateOf(connection, now) != kStateDisconnected;
  });
}

bool SimulatedRas::DialStopRequested(ConnectionHandle handle) const {
  return shutting_down_ || !connections_.contains(handle);
}

std::vector<std::thread> SimulatedRas::TakeFinishedDialThreads() {
  std::vector<std::thread> finished;
  for (auto& [handle, connection] : connections_) {
    if (connection.dial_finished && connection.dial_thread.joinable()) {
      finished.push_back(std::move(connection.dial_thread));
    }
  }
  return finished;
}

std::uint32_t SimulatedRas::StateOf(const Connection& connection, Clock::time_point now) {
  switch (connection.phase) {
    case DialPhase::kDialing:
      return connection.state;
    case DialPhase::kConnected:
      return connection.drops_at && now >= *connection.drops_at ? kStateDisconnected
                                                                : kStateConnected;
    case DialPhase::kFailed:
      return kStateDisconnected;
  }
  return kStateDisconnected;
}

ConnectionHandle SimulatedRas::NewHandle() {
  // Process-wide, so that no two backends and no two dials ever share a handle. Only the
  // uniqueness of each value matters: relaxed ordering is enough.
  static std::atomic<ConnectionHandle> next_handle{1};
  return next_handle.fetch_add(1, std::memory_order_relaxed);
}

std::unique_ptr<RasApi> SimulatedRasProvider::Create(const BackendSetup& setup) {
  return std::make_unique<SimulatedRas>(setup.phonebook, setup.diagnostics);
}

}  // namespace quenlow::ras
