// The real QuenlowS over loopback: replies, dial streams, and clients that misbehave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <thread>

#include "common/codepage.h"
#include "common/protocol_texts.h"
#include "common/request.h"
#include "platform/pipe/message_pipe.h"
#include "platform/ras/ras_api.h"
#include "platform/ras/ras_error_texts.h"
#include "tests/support/raw_client.h"
#include "tests/support/service_process.h"

namespace quenlow {
namespace {

using namespace std::chrono_literals;
using quenlow::testing::RawClient;
using quenlow::testing::ServiceProcess;

constexpr char kPhonebook[] =
    "[本社 ISP]\nUser=yamada\nPassword=himitsu\nStepMs=0\n"
    "[Office]\nStepMs=0\n"
    "[Slow]\nStepMs=200\n"
    "[Busy]\nStepMs=0\nFailState=2\nFailError=676\n";

std::string Message(const std::string& utf8) { return codepage::Utf8ToCp932(utf8) + '\0'; }

// Runs a whole dial exchange and returns every message as UTF-8, final one last.
std::vector<std::string> DialExchange(const std::string& pipe_name, const std::string& entry,
                                      const std::string& user, const std::string& password) {
  // The previous exchange may still be closing for a moment: busy is retried briefly.
  std::unique_ptr<pipe::ClientPipe> dial;
  const bool opened = quenlow::testing::WaitUntil(
      [&] { return pipe::OpenPipeNoWait(pipe_name, dial) != EBUSY; }, 5s);
  EXPECT_TRUE(opened && dial != nullptr);
  if (!dial) return {};
  dial->WriteMessage(Message("DialEntry\t" + entry + "\t" + user + "\t" + password));
  std::vector<std::string> messages;
  for (std::string message; dial->ReadMessage(256, message) == 0;) {
    messages.push_back(codepage::Cp932ToUtf8(message.substr(0, message.find('\0'))));
    if (messages.back() == "接続完了" || messages.back() == "接続失敗") break;
  }
  return messages;
}

class ServiceExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.SetMachineHive(quenlow::testing::MachineHiveSharing(u"本社 ISP"));
    service_.Start();
    setenv("QUENLOW_PORT", std::to_string(service_.port()).c_str(), 1);
  }
  void TearDown() override { unsetenv("QUENLOW_PORT"); }

  int Call(const std::string& request_utf8, std::size_t capacity, std::string& reply,
           pipe::WaitRule wait = pipe::WaitRule::Forever()) {
    return pipe::CallNamedPipe(service_.PipeName(), Message(request_utf8), capacity, wait, reply);
  }
  std::string CallText(const std::string& request_utf8) {
    std::string reply;
    EXPECT_EQ(Call(request_utf8, 12850, reply), 0) << request_utf8;
    return codepage::Cp932ToUtf8(reply.substr(0, reply.find('\0')));
  }
  std::vector<std::string> Dial(const std::string& entry, const std::string& user,
                                const std::string& password) {
    return DialExchange(service_.PipeName(), entry, user, password);
  }

  ServiceProcess service_{kPhonebook};
};

TEST_F(ServiceExchangeTest, ProbeGetsTheUnsupportedReplyWithinItsBuffer) {
  std::string probe(protocol::kProbeText);
  probe.resize(protocol::kProbeMessageSize, '\0');
  std::string reply;
  ASSERT_EQ(pipe::CallNamedPipe(service_.PipeName(), probe, 80, pipe::WaitRule::Default(), reply),
            0);
  EXPECT_EQ(reply, std::string("No supported command:Quenlow\r\n") + '\0');
}

TEST_F(ServiceExchangeTest, EntryListBytesOnTheWire) {
  std::string reply;
  ASSERT_EQ(Call("QueryEntry", 12850, reply), 0);
  EXPECT_EQ(reply, Message("本社 ISP\r\n4\r\n本社 ISP\r\nOffice\r\nSlow\r\nBusy\r\n"));
}

TEST_F(ServiceExchangeTest, DialStatusAndHangUp) {
  const auto messages = Dial("本社 ISP", "yamada", "himitsu");
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), "通信ポートがオープンされようとしています");
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2], "正常に接続しました");
  EXPECT_EQ(messages.back(), "接続完了");

  EXPECT_EQ(CallText("StatusEntry\t本社 ISP"), "接続しています");
  EXPECT_EQ(CallText("HungupEntry"), "切断しました");  // after the real settle pause
  EXPECT_EQ(CallText("StatusEntry\t本社 ISP"), "切断しています");
}

