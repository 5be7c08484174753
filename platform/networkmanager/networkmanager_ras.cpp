/*
 * Turns each blocking RAS call into a task on the bus thread and waits for its answer for a
 * bounded time. Listings, status queries and hang-ups share RunBounded, while Dial posts its own
 * task because StartDial must learn whether the caller is still waiting. Result and waiter meet in
 * a shared PendingReply, which stays alive when the caller gives up first. The tasks hold a plain
 * pointer to the client, so the bus thread has to stop before the client is destroyed.
 */
#include "platform/networkmanager/networkmanager_ras.h"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "common/codepage.h"
#include "platform/networkmanager/bus_thread.h"
#include "platform/networkmanager/dial_notifications.h"
#include "platform/networkmanager/network_manager_client.h"
#include "platform/networkmanager/pending_reply.h"
#include "platform/ras/ras_error_texts.h"

namespace quenlow::networkmanager {
namespace {

// Time for the bus thread to hand over a result it produced right at the deadline.
constexpr std::chrono::milliseconds kHandOverMargin{500};

// How long a caller waits for the bus thread's answer to an operation bounded by `deadline`.
Deadline HandOverDeadline(const Deadline& deadline) {
  // With the default operation_timeout of 8000 ms the operation must finish within 8000 ms, while
  // its caller waits up to 8500 ms.
  return Deadline::At(deadline.moment() + kHandOverMargin);
}

}  // namespace

NetworkManagerOptions NetworkManagerOptionsFromEnvironment() {
  NetworkManagerOptions options;
  const char* include_ethernet = std::getenv("QUENLOW_NM_INCLUDE_ETHERNET");
  // The null test comes first because a string_view must not be built from a null pointer.
  // Anything but exactly "1", such as "true" or an empty value, leaves ethernet out.
  options.include_ethernet =
      include_ethernet != nullptr && std::string_view(include_ethernet) == "1";
  return options;
}

// Members are built in the order the header declares them, so each can refer to the ones before
// it. The client gets options_, not the parameter, which has been moved from by then.
NetworkManagerRas::NetworkManagerRas(NetworkManagerOptions options)
    : options_(std::move(options)),
      notifications_(std::make_unique<DialNotifications>()),
      client_(std::make_unique<NetworkManagerClient>(options_, *notifications_)),
      bus_thread_(std::make_unique<BusThread>(client_->bus(), *client_)) {}

NetworkManagerRas::~NetworkManagerRas() {
  // The bus thread stops first, then the operations it drove, then the notifications they fed.
  bus_thread_.reset();
  // No task can be using the client by now. notifications_ needs no reset here, since members are
  // destroyed after this body has run.
  client_.reset();
}

template <typename Result, typename Operation>
Result NetworkManagerRas::RunBounded(Operation operation, Result on_timeout) {
  auto reply = std::make_shared<PendingReply<Result>>();
  // The clock starts before the task is queued, so time spent behind other tasks counts against
  // the operation.
  const Deadline deadline = Deadline::After(options_.operation_timeout);
  // The task owns a share of the reply, so it can still fulfil it after the caller has left; the
  // late value is then dropped. If the operation throws, Fulfil is never reached and the caller
  // gets on_timeout once its wait is over.
  bus_thread_->Post([reply, deadline, operation = std::move(operation)]() mutable {
    reply->Fulfil(operation(deadline));
  });
  return reply->WaitUntil(HandOverDeadline(deadline)).value_or(std::move(on_timeout));
}

std::uint32_t NetworkManagerRas::EnumEntries(std::size_t capacity,
                                             std::vector<std::u16string>& names) {
  NetworkManagerClient* client = client_.get();
  auto result = RunBounded(
      [client, capacity](Deadline deadline) { return client->EnumEntries(deadline, capacity); },
      NetworkManagerClient::EntryList{ras::kErrorNoResponses, {}});
  // The caller's list is replaced even on failure; after a timeout it is empty.
  names = std::move(result.names);
  return result.error;
}

std::uint32_t NetworkManagerRas::EnumConnections(std::size_t capacity,
                                                 std::vector<ras::ActiveConnection>& connections) {
  NetworkManagerClient* client = client_.get();
  auto result = RunBounded(
      [client, capacity](Deadline deadline) { return client->EnumConnections(deadline, capacity); },
      NetworkManagerClient::ConnectionList{ras::kErrorNoResponses, {}});
  connections = std::move(result.connections);
  return result.error;
}

std::uint32_t NetworkManagerRas::GetConnectStatus(ras::ConnectionHandle handle,
                                                  std::uint32_t& state) {
  NetworkManagerClient* client = client_.get();
  const auto result = RunBounded(
      [client, handle](Deadline deadline) { return client->GetConnectStatus(deadline, handle); },
      NetworkManagerClient::Status{ras::kErrorNoResponses, 0});
  // On an error the caller's state keeps its previous value, unlike the lists of the two
  // enumerations.
  if (result.error == 0) state = result.state;
  return result.error;
}

std::uint32_t NetworkManagerRas::HangUp(ras::ConnectionHandle handle) {
  if (handle == ras::kNoConnection) return ras::kErrorInvalidHandle;
  // First make sure the caller hears nothing more of this handle, whatever the bus does.
  notifications_->Silence(handle);
  NetworkManagerClient* client = client_.get();
  // A timeout does not withdraw the task: the hang-up may still be carried out after this has
  // returned kErrorNoResponses.
  return RunBounded(
      [client, handle](Deadline deadline) { return client->HangUp(deadline, handle); },
      ras::kErrorNoResponses);
}

// Answered on the calling thread without the bus thread, so it does not wait behind a slow
// operation.
std::optional<std::u16string> NetworkManagerRas::GetErrorString(std::uint32_t code,
                                                                std::size_t capacity_chars) {
  return ras::RasErrorTextWithin(code, capacity_chars);
}

std::uint32_t NetworkManagerRas::Dial(const ras::DialParams& params, ras::DialNotifier notifier,
                                      ras::ConnectionHandle& handle) {
  NetworkManagerClient::DialRequest request{
      .entry_name = codepage::Utf16ToUtf8(params.entry_name),
      .credentials = DialCredentials(codepage::Utf16ToUtf8(params.user_name),
                                     codepage::Utf16ToUtf8Secret(params.password.view())),
      .notifier = std::make_shared<const ras::DialNotifier>(std::move(notifier)),
  };
  auto reply = std::make_shared<PendingReply<NetworkManagerClient::DialStart>>();
  const Deadline deadline = Deadline::After(options_.operation_timeout);
  NetworkManagerClient* client = client_.get();
  // Shared so that the task stays copyable for std::function; the credentials inside move on.
  auto shared_request = std::make_shared<NetworkManagerClient::DialRequest>(std::move(request));
  // Neither params nor handle is captured: Dial may have returned on a timeout before this task
  // runs.
  bus_thread_->Post([client, reply, deadline, shared_request] {
    // The request is moved out, so the task can run only once.
    client->StartDial(deadline, std::move(*shared_request), *reply);
  });
  const auto start = reply->WaitUntil(HandOverDeadline(deadline))
                         .value_or(NetworkManagerClient::DialStart{ras::kErrorNoResponses, 0});
  // The handle is written only for a dial that started; otherwise the caller's variable is
  // untouched.
  if (start.error == 0) handle = start.handle;
  return start.error;
}

std::unique_ptr<ras::RasApi> CreateNetworkManagerRas(NetworkManagerOptions options) {
  return std::make_unique<NetworkManagerRas>(std::move(options));
}

std::unique_ptr<ras::RasApi> NetworkManagerProvider::Create(const ras::BackendSetup& /*setup*/) {
  // The default argument is evaluated at each call, so every backend created here reads the
  // environment afresh.
  return CreateNetworkManagerRas();
}

}  // namespace quenlow::networkmanager
