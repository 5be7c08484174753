/*
 * Dials an entry from a second client and lets a test wait for the moment the dial ends. The
 * constructor starts the dial with observer_ as its listener; the final message stores the time
 * under the mutex and wakes a waiting WaitForEnd.
 */
#include "tests/client_gui/another_client.h"

#include <stdexcept>
#include <thread>

namespace quenlow::gui::testing {

void AnotherClient::EndObserver::OnDialFinished(client::DialOutcome, std::string_view) {
  const std::lock_guard lock(mutex_);
  end_ = Clock::now();
  ended_.notify_all();
}

std::optional<AnotherClient::Clock::time_point> AnotherClient::EndObserver::WaitForEnd(
    std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate covers an end that came before the wait as well as spurious wake-ups. After a
  // timeout end_ is still empty.
  ended_.wait_for(lock, limit, [this] { return end_.has_value(); });
  return end_;
}

AnotherClient::AnotherClient(const std::string& entry_cp932) {
  client::ConnectionSettings& connection = pipe_.connection_settings();
  connection.set_server_name("127.0.0.1");
  connection.set_entry_name(entry_cp932);
  connection.set_user_name("other");
  connection.set_password("other-pw");
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
  // A dial does not wait for the instance: the windows' last exchange may still hold it.
  while (!pipe_.StartDial(observer_)) {
    if (Clock::now() >= give_up) throw std::runtime_error("the other client's dial did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Closes the exchange while observer_, which the dial reports to, still exists.
AnotherClient::~AnotherClient() { pipe_.CloseDialExchange(); }

std::optional<AnotherClient::Clock::time_point> AnotherClient::WaitForEnd(
    std::chrono::milliseconds limit) {
  return observer_.WaitForEnd(limit);
}

}  // namespace quenlow::gui::testing
