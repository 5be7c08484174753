#include "platform/networkmanager/bus_connection.h"

#include <utility>

namespace quenlow::networkmanager {

BusConnection::BusConnection(std::string address, std::chrono::milliseconds call_timeout)
    : address_(std::move(address)), call_timeout_(call_timeout) {}

void BusConnection::Open() {
  Close();
  auto connection = address_.empty() ? sdbus::createSystemBusConnection()
                                     : sdbus::createSessionBusConnectionWithAddress(address_);
  // Also bounds the calls sd-bus makes on its own (AddMatch, the Hello handshake).
  connection->setMethodCallTimeout(call_timeout_);
  connection_ = std::move(connection);
}

void BusConnection::Close() {
  matches_.clear();
  connection_.reset();
}

void BusConnection::AddMatch(const std::string& rule, sdbus::message_handler handler) {
  matches_.push_back(connection_->addMatch(rule, std::move(handler)));
}

sdbus::IConnection::PollData BusConnection::PollData() const {
  return connection_->getEventLoopPollData();
}

bool BusConnection::ProcessOne() { return connection_->processPendingRequest(); }

sdbus::Variant BusConnection::GetProperty(std::string_view path, std::string_view interface,
                                          std::string_view name, Deadline deadline) {
  sdbus::Variant value;
  ReadReply(CallManager(path, nm::kPropertiesInterface, "Get", deadline, std::string(interface),
                        std::string(name)),
            value);
  return value;
}

std::map<std::string, sdbus::Variant> BusConnection::GetAllProperties(std::string_view path,
                                                                      std::string_view interface,
                                                                      Deadline deadline) {
  std::map<std::string, sdbus::Variant> values;
  ReadReply(CallManager(path, nm::kPropertiesInterface, "GetAll", deadline, std::string(interface)),
            values);
  return values;
}

std::chrono::microseconds BusConnection::TimeoutFor(Deadline deadline) const {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  if (left <= std::chrono::microseconds::zero()) {
    throw sdbus::Error("org.freedesktop.DBus.Error.Timeout",
                       "the operation ran out of time before this call");
  }
  return std::min<std::chrono::microseconds>(left, call_timeout_);
}

}  // namespace quenlow::networkmanager
