// A password stored by the client, read back and dialed with leaves no copy in the memory a core
// dump would hold: it is kept in excluded memory and every buffer it passed through is wiped. The
// dial goes to the real QuenlowS, in its own process, so that only the client's side is looked at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "client/core/client_settings.h"
#include "client/core/pipe_client.h"
#include "client/core/secret_scratch.h"
#include "client/core/settings_store.h"
#include "common/protocol_texts.h"
#include "common/secret_buffer.h"
#include "tests/client_core/process_memory.h"
#include "tests/support/service_process.h"
#include "tests/support/temporary_home.h"
#include "tests/support/text_file.h"

namespace quenlow::client {
namespace {

using std::chrono_literals::operator""s;

// A fresh password made where a core dump cannot see it: no literal in the program, no plain
// buffer on the way.
SecretString RandomPassword() {
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t kLength = 24;
  SecretScratch scratch(kLength);
  std::random_device random;
  for (std::size_t i = 0; i < kLength; ++i)
    scratch.chars()[i] = kLetters[random() % kLetters.size()];
  return SecretString(std::string_view(scratch.chars(), kLength));
}

class WaitForTheEnd final : public DialObserver {
 public:
  void OnDialProgress(std::string_view) override {}
  void OnDialFinished(DialOutcome outcome, std::string_view) override {
    const std::lock_guard lock(mutex_);
    outcome_ = outcome;
    ended_.notify_all();
  }
  std::optional<DialOutcome> Wait() {
    std::unique_lock lock(mutex_);
    ended_.wait_for(lock, 30s, [this] { return outcome_.has_value(); });
    return outcome_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::optional<DialOutcome> outcome_;
};

std::string Describe(const std::vector<testing::MemoryFinding>& found) {
  std::string text;
  for (const auto& finding : found) {
    text += std::to_string(finding.address) + " in " + finding.mapping + "\n";
  }
  return text;
}

TEST(SecretMemoryTest, AStoredPasswordDialedWithLeavesNoCopyACoreWouldHold) {
  const ::quenlow::testing::TemporaryHome home;
  quenlow::testing::ServiceProcess service("[Open]\nStepMs=0\n");  // takes any credentials
  service.Start();
  ::quenlow::testing::ScopedEnvironment port;
  port.Set("QUENLOW_PORT", std::to_string(service.port()));

  const SecretString password = RandomPassword();
  SettingsStore store;
  ASSERT_TRUE(store.OpenSettingsKey("Open"));
  ASSERT_TRUE(WriteEntryCredentials(store, {.user_name = "yamada", .password = password}).ok());
  store.CloseSettingsKey();

  PipeClient client;
  {
    const Result<bool> opened = store.OpenExistingEntryKey("Open");
    ASSERT_TRUE(opened.ok() && *opened);
    Result<EntryCredentials> read = ReadEntryCredentials(store);
    ASSERT_TRUE(read.ok());
    const EntryCredentials credentials = std::move(*read);
    store.CloseSettingsKey();
    ASSERT_EQ(credentials.password, password);
    EXPECT_TRUE(ExcludedFromCoreDumps(credentials.password.data()));
    ConnectionSettings& settings = client.connection_settings();
    settings.set_server_name("127.0.0.1");
    settings.set_entry_name("Open");
    settings.set_user_name(credentials.user_name);
    settings.set_password(credentials.password.view());
    EXPECT_TRUE(ExcludedFromCoreDumps(settings.password().data()));
  }
  WaitForTheEnd observer;
  ASSERT_TRUE(client.StartDial(observer)) << client.LastErrorText();
  EXPECT_EQ(observer.Wait(), DialOutcome::kConnected);
  client.CloseDialExchange();

  const std::vector<testing::MemoryFinding> found =
      testing::FindInDumpableMemory(::getpid(), password.view());
  EXPECT_TRUE(found.empty()) << "the password is in dumpable memory at\n" << Describe(found);
}

// The buffers a secret is written into (a decryption, a conversion, a line of input) come from
// libsodium's guarded allocation, which must keep them out of core dumps as SecretString does.
TEST(SecretMemoryTest, ScratchMemoryForSecretsIsExcludedFromCoreDumps) {
  const SecretScratch scratch(100);
  EXPECT_TRUE(ExcludedFromCoreDumps(scratch.data()));
  EXPECT_TRUE(ExcludedFromCoreDumps(scratch.data() + scratch.size() - 1));
}

// The check finds a copy where there is one, so that its silence above means something.
TEST(SecretMemoryTest, TheCheckFindsAPlainCopy) {
  const SecretString password = RandomPassword();
  auto plain = std::make_unique<std::string>(password.view());
  const std::vector<testing::MemoryFinding> found =
      testing::FindInDumpableMemory(::getpid(), password.view());
  ASSERT_FALSE(found.empty());
  const auto where = reinterpret_cast<unsigned long long>(plain->data());
  EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const testing::MemoryFinding& f) {
    return f.address == where;
  })) << Describe(found);
  Wipe(*plain);
}

}  // namespace
}  // namespace quenlow::client
