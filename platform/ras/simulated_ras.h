// The RAS backend that simulates a modem pool from the phonebook file (see phonebook.h).
//
// Every listing and every dial reads the phonebook afresh. Each entry is one modem line: dialing
// an entry whose line is up or still dialing fails at once with kErrorPortAlreadyOpen (no
// handle, no notification); a line that failed, dropped or was hung up may be dialed again.
// A dial runs on a thread of its own that plays the entry's states back, pausing StepMs before
// each notification; the pause is a condition-variable wait, so HangUp and the destructor stop
// a dial at once. Entries marked
// Active=1 are already connected when the backend is constructed. Every member may be called from
// any thread. A DialNotifier runs with no lock held and may query the backend; it should not hang
// up, because HangUp waits until the dial's thread has finished its notification.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/ras/backend_provider.h"
#include "platform/ras/dial_script.h"
#include "platform/ras/phonebook.h"
#include "platform/ras/ras_api.h"

namespace quenlow::ras {

class SimulatedRas : public RasApi {
 public:
  // Receives what is wrong with a phonebook that cannot be read or parsed (see LoadPhonebook);
  // the program says it in its own words. It runs on the caller's thread inside the backend and
  // must not call back into it.
  using Diagnostics = std::function<void(const Error& problem)>;

  // Reads the phonebook at `phonebook_path` once to bring up the Active=1 entries. Problems with
  // the phonebook go to `diagnostics` (nowhere when empty), once until the problem changes or
  // goes away.
  explicit SimulatedRas(std::filesystem::path phonebook_path, Diagnostics diagnostics = nullptr);
  // Stops every dial in progress and waits for its thread.
  ~SimulatedRas() override;

  SimulatedRas(const SimulatedRas&) = delete;
  SimulatedRas& operator=(const SimulatedRas&) = delete;

  std::uint32_t EnumEntries(std::size_t capacity, std::vector<std::u16string>& names) override;
  std::uint32_t EnumConnections(std::size_t capacity,
                                std::vector<ActiveConnection>& connections) override;
  std::uint32_t GetConnectStatus(ConnectionHandle handle, std::uint32_t& state) override;
  std::uint32_t HangUp(ConnectionHandle handle) override;
  std::optional<std::u16string> GetErrorString(std::uint32_t code,
                                               std::size_t capacity_chars) override;
  std::uint32_t Dial(const DialParams& params, DialNotifier notifier,
                     ConnectionHandle& handle) override;

 private:
  using Clock = std::chrono::steady_clock;

  struct Connection {
    std::u16string entry_name;
    DialPhase phase = DialPhase::kDialing;
    std::uint32_t state = 0;  // the last state reported while dialing (0 before the first)
    std::chrono::milliseconds drop_after{0};
    std::optional<Clock::time_point> drops_at;  // set on connecting when the link drops by itself
    std::thread dial_thread;
    bool dial_finished = false;  // the thread has made its last notification and is leaving
  };

  struct DialJob {
    ConnectionHandle handle = kNoConnection;
    std::vector<DialStep> script;
    std::chrono::milliseconds pause{0};
    DialNotifier notifier;
  };

  Result<Phonebook> ReadPhonebook();
  void RunDial(DialJob job);
  // Whether a connection of `entry_name` is up or still dialing. Needs mutex_.
  bool LineInUse(const std::u16string& entry_name, Clock::time_point now) const;
  bool DialStopRequested(ConnectionHandle handle) const;  // needs mutex_
  std::vector<std::thread> TakeFinishedDialThreads();     // needs mutex_
  static std::uint32_t StateOf(const Connection& connection, Clock::time_point now);
  static ConnectionHandle NewHandle();

  const std::filesystem::path phonebook_path_;
  const Diagnostics diagnostics_;

  std::mutex diagnostics_mutex_;
  std::optional<Error> reported_problem_;  // the last one reported; none once the phonebook reads

  mutable std::mutex mutex_;
  std::condition_variable wake_dials_;  // a dial was hung up or the backend is going away
  std::map<ConnectionHandle, Connection> connections_;  // ordered by handle: the listing order
  std::vector<std::thread> self_hung_up_threads_;  // hung up from their own notifier: joined last
  bool shutting_down_ = false;
};

// The simulated modem pool as a backend: it reads BackendSetup::phonebook.
struct SimulatedRasProvider {
  static constexpr std::string_view kName = "simulated";
  static std::unique_ptr<RasApi> Create(const BackendSetup& setup);
};

}  // namespace quenlow::ras
