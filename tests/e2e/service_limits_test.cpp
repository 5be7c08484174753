// The real QuenlowS where resources run short or a file is not what it should be: a low
// descriptor limit with a full queue, the queue under a refilling attack, and phonebooks that are
// a FIFO, a device or far too large.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "platform/pipe/message_pipe.h"
#include "platform/ras/phonebook.h"
#include "platform/ras/ras_api.h"
#include "platform/ras/ras_error_texts.h"
#include "tests/support/queue_attack.h"
#include "tests/support/raw_client.h"
#include "tests/support/service_process.h"

namespace quenlow {
namespace {

using namespace std::chrono_literals;
using quenlow::testing::RawClient;
using quenlow::testing::RawFrame;
using quenlow::testing::ServiceProcess;

std::string Message(const std::string& utf8) { return codepage::Utf8ToCp932(utf8) + '\0'; }
std::string Utf8Text(const std::string& message) {
  return codepage::Cp932ToUtf8(message.substr(0, message.find('\0')));
}

// The dial stream a raw client reads, as UTF-8, up to the final reply or the end of the stream.
std::vector<std::string> ReadDialStream(RawClient& client) {
  std::vector<std::string> messages;
  while (const std::optional<std::string> message = client.ReadFrame()) {
    messages.push_back(Utf8Text(*message));
    if (messages.back() == "接続完了" || messages.back() == "接続失敗") break;
  }
  return messages;
}

// "Max open files" of a process: soft and hard, as /proc/PID/limits shows them.
std::pair<std::string, std::string> OpenFileLimits(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (!line.starts_with("Max open files")) continue;
    std::istringstream fields(line.substr(std::string_view("Max open files").size()));
    std::string soft;
    std::string hard;
    fields >> soft >> hard;
    return {soft, hard};
  }
  return {};
}

// 64 clients wait while the instance is taken, from eight hosts (8 each, a host's share), under
// a limit of 70 descriptors: the queue alone could take every descriptor the service has. The
// client holding the instance sends its dial only then, so the dial needs descriptors (the
// phonebook, a converter's first use) while the queue is as full as it gets.
TEST(ServiceUnderDescriptorLimit, AFullQueueNeverStarvesTheDialAndEveryClientIsAnswered) {
  ServiceProcess service("[Office]\nStepMs=0\n");
  service.SetDescriptorLimit(70, 70);
  service.Start();

  RawClient holder(service.port());
  ASSERT_EQ(holder.ReadGrant(), 'G');
  const std::string dial = RawFrame(Message("DialEntry\tOffice\tu\tp"));
  holder.Send(dial.substr(0, 6));  // the request is under way, not complete

  constexpr int kQueued = 64;
  std::vector<std::unique_ptr<RawClient>> queued;
  std::vector<std::optional<char>> answers;
  queued.reserve(kQueued);
  answers.reserve(kQueued);
  for (int i = 0; i < kQueued; ++i) {
    queued.push_back(
        std::make_unique<RawClient>(service.port(), "127.0.0." + std::to_string(2 + i / 8)));
  }
  for (const auto& client : queued) answers.push_back(client->ReadGrant(3s));

  holder.Send(dial.substr(6));
  const std::vector<std::string> stream = ReadDialStream(holder);
  ASSERT_FALSE(stream.empty()) << "the service ended the dial: " << service.StandardError();
  EXPECT_EQ(stream.back(), "接続完了") << service.StandardError();
  holder.Close();

  // Waiting clients are served by turns of their addresses, and the full queue gave some of the
  // first ones' places to later addresses ('B' after 'W'): each waiting client is answered
  // again, in whatever order the grants come.
  std::vector<std::size_t> waiting;
  for (std::size_t i = 0; i < queued.size(); ++i) {
    ASSERT_TRUE(answers[i] == 'W' || answers[i] == 'B')
        << "client " << i << " got no answer at once: "
        << (answers[i] ? std::string(1, *answers[i]) : std::string("nothing"));
    if (answers[i] == 'W') waiting.push_back(i);
  }
  int waited = 0;
  while (!waiting.empty()) {
    std::vector<pollfd> watched;
    for (const std::size_t i : waiting) {
      watched.push_back({.fd = queued[i]->fd(), .events = POLLIN, .revents = 0});
    }
    ASSERT_GT(::poll(watched.data(), watched.size(), 10'000), 0) << "no waiting client answered";
    for (std::size_t k = watched.size(); k-- > 0;) {
      if (watched[k].revents == 0) continue;
      const std::size_t i = waiting[k];
      RawClient& client = *queued[i];
      const std::optional<char> next = client.ReadGrant();
      ASSERT_TRUE(next == 'G' || next == 'B') << "client " << i;
      waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(k));
      if (next == 'B') continue;  // its place went to another address
      ++waited;
      client.SendFrame(Message("StatusEntry\tOffice"));
      const std::optional<std::string> reply = client.ReadFrame();
      ASSERT_TRUE(reply.has_value()) << "client " << i << " was not served";
      EXPECT_EQ(Utf8Text(*reply), "接続しています") << "client " << i << ": the dial is remembered";
      client.Close();
    }
  }
  EXPECT_GT(waited, 0) << "the queue still takes clients";
  EXPECT_TRUE(service.Running()) << service.StandardError();
  EXPECT_EQ(service.Stop(), 0);
}

struct LimitCase {
  const char* name;
  std::uint64_t soft;
  std::uint64_t hard;
  bool short_queue_said;
};

TEST(ServiceUnderDescriptorLimit, RaisesItsSoftLimitAndSaysWhenTheQueueIsShort) {
  const LimitCase cases[] = {
      {.name = "soft below hard", .soft = 40, .hard = 4096, .short_queue_said = false},
      {.name = "a low hard limit", .soft = 70, .hard = 70, .short_queue_said = true},
  };
  for (const auto& c : cases) {
    ServiceProcess service("[A]\n");
    service.SetDescriptorLimit(c.soft, c.hard);
    service.Start();
    const std::string hard = std::to_string(c.hard);
    EXPECT_EQ(OpenFileLimits(service.pid()), std::make_pair(hard, hard)) << c.name;
    EXPECT_EQ(service.Stop(), 0) << c.name;
    const std::string err = service.StandardError();  // whole once the service has ended
    EXPECT_EQ(err.find("順番待ちのクライアントを") != std::string::npos, c.short_queue_said)
        << c.name << ": " << err;
    if (c.short_queue_said) {
      EXPECT_NE(err.find("上限が 70 と少ないため"), std::string::npos) << err;
      EXPECT_NE(err.find("LimitNOFILE"), std::string::npos) << "says what to do: " << err;
    }
  }
}

std::string CallText(const ServiceProcess& service, const std::string& request_utf8) {
  std::string reply;
  const int error = pipe::CallNamedPipe(service.PipeName(), Message(request_utf8), 12850,
                                        pipe::WaitRule::Forever(), reply);
  EXPECT_EQ(error, 0) << request_utf8;
  return Utf8Text(reply);
}

std::vector<std::string> DialOver(const ServiceProcess& service, const std::string& entry) {
  RawClient client(service.port());
  if (!client.AwaitInstance()) return {};
  client.SendFrame(Message("DialEntry\t" + entry + "\tu\tp"));
  return ReadDialStream(client);
}

struct RefusedPhonebookCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> put_in_place;
  const char* says;  // on standard error, after "電話帳 FILE"
};

// The phonebook is read for every listing and dial; put in its place, none of these may hold
// the listener (a FIFO waits for a writer, /dev/zero never ends) or fill its memory.
TEST(ServiceWithAnUnusablePhonebook, ListingAndDialingFailWith621AndTheFileIsNamed) {
  const RefusedPhonebookCase cases[] = {
      {.name = "a FIFO",
       .put_in_place =
           [](const std::filesystem::path& path) {
             std::filesystem::remove(path);
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
           },
       .says = " は通常のファイルではないため、読みませんでした。"},
      {.name = "a device",
       .put_in_place =
           [](const std::filesystem::path& path) {
             std::filesystem::remove(path);
             std::filesystem::create_symlink("/dev/zero", path);
           },
       .says = " は通常のファイルではないため、読みませんでした。"},
      {.name = "far too large",
       .put_in_place =
           [](const std::filesystem::path& path) {
             std::string text = "[Office]\nStepMs=0\n";
             while (text.size() <= ras::kMaxPhonebookBytes)
               text += "; " + std::string(77, 'x') + "\n";
             quenlow::testing::WriteTextFile(path, text);
           },
       .says = " は 1 MiB を超えていて電話帳としては大きすぎるため、読みませんでした。"},
  };
  const std::string cannot_open =
      codepage::Utf16ToUtf8(*ras::RasErrorText(ras::kErrorCannotOpenPhonebook));
  for (const auto& c : cases) {
    ServiceProcess service("[Office]\nStepMs=0\n");
    service.Start();
    setenv("QUENLOW_PORT", std::to_string(service.port()).c_str(), 1);
    c.put_in_place(service.phonebook_path());

    EXPECT_EQ(CallText(service, "QueryEntry"), "Error:RasEnumEntry\r\n621\r\n") << c.name;
    EXPECT_EQ(DialOver(service, "Office"), (std::vector<std::string>{cannot_open, "接続失敗"}))
        << c.name;
    EXPECT_EQ(CallText(service, "QueryEntry"), "Error:RasEnumEntry\r\n621\r\n") << c.name;
    unsetenv("QUENLOW_PORT");

    const std::string err = service.StandardError();
    const std::string line = "QuenlowS: 電話帳 " + service.phonebook_path().string() + c.says;
    EXPECT_NE(err.find(line), std::string::npos) << c.name << ": " << err;
    EXPECT_EQ(err.find(line), err.rfind(line)) << c.name << ": said once: " << err;
    const std::string record =
        "type=warning category=8 id=0x80020008 text=" + service.phonebook_path().string();
    const std::vector<std::string> records = service.EventRecords();
    EXPECT_EQ(std::count(records.begin(), records.end(), record), 1) << c.name;
    EXPECT_EQ(service.Stop(), 0) << c.name;
  }
}

TEST(ServiceWithAnUnusablePhonebook, ADefaultPhonebookThatIsAFifoDoesNotHoldTheStart) {
  ServiceProcess service("");
  service.SetEnv("QUENLOW_PHONEBOOK",
                 "");  // the default under the root, which is chosen when it exists
  const auto fifo = service.root() / "etc/quenlow/phonebook.pbk";
  std::filesystem::create_directories(fifo.parent_path());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  service.Start();
  setenv("QUENLOW_PORT", std::to_string(service.port()).c_str(), 1);
  EXPECT_EQ(CallText(service, "QueryEntry"), "Error:RasEnumEntry\r\n621\r\n");
  unsetenv("QUENLOW_PORT");
  EXPECT_EQ(service.Stop(), 0);
}

// The refilling attack: eight addresses keep eight silent places each, taking every place they
// lose again at once. A status request from another address is still served (how soon, and
// again and again, are the queue bench's figures, bench/queue_attack_bench; here the bound is
// only generous).
TEST(ServiceUnderAttack, EightAddressesRefillingSilentPlacesDoNotShutOutAnotherAddress) {
  ServiceProcess service("[A]\nStepMs=1\n");
  service.Start();
  std::vector<std::string> attackers;
  for (int i = 2; i <= 9; ++i) attackers.push_back("127.0.0." + std::to_string(i));
  quenlow::testing::RefillingAttack attack(service.port(), attackers, 8);
  ASSERT_TRUE(attack.AwaitQueued(attackers.size() * 8 - 1, 30s));
  EXPECT_TRUE(quenlow::testing::TimedStatusRequest(service.port(), "127.0.0.10", 60s).has_value())
      << "the request was not served";
  attack.Stop();
  EXPECT_EQ(service.Stop(), 0);
}

}  // namespace
}  // namespace quenlow
