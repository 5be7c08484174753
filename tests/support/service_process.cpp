/*
 * Runs QuenlowS from a test and follows it through files in a temporary folder. The setters only
 * collect settings; Spawn turns them into a command line and environment for both Start and
 * RunToEnd, so they have to be called before either. Start keeps the child in child_ and learns of
 * readiness and of a port the service chose by polling the event log and the standard error file.
 * Running and Stop empty child_ once the child is finished with. The free functions and
 * NotifySocket prepare or observe things a service run may need.
 */
#include "tests/support/service_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef QUENLOWS_PATH
#error "QUENLOWS_PATH must name the QuenlowS binary"
#endif

namespace quenlow::testing {

std::uint16_t FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 makes the kernel choose a free one; getsockname then writes the choice back into
  // address.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  // Closed before returning, so that whoever gets the number can bind it.
  close(fd);
  if (!bound) throw std::runtime_error("cannot find a free loopback port");
  return ntohs(address.sin_port);
}

std::string MachineHiveSharing(const std::u16string& entry_name) {
  std::vector<unsigned char> bytes;
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  // Two bytes for each UTF-16 unit and two for the terminator: "Office" gives (6 + 1) * 2 = 14.
  const std::uint32_t name_bytes = static_cast<std::uint32_t>((entry_name.size() + 1) * 2);
  // The three numbers take 12 bytes, so this one equals the length of the whole value, 26 for
  // "Office". The third equals its own 4 bytes plus the name, 18.
  put32(12 + name_bytes);
  put32(0);
  put32(4 + name_bytes);
  for (char16_t c : entry_name) {
    bytes.push_back(static_cast<unsigned char>(c & 0xFF));
    bytes.push_back(static_cast<unsigned char>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  std::string text =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters]\n"
      "\"SharedConnection\"=hex:";
  char hex[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    if (i > 0) text += ",";
    text += hex;
  }
  text += "\n";
  return text;
}

NotifySocket::NotifySocket(const std::filesystem::path& path) : path_(path) {
  // Non-blocking, so that Messages can read until nothing is left instead of waiting for the next
  // datagram.
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // A path as long as sun_path is refused too, because the copy below includes the terminating
  // NUL.
  if (fd_ < 0 || text.size() >= sizeof address.sun_path) {
    throw std::runtime_error("cannot make the notify socket " + text);
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot bind the notify socket " + text);
  }
}

NotifySocket::~NotifySocket() {
  if (fd_ >= 0) close(fd_);
  // Closing a bound Unix socket leaves its name in the file system, so it is removed separately.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

std::vector<std::string> NotifySocket::Messages() {
  char buffer[4096];
  for (;;) {
    // One recv takes one whole datagram, so messages never run together; bytes of a datagram
    // beyond 4096 are dropped.
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    if (got < 0) break;
    messages_.emplace_back(buffer, static_cast<std::size_t>(got));
  }
  return messages_;
}

ServiceProcess::ServiceProcess(const std::string& phonebook) {
  WriteTextFile(phonebook_path(), phonebook);
}

ServiceProcess::~ServiceProcess() {
  if (child_) Stop();
}

void ServiceProcess::SetMachineHive(const std::string& reg_text) {
  WriteTextFile(root() / "var/lib/quenlow/machine.reg", reg_text);
}

EnvironmentChanges ServiceProcess::Environment() const {
  EnvironmentChanges env;
  env["NOTIFY_SOCKET"] = std::nullopt;
  env["QUENLOW_PORT"] = std::to_string(port_);
  env["QUENLOW_PHONEBOOK"] = phonebook_path().string();
  env["QUENLOW_ROOT"] = root().string();
  env["QUENLOW_EVENT_LOG"] = event_log_path().string();
  // Applied last, so a SetEnv value wins over the defaults above, NOTIFY_SOCKET included.
  // Overriding QUENLOW_PORT this way leaves port_ unchanged; SetPort keeps the two in step.
  for (const auto& [name, value] : extra_env_) env[name] = value;
  return env;
}

ChildProcess ServiceProcess::Spawn(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv;
  if (descriptor_limit_) {
    // prlimit sets the limit on itself and then becomes QuenlowS: the pid stays the service's.
    argv = {"/usr/bin/prlimit",
            "--nofile=" + std::to_string(descriptor_limit_->first) + ":" +
                std::to_string(descriptor_limit_->second),
            "--"};
  }
  // The order is limit, launcher, service: with 64 and 128 it reads prlimit --nofile=64:128 --
  // launcher QuenlowS arguments. The launcher therefore runs under the limit as well.
  argv.insert(argv.end(), launcher_.begin(), launcher_.end());
  argv.emplace_back(QUENLOWS_PATH);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return ChildProcess(argv, Environment(),
                      {.output = root() / "stdout.txt", .error = root() / "stderr.txt"});
}

void ServiceProcess::Start(const std::vector<std::string>& arguments, bool wait_ready) {
  child_.emplace(Spawn(arguments));
  if (!wait_ready) return;
  const bool ready = WaitUntil(
      [&] {
        for (const auto& record : EventRecords()) {
          if (record.find("id=0x00020001") != std::string::npos) return true;
        }
        // A child that has exited also ends the wait, so a failed start is reported at once and
        // not after 20 seconds. That is why Running is asked again below.
        return !Running();
      },
      std::chrono::seconds(20));
  if (!ready || !Running()) {
    throw std::runtime_error("QuenlowS did not become ready: " + StandardError());
  }
  // Asked for any free port, it says on standard error which one it took.
  if (port_ == 0 &&
      !WaitUntil([&] { return BoundPortSaid().has_value(); }, std::chrono::seconds(20))) {
    throw std::runtime_error("QuenlowS did not say its port: " + StandardError());
  }
  if (port_ == 0) port_ = *BoundPortSaid();
}

bool ServiceProcess::AwaitPort(std::chrono::milliseconds timeout) {
  if (!WaitUntil([&] { return BoundPortSaid().has_value() || !Running(); }, timeout)) return false;
  const std::optional<std::uint16_t> said = BoundPortSaid();
  // The wait also ends when the service exits, possibly without having named a port.
  if (!said) return false;
  port_ = *said;
  return true;
}

std::optional<std::uint16_t> ServiceProcess::BoundPortSaid() const {
  static constexpr std::string_view kPortMark = "（ポート ";
  const std::string said = StandardError();
  const std::size_t mark = said.find(kPortMark);
  if (mark == std::string::npos) return std::nullopt;
  std::size_t at = mark + kPortMark.size();
  unsigned port = 0;
  while (at < said.size() && said[at] >= '0' && said[at] <= '9') {
    port = port * 10 + static_cast<unsigned>(said[at++] - '0');
  }
  // Digits that reach the end of the text may be cut short: "80" could be the start of "8080".
  // Another character must follow before the number is accepted, so callers simply poll again.
  if (at == said.size() || port == 0 || port > 65535) return std::nullopt;  // not yet whole
  return static_cast<std::uint16_t>(port);
}

int ServiceProcess::RunToEnd(const std::vector<std::string>& arguments, std::string* output) {
  const ProgramRun run = Spawn(arguments).Finish(std::chrono::seconds(60));
  // Standard output comes first and standard error after it, whatever order they were written in.
  if (output != nullptr) *output = run.out + run.err;
  return run.exit_status.value_or(-1);
}

bool ServiceProcess::Running() {
  if (!child_) return false;
  if (child_->Running()) return true;
  // Dropping the ended child means pid() gives -1 from here on, and a later Stop returns -1 and
  // not the exit status.
  child_.reset();
  return false;
}

int ServiceProcess::Stop(std::chrono::milliseconds timeout) {
  if (!child_) return -1;
  const std::optional<int> status = child_->Stop(SIGTERM, timeout);
  child_.reset();
  // A missing status counts as -1 in the test, so status is dereferenced only when it holds a
  // value.
  return status.value_or(-1) >= 0 ? *status : -1;
}

std::string ServiceProcess::PipeName() const { return "\\\\127.0.0.1\\pipe\\Quenlow"; }

std::vector<std::string> ServiceProcess::EventRecords() const {
  std::vector<std::string> records;
  // A log not yet written reads as empty and gives no records, which lets Start poll from the
  // beginning.
  std::istringstream in(ReadTextFile(event_log_path()));
  for (std::string line; std::getline(in, line);) records.push_back(line);
  return records;
}

std::string ServiceProcess::StandardError() const { return ReadTextFile(root() / "stderr.txt"); }

}  // namespace quenlow::testing