TEST_F(ServiceExchangeTest, FailedDialsEndWithTheErrorThenFailure) {
  const std::string auth_error =
      codepage::Utf16ToUtf8(*ras::RasErrorText(ras::kErrorAuthenticationFailure));
  auto messages = Dial("本社 ISP", "yamada", "wrong");
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2], auth_error);
  EXPECT_EQ(messages.back(), "接続失敗");

  messages = Dial("Busy", "u", "p");
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[2], codepage::Utf16ToUtf8(*ras::RasErrorText(ras::kErrorLineBusy)));
  EXPECT_EQ(CallText("StatusEntry\tBusy"), "切断しています");
}

TEST_F(ServiceExchangeTest, SecondClientIsBusyOrWaitsWhileADialRuns) {
  std::unique_ptr<pipe::ClientPipe> dial;
  ASSERT_EQ(pipe::OpenPipeNoWait(service_.PipeName(), dial), 0);
  ASSERT_EQ(dial->WriteMessage(Message("DialEntry\tSlow\tu\tp")), 0);
  std::string first;
  ASSERT_EQ(dial->ReadMessage(256, first), 0);  // the dial is under way

  std::unique_ptr<pipe::ClientPipe> second;
  EXPECT_EQ(pipe::OpenPipeNoWait(service_.PipeName(), second), EBUSY);

  std::string probe_reply;
  std::string probe(protocol::kProbeText);
  probe.resize(protocol::kProbeMessageSize, '\0');
  EXPECT_EQ(
      pipe::CallNamedPipe(service_.PipeName(), probe, 80, pipe::WaitRule::Default(), probe_reply),
      ETIMEDOUT)
      << "the probe waits only the pipe's default time-out";

  // A status transaction waits for the dial to end and is then served.
  auto status = std::async(std::launch::async, [&] { return CallText("StatusEntry\tSlow"); });
  for (std::string message; dial->ReadMessage(256, message) == 0;) {
    if (message == Message("接続完了")) break;
  }
  EXPECT_EQ(status.get(), "接続しています");
}

TEST_F(ServiceExchangeTest, MisbehavingClientsEndOnlyTheirOwnExchange) {
  {  // connects and closes without a word
    RawClient client(service_.port());
    ASSERT_TRUE(client.AwaitInstance());
  }
  {  // half a frame, then gone
    RawClient client(service_.port());
    ASSERT_TRUE(client.AwaitInstance());
    client.Send(std::string("\0\0\0\x20Stat", 8));
  }
  {  // a 300-byte request is not answered
    RawClient client(service_.port());
    ASSERT_TRUE(client.AwaitInstance());
    client.SendFrame("StatusEntry\t" + std::string(287, 'x') + '\0');
    EXPECT_TRUE(client.WaitForEndOfStream());
  }
  {  // a request without a NUL is taken as exactly its bytes
    RawClient client(service_.port());
    ASSERT_TRUE(client.AwaitInstance());
    client.SendFrame("Hello");
    EXPECT_EQ(client.ReadFrame(), std::string("No supported command:Hello\r\n") + '\0');
  }
  EXPECT_EQ(CallText("StatusEntry\tOffice"), "切断しています");
}

TEST_F(ServiceExchangeTest, SilentClientIsDroppedAndTheNextOneServed) {
  RawClient silent(service_.port());
  ASSERT_TRUE(silent.AwaitInstance());
  EXPECT_TRUE(silent.WaitForEndOfStream()) << "dropped after the request time-out";
  EXPECT_EQ(CallText("StatusEntry\tOffice"), "切断しています");
}

TEST_F(ServiceExchangeTest, DialRunsToItsOutcomeWhenTheClientVanishes) {
  {
    RawClient client(service_.port());
    ASSERT_TRUE(client.AwaitInstance());
    client.SendFrame(Message("DialEntry\tSlow\tu\tp"));
    ASSERT_TRUE(client.ReadFrame().has_value());
  }  // gone in the middle of the dial
  // The next client is served once the dial has ended, and finds the link up.
  EXPECT_EQ(CallText("StatusEntry\tSlow"), "接続しています");
}

