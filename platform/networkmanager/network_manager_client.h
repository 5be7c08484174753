// The NetworkManager operations: the bus connection, the secret agent, the connection handles
// and the dials in progress. Everything here runs on the bus thread (bus_thread.h), which calls
// the operations from posted tasks and the Events between them; so nothing here needs a lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/deadline.h"
#include "platform/networkmanager/bus_connection.h"
#include "platform/networkmanager/bus_thread.h"
#include "platform/networkmanager/dial_credentials.h"
#include "platform/networkmanager/dial_notifications.h"
#include "platform/networkmanager/dial_progress.h"
#include "platform/networkmanager/networkmanager_ras.h"
#include "platform/networkmanager/pending_reply.h"
#include "platform/networkmanager/profile_settings.h"
#include "platform/networkmanager/secret_agent.h"
#include "platform/ras/ras_api.h"

namespace quenlow::networkmanager {

class NetworkManagerClient final : public BusThread::Events {
 public:
  // Does not touch D-Bus: the bus is opened by the first operation.
  NetworkManagerClient(const NetworkManagerOptions& options, DialNotifications& notifications);
  // Only once the bus thread has stopped: leaves the dials to NetworkManager and closes the bus.
  ~NetworkManagerClient() override;
  NetworkManagerClient(const NetworkManagerClient&) = delete;
  NetworkManagerClient& operator=(const NetworkManagerClient&) = delete;

  // For the bus thread's poll and dispatch.
  BusConnection& bus() { return bus_; }

  // BusThread::Events
  void OnTaskFailed(const sdbus::Error& error) override { HandleCallError(error); }
  void OnBusBroken() override { LoseBus(); }
  Deadline NextWatchdog() const override;
  void CheckWatchdogs() override;

  // The operations, each run from a task posted to the bus thread.
  struct EntryList {
    std::uint32_t error = 0;
    std::vector<std::u16string> names;
  };
  EntryList EnumEntries(Deadline deadline, std::size_t capacity);

  struct ConnectionList {
    std::uint32_t error = 0;
    std::vector<ras::ActiveConnection> connections;
  };
  ConnectionList EnumConnections(Deadline deadline, std::size_t capacity);

  struct Status {
    std::uint32_t error = 0;
    std::uint32_t state = 0;
  };
  Status GetConnectStatus(Deadline deadline, ras::ConnectionHandle handle);

  std::uint32_t HangUp(Deadline deadline, ras::ConnectionHandle handle);

  struct DialStart {
    std::uint32_t error = 0;
    ras::ConnectionHandle handle = ras::kNoConnection;
  };
  struct DialRequest {
    std::string entry_name;  // UTF-8
    DialCredentials credentials;
    std::shared_ptr<const ras::DialNotifier> notifier;
  };
  // Starts the dial and hands the outcome to `reply`; when the caller has stopped waiting by
  // then, the activation is undone so that no dial runs unseen.
  void StartDial(Deadline deadline, DialRequest request, PendingReply<DialStart>& reply);

 private:
  struct DialSession {
    DialProgress progress;
    std::shared_ptr<const ras::DialNotifier> notifier;
    DialCredentials credentials;
    std::string settings_path;  // the profile NetworkManager activates: stored one or our copy
    std::vector<std::string> device_paths;
    bool vpn = false;
    std::chrono::steady_clock::time_point last_change;
  };

  // One connection handle: a dial of ours, or a connection found by a listing.
  struct ConnectionRecord {
    ras::ConnectionHandle handle = ras::kNoConnection;
    std::u16string entry_name;
    std::string active_path;          // NetworkManager's active-connection object
    std::string manager_owner;        // the NetworkManager instance that path belongs to
    std::optional<DialSession> dial;  // while our dial runs
    bool dial_failed = false;
  };

  struct Profile {
    std::string path;
    ProfileSummary summary;
    SettingsDict settings;
  };

  struct ActiveSummary {
    std::string path;
    std::string id;
    std::string type;
    std::uint32_t state = 0;
  };

  // Opens the bus, finds NetworkManager and registers the agent, whatever is missing; throws
  // sdbus::Error when it cannot.
  void EnsureReady(Deadline deadline);
  void SubscribeSignals();
  // The RAS code for a failed call, after dropping whatever the failure shows to be broken.
  std::uint32_t HandleCallError(const sdbus::Error& error);
  void LoseBus();
  void ManagerLeft();

  std::vector<Profile> ListOfferedProfiles(Deadline deadline);
  std::vector<ActiveSummary> ListOfferedActive(Deadline deadline);
  std::vector<std::string> ReadDevices(const std::string& active_path, Deadline deadline);
  std::string Activate(Deadline deadline, const Profile& profile, DialRequest& request,
                       DialSession& session);
  void DeactivateQuietly(const std::string& active_path, Deadline deadline);
  void DeleteQuietly(const std::string& settings_path, Deadline deadline);

  ConnectionRecord& NewRecord(std::u16string entry_name, std::string active_path);
  ConnectionRecord* FindRecord(ras::ConnectionHandle handle);
  ConnectionRecord* FindDialByActivePath(const std::string& active_path);
  void PruneRecords();

  // Reports `step` of the record's dial and ends the dial when the step finishes it.
  void Apply(ConnectionRecord& record, const DialStep& step);

  void OnDeviceStateChanged(sdbus::Message& message);
  void OnActiveStateChanged(sdbus::Message& message);
  void OnVpnStateChanged(sdbus::Message& message);
  void OnNameOwnerChanged(sdbus::Message& message);
  SecretsAnswer OnSecretsRequested(const SecretsRequest& request);

  const NetworkManagerOptions options_;
  DialNotifications& notifications_;

  BusConnection bus_;
  std::unique_ptr<SecretAgent> agent_;
  std::string manager_owner_;  // NetworkManager's unique name; empty when not known
  bool agent_registered_ = false;
  std::map<ras::ConnectionHandle, ConnectionRecord> records_;
  ras::ConnectionHandle next_handle_ = 1;
  std::set<std::string> copy_uuids_;  // our dial copies, which are no entries of their own
};

}  // namespace quenlow::networkmanager
