// The backend's one connection to the system bus, used from the bus thread only.
//
// Every call carries a time-out: the smaller of the configured call time-out and what is left
// of the operation's deadline, so that no operation waits on D-Bus for longer than it was
// given. Failures arrive as sdbus::Error (see dbus_call_error.h for what they mean).
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/deadline.h"

namespace quenlow::networkmanager {

// Reads the arguments of a method reply into `out`, in order.
template <typename... T>
void ReadReply(sdbus::MethodReply&& reply, T&... out) {
  (reply >> ... >> out);
}

class BusConnection {
 public:
  // `address` empty: the system bus (which honours DBUS_SYSTEM_BUS_ADDRESS).
  BusConnection(std::string address, std::chrono::milliseconds call_timeout);

  bool is_open() const { return connection_ != nullptr; }
  void Open();
  // Drops the connection and every match added on it.
  void Close();
  sdbus::IConnection& connection() { return *connection_; }

  void AddMatch(const std::string& rule, sdbus::message_handler handler);

  // For the bus thread's poll(): the descriptor, its events and the time-out in ms (-1: none).
  sdbus::IConnection::PollData PollData() const;
  // Dispatches one incoming message; false when nothing was pending.
  bool ProcessOne();

  template <typename... Args>
  sdbus::MethodReply Call(std::string_view destination, std::string_view path,
                          std::string_view interface, std::string_view method,
                          const Deadline& deadline, const Args&... args) {
    auto proxy = sdbus::createProxy(*connection_, std::string(destination), std::string(path));
    auto call = proxy->createMethodCall(std::string(interface), std::string(method));
    if constexpr (sizeof...(Args) > 0) (call << ... << args);
    return proxy->callMethod(call, TimeoutFor(deadline));
  }

  // A call to NetworkManager itself.
  template <typename... Args>
  sdbus::MethodReply CallManager(std::string_view path, std::string_view interface,
                                 std::string_view method, const Deadline& deadline,
                                 const Args&... args);

  sdbus::Variant GetProperty(std::string_view path, std::string_view interface,
                             std::string_view name, const Deadline& deadline);
  std::map<std::string, sdbus::Variant> GetAllProperties(std::string_view path,
                                                         std::string_view interface,
                                                         const Deadline& deadline);

 private:
  // Microseconds for the next call; throws a time-out error when the deadline has passed.
  std::chrono::microseconds TimeoutFor(const Deadline& deadline) const;

  std::string address_;
  std::chrono::milliseconds call_timeout_;
  std::unique_ptr<sdbus::IConnection> connection_;
  std::vector<sdbus::Slot> matches_;
};

}  // namespace quenlow::networkmanager

#include "platform/networkmanager/nm_dbus_names.h"

namespace quenlow::networkmanager {

template <typename... Args>
sdbus::MethodReply BusConnection::CallManager(std::string_view path, std::string_view interface,
                                              std::string_view method, const Deadline& deadline,
                                              const Args&... args) {
  return Call(nm::kService, path, interface, method, deadline, args...);
}

}  // namespace quenlow::networkmanager
