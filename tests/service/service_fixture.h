// A service core on the phonebook simulator, with a machine hive in a temporary root, a
// recorder for the messages a client would receive and a sleeper that only records.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/codepage.h"
#include "platform/ras/simulated_ras.h"
#include "service/core/listener_state.h"
#include "service/core/request_handlers.h"
#include "tests/support/service_process.h"

namespace quenlow::service {

class RecordingSink final : public MessageSink {
 public:
  bool WriteMessage(std::string_view text) override {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(text);
    return true;
  }
  std::vector<std::string> Utf8Messages() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& m : messages_) out.push_back(codepage::Cp932ToUtf8(m));
    return out;
  }
  std::vector<std::string> RawMessages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

class RecordingSleeper final : public Sleeper {
 public:
  void SleepFor(std::chrono::milliseconds duration) override { sleeps.push_back(duration); }
  std::vector<std::chrono::milliseconds> sleeps;
};

class RecordingNotices final : public AdministratorNotices {
 public:
  void NameNotSent(NameRole role, std::u16string_view name) override {
    names.emplace_back(role, name);
  }
  void MachineHiveRead(const Status& outcome) override {
    if (!outcome.ok()) hive_problems.push_back(outcome.error());
  }
  std::vector<std::pair<NameRole, std::u16string>> names;
  std::vector<Error> hive_problems;
};

class ServiceCoreTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("QUENLOW_ROOT", root_.path().c_str(), 1); }
  void TearDown() override {
    state_.reset();
    ras_.reset();
    unsetenv("QUENLOW_ROOT");
  }

  // Writes the phonebook (UTF-8 text) and starts a fresh backend and listener state on it.
  void UsePhonebook(const std::string& text) {
    state_.reset();
    ras_.reset();
    quenlow::testing::WriteTextFile(phonebook_path(), text);
    ras_ = std::make_unique<ras::SimulatedRas>(phonebook_path());
    state_ = std::make_unique<ListenerState>(*ras_, sleeper_);
    state_->sink = &sink_;
    state_->notices = &notices_;
  }
  void ShareEntry(const std::u16string& name) {
    SetMachineHive(quenlow::testing::MachineHiveSharing(name));
  }
  void SetMachineHive(const std::string& text) {
    quenlow::testing::WriteTextFile(machine_hive_path(), text);
  }

  // Serves one request (UTF-8 text, converted to CP932) and returns the reply as UTF-8.
  std::string Serve(const std::string& request_utf8) {
    return codepage::Cp932ToUtf8(ServeRaw(codepage::Utf8ToCp932(request_utf8)));
  }
  std::string ServeRaw(const std::string& request) {
    DispatchRequest(*state_, request);
    return state_->ReplyBuffer;
  }

  std::filesystem::path phonebook_path() const { return root_.path() / "phonebook.pbk"; }
  std::filesystem::path machine_hive_path() const {
    return root_.path() / "var/lib/quenlow/machine.reg";
  }

  quenlow::testing::TempDir root_;
  RecordingSink sink_;
  RecordingSleeper sleeper_;
  RecordingNotices notices_;
  std::unique_ptr<ras::SimulatedRas> ras_;
  std::unique_ptr<ListenerState> state_;
};

// The UTF-8 text of a RAS error code as the service sends it.
inline std::string ErrorTextUtf8(ras::RasApi& ras, std::uint32_t code) {
  return codepage::Cp932ToUtf8(RasErrorTextCp932(ras, code, 512));
}

inline std::string StateTextUtf8(std::uint32_t state) {
  return std::string(DialStateText(state).readable);
}

}  // namespace quenlow::service
