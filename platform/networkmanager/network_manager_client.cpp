/*
 * Carries out the RAS operations (listing entries and connections, status, dialing, hanging up)
 * through NetworkManager's D-Bus interface. Operations that need NetworkManager go through
 * EnsureReady first, and call errors pass through HandleCallError, which drops whatever state the
 * error proves stale. Each handle has a record in records_; while it is being dialed the record
 * also holds a DialSession. StartDial creates that session, then signals, secret requests and the
 * watchdog feed its DialProgress, and Apply queues the results and ends the session. No lock
 * guards this state here, so operations and handlers must not overlap.
 */
#include "platform/networkmanager/network_manager_client.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "common/codepage.h"
#include "platform/networkmanager/dbus_call_error.h"
#include "platform/networkmanager/nm_dbus_names.h"

namespace quenlow::networkmanager {
namespace {

using ObjectPaths = std::vector<sdbus::ObjectPath>;
using PropertyMap = std::map<std::string, sdbus::Variant>;

// The identifier the agent registers under; NetworkManager shows it in its logs.
constexpr const char* kAgentIdentifier = "quenlow.ras";
// How many handles are kept before the oldest ones without a dial in progress are forgotten.
constexpr std::size_t kRecordLimit = 128;

// A property that is missing or holds another type gives the fallback, so one odd object does not
// make a whole listing throw.
template <typename T>
T ValueOr(const PropertyMap& properties, const char* name, T fallback) {
  const auto found = properties.find(name);
  if (found == properties.end() || !found->second.containsValueOfType<T>()) return fallback;
  return found->second.get<T>();
}

// The rule names no object path, so one match covers every device or connection. The handlers pick
// out their own dial by the path in the message.
std::string SignalRule(std::string_view interface, std::string_view member) {
  return "type='signal',sender='" + std::string(nm::kService) + "',interface='" +
         std::string(interface) + "',member='" + std::string(member) + "'";
}

}  // namespace

NetworkManagerClient::NetworkManagerClient(const NetworkManagerOptions& options,
                                           DialNotifications& notifications)
    : options_(options),
      notifications_(notifications),
      bus_(options.bus_address, options.call_timeout) {}

NetworkManagerClient::~NetworkManagerClient() {
  // Dials still running are left to NetworkManager; only our side goes away.
  for (auto& [handle, record] : records_) record.dial.reset();
  // The agent was built on the bus connection, so it has to go before that connection is closed.
  agent_.reset();
  bus_.Close();
}

// ---------------------------------------------------------------------------------------------
// The dial watchdog

Deadline NetworkManagerClient::NextWatchdog() const {
  // The earliest expiry among the dials in progress, or never when there are none. With a 60
  // second watchdog, dials that last changed at second 10 and second 25 give second 70.
  Deadline next = Deadline::Never();
  for (const auto& [handle, record] : records_) {
    if (!record.dial) continue;
    next = Deadline::Earlier(next, Deadline::At(record.dial->last_change + options_.dial_watchdog));
  }
  return next;
}

void NetworkManagerClient::CheckWatchdogs() {
  const auto now = std::chrono::steady_clock::now();
  for (auto& [handle, record] : records_) {
    // The comparison includes equality, so a wake-up exactly at the time NextWatchdog gave already
    // expires the dial. Apply ends the session but keeps the record, so the loop's iterator stays
    // valid and the handle can still be queried and hung up.
    if (record.dial && now - record.dial->last_change >= options_.dial_watchdog) {
      Apply(record, record.dial->progress.OnWatchdogExpired());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Reaching NetworkManager

void NetworkManagerClient::EnsureReady(Deadline deadline) {
  // Three stages follow, each redone only when its state is missing: the open bus,
  // NetworkManager's unique name, and the agent registration. Signals are subscribed before the
  // owner is looked up, so that a change of owner in between is not missed.
  if (!bus_.is_open()) {
    try {
      bus_.Open();
      SubscribeSignals();
      agent_ = std::make_unique<SecretAgent>(
          bus_.connection(),
          [this](const SecretsRequest& request) { return OnSecretsRequested(request); });
    } catch (const sdbus::Error&) {
      // A half-prepared bus must not stay open: the next call would find it open and skip the
      // subscriptions and the agent.
      agent_.reset();
      bus_.Close();
      throw;
    }
    manager_owner_.clear();
    agent_registered_ = false;
  }
  // The owner has to be known before the agent registers, because OnSecretsRequested refuses
  // requests while manager_owner_ is empty.
  if (manager_owner_.empty()) {
    std::string owner;
    ReadReply(bus_.Call(nm::kBusService, nm::kBusPath, nm::kBusInterface, "GetNameOwner", deadline,
                        std::string(nm::kService)),
              owner);
    manager_owner_ = owner;
    agent_registered_ = false;
  }
  if (!agent_registered_) {
    bus_.CallManager(nm::kAgentManagerPath, nm::kAgentManagerInterface, "RegisterWithCapabilities",
                     deadline, std::string(kAgentIdentifier), std::uint32_t{0});
    agent_registered_ = true;
  }
}

void NetworkManagerClient::SubscribeSignals() {
  bus_.AddMatch(SignalRule(nm::kDeviceInterface, "StateChanged"),
                [this](sdbus::Message& message) { OnDeviceStateChanged(message); });
  bus_.AddMatch(SignalRule(nm::kActiveInterface, "StateChanged"),
                [this](sdbus::Message& message) { OnActiveStateChanged(message); });
  bus_.AddMatch(SignalRule(nm::kVpnConnectionInterface, "VpnStateChanged"),
                [this](sdbus::Message& message) { OnVpnStateChanged(message); });
  // The arg0 filter limits this to ownership changes of NetworkManager's own name; without it
  // every client joining or leaving the bus would wake the handler.
  bus_.AddMatch("type='signal',sender='" + std::string(nm::kBusService) + "',path='" +
                    std::string(nm::kBusPath) + "',interface='" + std::string(nm::kBusInterface) +
                    "',member='NameOwnerChanged',arg0='" + std::string(nm::kService) + "'",
                [this](sdbus::Message& message) { OnNameOwnerChanged(message); });
}

// Besides translating the error, this resets what the error shows to be gone, so that the next
// EnsureReady rebuilds it. It can end dials in progress, so a caller must not rely on a record's
// dial afterwards. It erases no records.
std::uint32_t NetworkManagerClient::HandleCallError(const sdbus::Error& error) {
  switch (ClassifyCallError(error.getName())) {
    case CallFailure::kBusLost:
      LoseBus();
      break;
    case CallFailure::kManagerAbsent:
      if (!manager_owner_.empty()) ManagerLeft();
      manager_owner_.clear();
      agent_registered_ = false;
      break;
    default:
      break;
  }
  return RasErrorForCallError(error.getName());
}

void NetworkManagerClient::LoseBus() {
  // NetworkManager cannot be followed any more: a dial in progress ends like one whose
  // NetworkManager went away.
  ManagerLeft();
  agent_.reset();
  bus_.Close();
  manager_owner_.clear();
  agent_registered_ = false;
}

// Only dials are failed here. Records of established links stay, and their stored owner name later
// tells that their paths belong to a NetworkManager that is gone.
void NetworkManagerClient::ManagerLeft() {
  for (auto& [handle, record] : records_) {
    if (record.dial) Apply(record, record.dial->progress.OnManagerVanished());
  }
}

// ---------------------------------------------------------------------------------------------
// Reading profiles and active connections

std::vector<NetworkManagerClient::Profile> NetworkManagerClient::ListOfferedProfiles(
    Deadline deadline) {
  // NetworkManager lists only object paths, so each profile costs one more call, and all of them
  // share the one deadline.
  ObjectPaths paths;
  ReadReply(
      bus_.CallManager(nm::kSettingsPath, nm::kSettingsInterface, "ListConnections", deadline),
      paths);
  std::vector<Profile> profiles;
  std::set<std::string> live_copies;
  for (const auto& path : paths) {
    SettingsDict settings;
    try {
      ReadReply(bus_.CallManager(path, nm::kSettingsConnectionInterface, "GetSettings", deadline),
                settings);
    } catch (const sdbus::Error& error) {
      // A profile deleted between the two calls is simply no longer there.
      if (ClassifyCallError(error.getName()) == CallFailure::kObjectGone) continue;
      throw;
    }
    auto summary = ReadProfileSummary(settings);
    if (!summary || !IsOfferedKind(summary->type, options_.include_ethernet)) continue;
    // In-memory copies made by Activate are hidden, or a dialed entry could show up a second time
    // as a profile of its own.
    if (copy_uuids_.contains(summary->uuid)) {
      live_copies.insert(summary->uuid);
      continue;
    }
    profiles.push_back(Profile{path, std::move(*summary), std::move(settings)});
  }
  // Copies that were not seen any more have been deleted, so their identifiers are dropped. This
  // happens only after the full listing: an error on the way leaves the old set, and the copies
  // stay hidden.
  copy_uuids_ = std::move(live_copies);
  return profiles;
}

// Returns connections in whatever state they are; the callers select the states they want.
// Connections without an id are left out, since the id is what serves as the entry name.
std::vector<NetworkManagerClient::ActiveSummary> NetworkManagerClient::ListOfferedActive(
    Deadline deadline) {
  const ObjectPaths paths =
      bus_.GetProperty(nm::kManagerPath, nm::kManagerInterface, "ActiveConnections", deadline)
          .get<ObjectPaths>();
  std::vector<ActiveSummary> active;
  for (const auto& path : paths) {
    PropertyMap properties;
    try {
      properties = bus_.GetAllProperties(path, nm::kActiveInterface, deadline);
    } catch (const sdbus::Error& error) {
      if (ClassifyCallError(error.getName()) == CallFailure::kObjectGone) continue;
      throw;
    }
    ActiveSummary summary{path, ValueOr<std::string>(properties, "Id", ""),
                          ValueOr<std::string>(properties, "Type", ""),
                          ValueOr<std::uint32_t>(properties, "State", 0)};
    if (summary.id.empty() || !IsOfferedKind(summary.type, options_.include_ethernet)) continue;
    active.push_back(std::move(summary));
  }
  return active;
}

// The list can be empty for an activation that has only begun, which is why OnActiveStateChanged
// reads it again for such a dial.
std::vector<std::string> NetworkManagerClient::ReadDevices(const std::string& active_path,
                                                           Deadline deadline) {
  const auto paths =
      bus_.GetProperty(active_path, nm::kActiveInterface, "Devices", deadline).get<ObjectPaths>();
  return {paths.begin(), paths.end()};
}

// ---------------------------------------------------------------------------------------------
// Operations

NetworkManagerClient::EntryList NetworkManagerClient::EnumEntries(Deadline deadline,
                                                                  std::size_t capacity) {
  EntryList result;
  try {
    EnsureReady(deadline);
    // The set merges profiles that share an id and fixes the order of the names. Two profiles
    // called "Office" give one entry, and StartDial takes the first one listed.
    std::set<std::string> names;
    for (const Profile& profile : ListOfferedProfiles(deadline)) {
      names.insert(profile.summary.id);
    }
    for (const std::string& name : names) {
      std::u16string wide = codepage::Utf8ToUtf16(name);
      // The limit counts UTF-16 units, so it can be tested only after the conversion. A character
      // outside the basic plane counts as two.
      if (wide.size() > ras::kMaxEntryNameChars) continue;
      result.names.push_back(std::move(wide));
    }
  } catch (const sdbus::Error& error) {
    return {HandleCallError(error), {}};
  }
  // Too many names give an error and no partial list: with a capacity of 3, three names fit and
  // four return nothing but the error code.
  if (result.names.size() > capacity) return {ras::kErrorBufferTooSmall, {}};
  return result;
}

NetworkManagerClient::ConnectionList NetworkManagerClient::EnumConnections(Deadline deadline,
                                                                           std::size_t capacity) {
  ConnectionList result;
  try {
    EnsureReady(deadline);
    for (const ActiveSummary& active : ListOfferedActive(deadline)) {
      if (active.state != nm::kActiveActivating && active.state != nm::kActiveActivated) continue;
      // A connection that already has a record keeps its handle from one call to the next. The
      // owner is compared as well, because a restarted NetworkManager may give the same path to a
      // different connection.
      ConnectionRecord* record = nullptr;
      for (auto& [handle, candidate] : records_) {
        if (candidate.active_path == active.path && candidate.manager_owner == manager_owner_) {
          record = &candidate;
          break;
        }
      }
      if (record == nullptr) record = &NewRecord(codepage::Utf8ToUtf16(active.id), active.path);
      result.connections.push_back({record->handle, record->entry_name});
    }
  } catch (const sdbus::Error& error) {
    return {HandleCallError(error), {}};
  }
  std::sort(result.connections.begin(), result.connections.end(),
            [](const ras::ActiveConnection& a, const ras::ActiveConnection& b) {
              return a.handle < b.handle;
            });
  if (result.connections.size() > capacity) return {ras::kErrorBufferTooSmall, {}};
  return result;
}

NetworkManagerClient::Status NetworkManagerClient::GetConnectStatus(Deadline deadline,
                                                                    ras::ConnectionHandle handle) {
  ConnectionRecord* record = FindRecord(handle);
  if (record == nullptr) return {ras::kErrorInvalidHandle, 0};
  // Dials in progress and failed dials are answered from the record without a bus call. Only
  // handles past that point, for links that came up or were merely listed, ask NetworkManager.
  if (record->dial) return {0, record->dial->progress.current_state()};
  if (record->dial_failed) return {0, ras::kStateDisconnected};
  try {
    EnsureReady(deadline);
    // A NetworkManager that restarted numbers its objects afresh: the old path means nothing.
    if (record->manager_owner != manager_owner_) return {0, ras::kStateDisconnected};
    const auto state =
        bus_.GetProperty(record->active_path, nm::kActiveInterface, "State", deadline)
            .get<std::uint32_t>();
    switch (state) {
      case nm::kActiveActivated:
        return {0, ras::kStateConnected};
      case nm::kActiveActivating:
        // No ladder is followed for a connection that is not being dialed here, so one still
        // coming up is reported as state 0, OpenPort.
        return {0, 0};
      default:
        return {0, ras::kStateDisconnected};
    }
  } catch (const sdbus::Error& error) {
    if (ClassifyCallError(error.getName()) == CallFailure::kObjectGone) {
      return {0, ras::kStateDisconnected};
    }
    return {HandleCallError(error), 0};
  }
}

std::uint32_t NetworkManagerClient::HangUp(Deadline deadline, ras::ConnectionHandle handle) {
  ConnectionRecord* record = FindRecord(handle);
  if (record == nullptr) {
    // The handle may have been silenced although its record was already pruned, so its silence is
    // dropped here too.
    notifications_.Forget(handle);
    return ras::kErrorInvalidHandle;
  }
  // Copied out because the record is erased before the bus is used. The handle is thus gone even
  // if NetworkManager cannot be reached.
  const std::string active_path = record->active_path;
  const std::string owner = record->manager_owner;
  records_.erase(handle);  // also ends a dial in progress, wiping its credentials
  // Comes after the erase: handlers look dials up in records_, so nothing can be queued for this
  // handle any more, which is what Forget requires.
  notifications_.Forget(handle);
  try {
    EnsureReady(deadline);
    // A NetworkManager that restarted since knows nothing of that path.
    if (owner != manager_owner_) return 0;
    bus_.CallManager(nm::kManagerPath, nm::kManagerInterface, "DeactivateConnection", deadline,
                     sdbus::ObjectPath(active_path));
  } catch (const sdbus::Error& error) {
    const std::string& name = error.getName();
    // A connection that is already down is the result the caller wanted, so it counts as success.
    if (name == "org.freedesktop.NetworkManager.ConnectionNotActive" ||
        ClassifyCallError(name) == CallFailure::kObjectGone) {
      return 0;
    }
    return HandleCallError(error);
  }
  return 0;
}

void NetworkManagerClient::StartDial(Deadline deadline, DialRequest request,
                                     PendingReply<DialStart>& reply) {
  const std::u16string entry_name = codepage::Utf8ToUtf16(request.entry_name);
  ConnectionRecord* record = nullptr;
  try {
    EnsureReady(deadline);
    std::optional<Profile> profile;
    for (Profile& candidate : ListOfferedProfiles(deadline)) {
      if (candidate.summary.id == request.entry_name) {
        profile = std::move(candidate);
        break;
      }
    }
    if (!profile) {
      reply.Fulfil({ras::kErrorCannotFindPhonebookEntry, ras::kNoConnection});
      return;
    }

    // The entry may already be up or coming up (dialed by someone else, or by us before):
    // activating it again would tear down a link others may be using.
    std::optional<ActiveSummary> existing;
    for (ActiveSummary& active : ListOfferedActive(deadline)) {
      if (active.id == request.entry_name &&
          (active.state == nm::kActiveActivating || active.state == nm::kActiveActivated)) {
        existing = std::move(active);
        break;
      }
    }
    if (existing && existing->state == nm::kActiveActivating) {
      reply.Fulfil({ras::kErrorPortNotAvailable, ras::kNoConnection});
      return;
    }

    // settings_path stays empty when an existing link is adopted, while Activate sets it on each
    // successful return. The code below uses this to tell adopted links from dials of its own.
    DialSession session;
    session.notifier = request.notifier;
    session.vpn = profile->summary.type == kVpnType;
    const std::string active_path =
        existing ? existing->path : Activate(deadline, *profile, request, session);
    // An adopted link is reported connected right away and a VPN is followed by its own signals,
    // so neither needs the device paths.
    if (!existing && !session.vpn) {
      try {
        session.device_paths = ReadDevices(active_path, deadline);
      } catch (const sdbus::Error& error) {
        // An activation that failed at once is already gone; its queued signals end the dial.
        // Otherwise the dial cannot be followed and is taken back.
        if (ClassifyCallError(error.getName()) != CallFailure::kObjectGone) {
          // Runs on a fresh deadline, since the failure may have come from the dial's own deadline
          // running out.
          DeactivateQuietly(active_path, Deadline::After(options_.call_timeout));
          throw;
        }
      }
    }
    // Moved only now because Activate still reads the user name from the request. The session
    // keeps the password for the secret agent until the dial ends.
    session.credentials = std::move(request.credentials);
    session.last_change = std::chrono::steady_clock::now();
    // Created after the activation, so the failures above leave no record behind. Signals can
    // reach the dial only once the record holds the session, since the handlers search records_.
    record = &NewRecord(entry_name, active_path);
    record->dial = std::move(session);
  } catch (const sdbus::Error& error) {
    reply.Fulfil({HandleCallError(error), ras::kNoConnection});
    return;
  }

  // The reply goes out before the first Apply, so no notification is queued for a caller that has
  // not been given the handle.
  if (!reply.Fulfil({0, record->handle})) {
    // The caller gave up waiting and reported a failure: this dial must not go on unseen.
    const std::string active_path = record->active_path;
    const bool adopted = record->dial->settings_path.empty();
    records_.erase(record->handle);
    // An adopted link was up before this request and may serve others, so it is left running.
    if (!adopted) DeactivateQuietly(active_path, Deadline::After(options_.call_timeout));
    return;
  }
  DialProgress& progress = record->dial->progress;
  // Accepted() cannot finish a dial, so record->dial and progress are still valid on the next
  // lines. The calls below may finish it, and neither may be used after them.
  Apply(*record, progress.Accepted());
  // For an adopted link the notifier gets the whole ladder at once: 0, then 1, 2, 3, 4, 14, 10, 18
  // and 0x2000, without the two authentication states.
  if (record->dial->settings_path.empty()) {
    // An existing link was adopted: it is already connected.
    Apply(*record, progress.OnActiveState(nm::kActiveActivated, 0));
  } else {
    Apply(*record, progress.ActivationStarted());
  }
}

// Returns the path of the new active connection and stores the activated profile's path in
// session.settings_path, by which OnSecretsRequested later finds the dial. There are three ways:
// the stored profile as it is, a copy added and activated in one call, or for a VPN a copy added
// and activated separately.
std::string NetworkManagerClient::Activate(Deadline deadline, const Profile& profile,
                                           DialRequest& request, DialSession& session) {
  const CredentialSlot slot = FindCredentialSlot(profile.settings, profile.summary.type);
  const std::string& user_name = request.credentials.user_name();
  if (!NeedsDialCopy(slot, user_name)) {
    sdbus::ObjectPath active;
    ReadReply(bus_.CallManager(nm::kManagerPath, nm::kManagerInterface, "ActivateConnection",
                               deadline, sdbus::ObjectPath(profile.path),
                               sdbus::ObjectPath(nm::kNoObject), sdbus::ObjectPath(nm::kNoObject)),
              active);
    session.settings_path = profile.path;
    return active;
  }

  // The caller's user name goes into an in-memory copy that NetworkManager deletes when the
  // link goes down; the stored profile is never changed.
  const std::string uuid = NewUuid();
  const SettingsDict copy = MakeDialCopy(profile.settings, slot, user_name, uuid);
  // Noted before the copy is sent: if the call fails here after NetworkManager has already created
  // the profile, later listings still hide it.
  copy_uuids_.insert(uuid);
  sdbus::ObjectPath copy_path;
  sdbus::ObjectPath active;
  if (!session.vpn) {
    const PropertyMap options{{"persist", sdbus::Variant(std::string("volatile"))}};
    PropertyMap result;
    ReadReply(bus_.CallManager(nm::kManagerPath, nm::kManagerInterface, "AddAndActivateConnection2",
                               deadline, copy, sdbus::ObjectPath(nm::kNoObject),
                               sdbus::ObjectPath(nm::kNoObject), options),
              copy_path, active, result);
    session.settings_path = copy_path;
    return active;
  }
  // NetworkManager cannot add-and-activate a VPN: add it in memory, activate it, then mark it
  // volatile (which deletes a profile that is not active, so only after the activation).
  PropertyMap result;
  // Blocking autoconnect keeps NetworkManager from bringing the copy up by itself before the
  // explicit activation below.
  ReadReply(bus_.CallManager(nm::kSettingsPath, nm::kSettingsInterface, "AddConnection2", deadline,
                             copy, nm::kAddConnectionInMemory | nm::kAddConnectionBlockAutoconnect,
                             PropertyMap{}),
            copy_path, result);
  session.settings_path = copy_path;
  try {
    ReadReply(bus_.CallManager(nm::kManagerPath, nm::kManagerInterface, "ActivateConnection",
                               deadline, copy_path, sdbus::ObjectPath(nm::kNoObject),
                               sdbus::ObjectPath(nm::kNoObject)),
              active);
    // The empty settings leave the copy's contents as they are; only its flags change.
    ReadReply(
        bus_.CallManager(copy_path, nm::kSettingsConnectionInterface, "Update2", deadline,
                         SettingsDict{}, nm::kUpdateInMemory | nm::kUpdateVolatile, PropertyMap{}),
        result);
  } catch (const sdbus::Error&) {
    // The failed call may have used up the dial's deadline, so cleanup gets its own. An empty
    // active path means that the activation itself failed and only the copy has to go. The first
    // error is rethrown and decides the caller's result.
    const Deadline cleanup = Deadline::After(options_.call_timeout);
    if (!active.empty()) DeactivateQuietly(active, cleanup);
    DeleteQuietly(copy_path, cleanup);
    throw;
  }
  return active;
}

// The error is not passed on, but it still goes through HandleCallError so that a lost bus or an
// absent NetworkManager is noticed.
void NetworkManagerClient::DeactivateQuietly(const std::string& active_path, Deadline deadline) {
  try {
    bus_.CallManager(nm::kManagerPath, nm::kManagerInterface, "DeactivateConnection", deadline,
                     sdbus::ObjectPath(active_path));
  } catch (const sdbus::Error& error) {
    HandleCallError(error);
  }
}

void NetworkManagerClient::DeleteQuietly(const std::string& settings_path, Deadline deadline) {
  try {
    bus_.CallManager(settings_path, nm::kSettingsConnectionInterface, "Delete", deadline);
  } catch (const sdbus::Error& error) {
    HandleCallError(error);
  }
}

// ---------------------------------------------------------------------------------------------
// Handles

NetworkManagerClient::ConnectionRecord& NetworkManagerClient::NewRecord(std::u16string entry_name,
                                                                        std::string active_path) {
  // Pruning comes before the insertion, so the record about to be returned can never be the one
  // dropped.
  PruneRecords();
  const ras::ConnectionHandle handle = next_handle_++;
  ConnectionRecord& record = records_[handle];
  record.handle = handle;
  record.entry_name = std::move(entry_name);
  record.active_path = std::move(active_path);
  // An object path means something only together with the NetworkManager instance that issued it,
  // so both are stored.
  record.manager_owner = manager_owner_;
  return record;
}

NetworkManagerClient::ConnectionRecord* NetworkManagerClient::FindRecord(
    ras::ConnectionHandle handle) {
  const auto found = records_.find(handle);
  return found == records_.end() ? nullptr : &found->second;
}

// Several records can share a path, for example one made by listing and one made by a dial that
// adopted the link, so records without a dial are passed over.
NetworkManagerClient::ConnectionRecord* NetworkManagerClient::FindDialByActivePath(
    const std::string& active_path) {
  for (auto& [handle, record] : records_) {
    if (record.dial && record.active_path == active_path) return &record;
  }
  return nullptr;
}

void NetworkManagerClient::PruneRecords() {
  // Handles the service never hung up (connections it only listed, links that dropped) are
  // forgotten oldest first once there are too many; a dial in progress is always kept.
  for (auto it = records_.begin(); records_.size() >= kRecordLimit && it != records_.end();) {
    it = it->second.dial ? std::next(it) : records_.erase(it);
  }
}

// ---------------------------------------------------------------------------------------------
// Dial progress

void NetworkManagerClient::Apply(ConnectionRecord& record, const DialStep& step) {
  // States are queued in ladder order, then a failure as one more notification carrying the last
  // state reached and the error. A finishing step resets record.dial, so callers must not use the
  // session or references into it afterwards.
  if (!record.dial) return;
  DialSession& dial = *record.dial;
  for (const std::uint32_t state : step.states) {
    notifications_.Push(record.handle, dial.notifier, state, 0);
  }
  if (step.error != 0) {
    notifications_.Push(record.handle, dial.notifier, dial.progress.current_state(), step.error);
  }
  // Events that add nothing do not restart the watchdog, so a NetworkManager that keeps repeating
  // passed states still runs into it.
  if (!step.states.empty() || step.error != 0) dial.last_change = std::chrono::steady_clock::now();
  if (step.finished()) {
    // After a failure GetConnectStatus answers "disconnected" from this flag; after a success it
    // asks NetworkManager.
    record.dial_failed = step.error != 0;
    record.dial.reset();
  }
}

void NetworkManagerClient::OnDeviceStateChanged(sdbus::Message& message) {
  std::uint32_t state = 0;
  std::uint32_t old_state = 0;
  std::uint32_t reason = 0;
  message >> state >> old_state >> reason;
  const std::string path = message.getPath();
  // The signal names only the device, so each non-VPN dial using that device is advanced. Apply
  // may end a dial but erases no record, so the loop can go on.
  for (auto& [handle, record] : records_) {
    if (!record.dial || record.dial->vpn) continue;
    const auto& devices = record.dial->device_paths;
    if (std::find(devices.begin(), devices.end(), path) != devices.end()) {
      Apply(record, record.dial->progress.OnDeviceState(state, reason));
    }
  }
}

void NetworkManagerClient::OnActiveStateChanged(sdbus::Message& message) {
  std::uint32_t state = 0;
  std::uint32_t reason = 0;
  message >> state >> reason;
  ConnectionRecord* record = FindDialByActivePath(message.getPath());
  if (record == nullptr) return;
  // Filled in here when the list was still empty at dial time, and tried again on each state
  // change until devices appear.
  if (!record->dial->vpn && record->dial->device_paths.empty()) {
    try {
      record->dial->device_paths =
          ReadDevices(record->active_path, Deadline::After(options_.call_timeout));
    } catch (const sdbus::Error&) {
      // The device's own signals are then missed; the active connection still ends the dial.
    }
  }
  Apply(*record, record->dial->progress.OnActiveState(state, reason));
}

void NetworkManagerClient::OnVpnStateChanged(sdbus::Message& message) {
  std::uint32_t state = 0;
  std::uint32_t reason = 0;
  message >> state >> reason;
  ConnectionRecord* record = FindDialByActivePath(message.getPath());
  // A VPN dial gets both signals: this one carries it up to Projected, and the active connection's
  // own signal completes it.
  if (record == nullptr || !record->dial->vpn) return;
  Apply(*record, record->dial->progress.OnVpnState(state, reason));
}

void NetworkManagerClient::OnNameOwnerChanged(sdbus::Message& message) {
  std::string name;
  std::string old_owner;
  std::string new_owner;
  message >> name >> old_owner >> new_owner;
  if (name != nm::kService) return;
  // An empty old owner means that NetworkManager has just appeared, so there is no previous
  // instance whose dials would have to fail.
  if (!old_owner.empty()) ManagerLeft();
  // An empty new owner makes the next EnsureReady ask again. The agent must register anew in
  // either case, since its registration ended with the old instance.
  manager_owner_ = new_owner;
  agent_registered_ = false;
}

SecretsAnswer NetworkManagerClient::OnSecretsRequested(const SecretsRequest& request) {
  // Only NetworkManager itself may learn a caller's password.
  if (manager_owner_.empty() || request.sender != manager_owner_) {
    return {std::nullopt, std::string(nm::kAgentErrorPermissionDenied)};
  }
  for (auto& [handle, record] : records_) {
    // Matching by profile path keeps dials apart: a dial with its own user name runs on a copy
    // that has its own path.
    if (!record.dial || record.dial->settings_path != request.connection_path) continue;
    DialSession& dial = *record.dial;
    if ((request.flags & nm::kGetSecretsRequestNew) != 0) {
      // Asked again for new secrets: the ones sent were refused. Asking the caller is not
      // possible, so the dial fails as an authentication failure instead of looping.
      dial.progress.OnSecretsRejected();
      return {std::nullopt, std::string(nm::kAgentErrorUserCanceled)};
    }
    // Neither secrets step can finish the dial, so the reference stays valid through both. A dial
    // at AllDevicesConnected reports 5 here and 6 below.
    Apply(record, dial.progress.OnSecretsRequested());
    SettingsDict secrets = SecretsReply(request.setting, dial.credentials.password());
    Apply(record, dial.progress.OnSecretsSent());
    return {std::move(secrets), {}};
  }
  // No dial here uses that profile. This answer, unlike the cancellation above, lets
  // NetworkManager turn to other agents.
  return {std::nullopt, std::string(nm::kAgentErrorNoSecrets)};
}

}  // namespace quenlow::networkmanager
