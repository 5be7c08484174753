#include "tests/support/service_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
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

extern char** environ;

#ifndef QUENLOWS_PATH
#error "QUENLOWS_PATH must name the QuenlowS binary"
#endif

namespace quenlow::testing {

std::uint16_t FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  static_cast<void>(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

void WriteTextFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string ReadTextFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string MachineHiveSharing(const std::u16string& entry_name) {
  std::vector<unsigned char> bytes;
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  const std::uint32_t name_bytes = static_cast<std::uint32_t>((entry_name.size() + 1) * 2);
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
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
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
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

std::vector<std::string> NotifySocket::Messages() {
  char buffer[4096];
  for (;;) {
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
  if (pid_ > 0) Stop();
}

void ServiceProcess::SetMachineHive(const std::string& reg_text) {
  WriteTextFile(root() / "var/lib/quenlow/machine.reg", reg_text);
}

std::vector<std::string> ServiceProcess::Environment() const {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto eq = text.find('=');
    if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
  }
  env.erase("NOTIFY_SOCKET");
  env["QUENLOW_PORT"] = std::to_string(port_);
  env["QUENLOW_PHONEBOOK"] = phonebook_path().string();
  env["QUENLOW_ROOT"] = root().string();
  env["QUENLOW_EVENT_LOG"] = event_log_path().string();
  for (const auto& [name, value] : extra_env_) env[name] = value;
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [name, value] : env) {
    std::string line = name;
    line += '=';
    line += value;
    out.push_back(std::move(line));
  }
  return out;
}

pid_t ServiceProcess::Spawn(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv_text;
  if (descriptor_limit_) {
    // prlimit sets the limit on itself and then becomes QuenlowS: the pid stays the service's.
    argv_text = {"/usr/bin/prlimit",
                 "--nofile=" + std::to_string(descriptor_limit_->first) + ":" +
                     std::to_string(descriptor_limit_->second),
                 "--"};
  }
  argv_text.insert(argv_text.end(), launcher_.begin(), launcher_.end());
  argv_text.push_back(QUENLOWS_PATH);
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = Environment();
  std::vector<char*> envp;
  envp.reserve(env_text.size() + 1);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out_path = (root() / "stdout.txt").string();
  const std::string err_path = (root() / "stderr.txt").string();
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  const int rc =
      posix_spawn(&pid, argv_text.front().c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start QuenlowS");
  return pid;
}

void ServiceProcess::Start(const std::vector<std::string>& arguments, bool wait_ready) {
  pid_ = Spawn(arguments);
  if (!wait_ready) return;
  const bool ready = WaitUntil(
      [&] {
        for (const auto& record : EventRecords()) {
          if (record.find("id=0x00020001") != std::string::npos) return true;
        }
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
  if (at == said.size() || port == 0 || port > 65535) return std::nullopt;  // not yet whole
  return static_cast<std::uint16_t>(port);
}

int ServiceProcess::RunToEnd(const std::vector<std::string>& arguments, std::string* output) {
  const pid_t pid = Spawn(arguments);
  int status = 0;
  waitpid(pid, &status, 0);
  if (output != nullptr) *output = ReadTextFile(root() / "stdout.txt") + StandardError();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ServiceProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t rc = waitpid(pid_, &status, WNOHANG);
  if (rc == 0) return true;
  pid_ = -1;
  return false;
}

int ServiceProcess::Stop(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ServiceProcess::PipeName() const { return "\\\\127.0.0.1\\pipe\\Quenlow"; }

std::vector<std::string> ServiceProcess::EventRecords() const {
  std::vector<std::string> records;
  std::istringstream in(ReadTextFile(event_log_path()));
  for (std::string line; std::getline(in, line);) records.push_back(line);
  return records;
}

std::string ServiceProcess::StandardError() const { return ReadTextFile(root() / "stderr.txt"); }

}  // namespace quenlow::testing
