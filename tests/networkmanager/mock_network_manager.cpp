/*
 * Runs the dbusmock template as a child process on a private bus and questions it over that same
 * bus. Start spawns the child and polls until it owns NetworkManager's bus name; from then on Log
 * and ProfileSettings fetch text through the probe's connection, and Logged searches the log.
 * Pause and Resume signal the child directly, so they need an earlier Start.
 */
#include "mock_network_manager.h"

#include <signal.h>

#include <algorithm>
#include <chrono>

namespace quenlow::networkmanager::testing {
namespace {

constexpr const char* kService = "org.freedesktop.NetworkManager";
constexpr const char* kPath = "/org/freedesktop/NetworkManager";
constexpr const char* kMockInterface = "org.freedesktop.DBus.Mock";

}  // namespace

// probe_ is built from the member bus_address_, because the parameter has been moved from by then;
// this relies on bus_address_ being declared before probe_.
MockNetworkManager::MockNetworkManager(std::string bus_address, std::filesystem::path log)
    : bus_address_(std::move(bus_address)), log_(std::move(log)), probe_(bus_address_) {}

MockNetworkManager::~MockNetworkManager() {
  if (process_) process_->Stop(SIGTERM, std::chrono::seconds(5));
}

bool MockNetworkManager::Start(const std::string& parameters) {
  // The system's python with its dbusmock, never a python from PATH (pyenv and the like).
  process_ = std::make_unique<::quenlow::testing::ChildProcess>(
      std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--system", "--template",
                               QUENLOW_NM_MOCK_TEMPLATE, "--parameters", parameters},
      ::quenlow::testing::EnvironmentChanges{{"DBUS_SYSTEM_BUS_ADDRESS", bus_address_},
                                             {"PYTHONPATH", std::nullopt},
                                             {"PYTHONHOME", std::nullopt}},
      ::quenlow::testing::ChildStreams{.output = log_, .append = true});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The loop also ends when the child exits, so a template that fails to load is reported without
  // waiting out the 30 seconds.
  while (std::chrono::steady_clock::now() < deadline && process_->Running()) {
    if (probe_.WaitForName(kService, std::chrono::milliseconds(200))) return true;
  }
  return false;
}

void MockNetworkManager::Kill() {
  if (process_) process_->Stop(SIGKILL, std::chrono::seconds(10));
}

void MockNetworkManager::Pause() { process_->Signal(SIGSTOP); }

void MockNetworkManager::Resume() { process_->Signal(SIGCONT); }

std::vector<std::string> MockNetworkManager::Log() {
  auto proxy = sdbus::createProxy(probe_.connection(), kService, kPath);
  std::vector<std::string> lines;
  // The call blocks for its reply and sdbus throws on an error, so it needs a mock that is running
  // and not paused.
  proxy->callMethod("GetLog").onInterface(kMockInterface).storeResultsTo(lines);
  return lines;
}

std::string MockNetworkManager::ProfileSettings(const std::string& id) {
  auto proxy = sdbus::createProxy(probe_.connection(), kService, kPath);
  std::string text;
  proxy->callMethod("ProfileSettings")
      .onInterface(kMockInterface)
      .withArguments(id)
      .storeResultsTo(text);
  return text;
}

bool MockNetworkManager::Logged(const std::string& text) {
  const auto lines = Log();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

}  // namespace quenlow::networkmanager::testing
