/*
 * Holds one D-Bus connection together with the match slots registered on it, and sends property
 * reads through it. Open has to succeed before anything but Close is used, since the other methods
 * dereference connection_ without checking it. Each property read goes through CallManager to
 * Call, where TimeoutFor turns the deadline into the time-out of that one call. D-Bus failures
 * leave as sdbus::Error, including the two raised here.
 */
#include "platform/networkmanager/bus_connection.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/unique_fd.h"

namespace quenlow::networkmanager {
namespace {

// sdbus-c++ 1.2 does not free the half-made bus when it cannot connect to an explicit address,
// so the usual failure, a socket that is not there, is found out before sdbus-c++ is asked.
void CheckUnixSocket(const std::string& address) {
  constexpr std::string_view kPrefix = "unix:path=";
  if (address.compare(0, kPrefix.size(), kPrefix) != 0) return;
  // For "unix:path=/run/bus,guid=1" the comma is at 18 and the prefix is 10 long, so 8 characters
  // are taken. Without a comma, npos minus 10 is still larger than any string and substr takes the
  // rest.
  const std::string path = address.substr(kPrefix.size(), address.find(',') - kPrefix.size());
  sockaddr_un target{};
  // The path needs one byte of sun_path for its terminating null, which the memcpy below copies
  // too.
  if (path.size() >= sizeof target.sun_path) return;  // let sd-bus report it
  target.sun_family = AF_UNIX;
  std::memcpy(target.sun_path, path.c_str(), path.size() + 1);
  const UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return;
  const int result = connect(fd.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target);
  const int error = errno;
  // EAGAIN from a non-blocking Unix socket means that the listener's backlog is full: something is
  // listening, so the real connection may still be tried.
  if (result != 0 && error != EAGAIN) {
    throw sdbus::Error("org.freedesktop.DBus.Error.FileNotFound",
                       "cannot connect to " + path + ": " + std::strerror(error));
  }
}

}  // namespace

BusConnection::BusConnection(std::string address, std::chrono::milliseconds call_timeout)
    : address_(std::move(address)), call_timeout_(call_timeout) {}

void BusConnection::Open() {
  // Closing first means that a failure below leaves the object closed, not holding the old
  // connection.
  Close();
  if (!address_.empty()) CheckUnixSocket(address_);
  auto connection = address_.empty() ? sdbus::createSystemBusConnection()
                                     : sdbus::createSessionBusConnectionWithAddress(address_);
  // Also bounds the calls sd-bus makes on its own (AddMatch, the Hello handshake).
  connection->setMethodCallTimeout(call_timeout_);
  connection_ = std::move(connection);
}

void BusConnection::Close() {
  // The slots go before the connection they were registered on.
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
                                          std::string_view name, const Deadline& deadline) {
  sdbus::Variant value;
  ReadReply(CallManager(path, nm::kPropertiesInterface, "Get", deadline, std::string(interface),
                        std::string(name)),
            value);
  return value;
}

std::map<std::string, sdbus::Variant> BusConnection::GetAllProperties(std::string_view path,
                                                                      std::string_view interface,
                                                                      const Deadline& deadline) {
  std::map<std::string, sdbus::Variant> values;
  ReadReply(CallManager(path, nm::kPropertiesInterface, "GetAll", deadline, std::string(interface)),
            values);
  return values;
}

std::chrono::microseconds BusConnection::TimeoutFor(const Deadline& deadline) const {
  if (!deadline.limited()) return call_timeout_;
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline.moment() -
                                                                          Deadline::Clock::now());
  // Zero must not be passed on, because sd-bus reads a zero time-out as its default one.
  if (left <= std::chrono::microseconds::zero()) {
    throw sdbus::Error("org.freedesktop.DBus.Error.Timeout",
                       "the operation ran out of time before this call");
  }
  // With 3 s left and a call time-out of 25 s the call gets 3 s; with 60 s left it gets 25 s.
  return std::min<std::chrono::microseconds>(left, call_timeout_);
}

}  // namespace quenlow::networkmanager