// Each dial forgets the remembered connection without hanging it up; the modem pool must not
// then let the same entry connect again on top of itself, or one client could pile up
// connections until every status reply read as "connected".
TEST_F(ServiceExchangeTest, AnEntryIsDialedOnceWhileItsLineIsUp) {
  const std::string already_open =
      codepage::Utf16ToUtf8(*ras::RasErrorText(ras::kErrorPortAlreadyOpen));
  ASSERT_EQ(Dial("Office", "u", "p").back(), "接続完了");
  for (int i = 2; i <= 11; ++i) {
    EXPECT_EQ(Dial("Office", "someone" + std::to_string(i), "any"),
              (std::vector<std::string>{already_open, "接続失敗"}))
        << "dial " << i;
  }
  for (const char* never_dialed : {"Slow", "Busy", "本社 ISP"}) {
    std::string reply;
    ASSERT_EQ(Call(std::string("StatusEntry\t") + never_dialed, 12850, reply), 0);
    EXPECT_FALSE(IsConnectedStatus(MessageText(reply)))
        << never_dialed << ": " << codepage::Cp932ToUtf8(reply);
  }
  EXPECT_EQ(CallText("StatusEntry\tOffice"), "接続していますが共有されていません")
      << "the line that is up is found by name";
  EXPECT_EQ(CallText("HungupEntry"), "切断しました");
  EXPECT_EQ(Dial("Office", "u", "p").back(), "接続完了") << "a line hung up can be dialed again";
}

}  // namespace
}  // namespace quenlow

namespace quenlow {
namespace {

// A damaged machine hive or a profile name can hold a line break, and a TAB would split a
// request: such a name is left out of the entry list, cannot be dialed either, and the
// administrator is told once. Other control characters (a BEL) travel as they are.
TEST(ServiceNames, NamesTheChannelCannotCarryAreNeverSentNorDialedAndRecordedOnce) {
  quenlow::testing::ServiceProcess service(
      "[Office]\nStepMs=0\n[Tab\tName]\nStepMs=0\n[Bell\x07]\nStepMs=0\n[Line\rBreak]\nStepMs=0\n");
  service.SetMachineHive(quenlow::testing::MachineHiveSharing(u"本社\r\nISP"));
  service.Start();
  setenv("QUENLOW_PORT", std::to_string(service.port()).c_str(), 1);
  for (int poll = 0; poll < 2; ++poll) {
    std::string reply;
    ASSERT_EQ(pipe::CallNamedPipe(service.PipeName(), Message("QueryEntry"), 12850,
                                  pipe::WaitRule::Forever(), reply),
              0);
    EXPECT_EQ(reply, Message("\r\n2\r\nOffice\r\nBell\x07\r\n")) << "poll " << poll;
  }
  // Listing and dialing agree: what is listed connects, what is left out is no entry.
  const std::pair<const char*, const char*> dials[] = {
      {"Bell\x07", "接続完了"},
      {"Line\rBreak", "接続失敗"},
  };
  for (const auto& [entry, outcome] : dials) {
    const std::vector<std::string> messages = DialExchange(service.PipeName(), entry, "u", "p");
    ASSERT_FALSE(messages.empty()) << entry;
    EXPECT_EQ(messages.back(), outcome) << entry;
  }
  std::string status;
  ASSERT_EQ(pipe::CallNamedPipe(service.PipeName(), Message("StatusEntry\tLine\rBreak"), 12850,
                                pipe::WaitRule::Forever(), status),
            0);
  EXPECT_EQ(codepage::Cp932ToUtf8(MessageText(status)), "他のエントリーが接続中です")
      << "Bell is up; a name left out is nobody's connection";
  unsetenv("QUENLOW_PORT");
  const std::vector<std::string> records = service.EventRecords();
  for (const char* shown : {"本社\xEF\xBF\xBD\xEF\xBF\xBDISP", "Tab\xEF\xBF\xBDName",
                            "Line\xEF\xBF\xBD"
                            "Break"}) {
    const std::string record = std::string("type=warning category=7 id=0x80020007 text=") + shown;
    EXPECT_EQ(std::count(records.begin(), records.end(), record), 1) << record;
  }
  EXPECT_EQ(std::count_if(
                records.begin(), records.end(),
                [](const std::string& r) { return r.find("id=0x80020007 text=Bell") != r.npos; }),
            0)
      << "a BEL is sent as it is";
  EXPECT_EQ(service.Stop(), 0);
}

}  // namespace
}  // namespace quenlow
