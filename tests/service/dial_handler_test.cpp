/*
 * Sends dial requests through the service's dispatcher to a simulated RAS backend and checks what
 * a client would see and what the listener keeps. A request streams state texts, and an error text
 * if the dial fails, to the sink; the reply comes last, and the connection handle stays in the
 * listener state after a success. The phonebook must be written before the request, because it
 * scripts the states, the delays and the failure. Messages pile up in the sink, so loops clear it
 * before each dial. Two tests build their own backend and listener state in order to replace the
 * error texts.
 */
#include <stdexcept>

#include "service/core/request_handlers.h"
#include "tests/service/service_fixture.h"

namespace quenlow::service {
namespace {

using namespace std::chrono_literals;

// Uses the service's own lookup, so the streams below check which states arrive and in what order.
// The wording is pinned separately, in the last test.
std::vector<std::string> StateTexts(std::initializer_list<std::uint32_t> states) {
  std::vector<std::string> texts;
  for (std::uint32_t s : states) texts.push_back(StateTextUtf8(s));
  return texts;
}

// One dial: the phonebook scripts the backend, the request starts it, and the remaining fields
// describe the outcome.
struct DialCase {
  const char* name;
  std::string phonebook;
  std::string request;
  // The stream a client receives before the final reply; error texts are named by code.
  std::vector<std::string> stream;
  std::uint32_t error_code;  // appended to the stream as its text when non-zero
  std::string final_reply;
  bool remembers_connection;
};

TEST_F(ServiceCoreTest, DialStreams) {
  // What a section without a States line goes through. The last one, 0x2000, is the connected
  // state.
  const auto kDefaultStates = StateTexts({0, 1, 2, 3, 4, 5, 6, 12, 14, 10, 18, 0x2000});
  // A wrong password shows up after state 5, so that state's text is still sent before the error.
  const auto kUpToAuthenticate = StateTexts({0, 1, 2, 3, 4, 5});
  const DialCase cases[] = {
      {.name = "success with the default states",
       .phonebook = "[A]\nStepMs=0\n",
       .request = "DialEntry\tA\tuser\tpw",
       .stream = kDefaultStates,
       .error_code = 0,
       .final_reply = "接続完了",
       .remembers_connection = true},
      {.name = "wrong password fails after authenticate",
       .phonebook = "[A]\nStepMs=0\nUser=user\nPassword=right\n",
       .request = "DialEntry\tA\tuser\twrong",
       .stream = kUpToAuthenticate,
       .error_code = ras::kErrorAuthenticationFailure,
       .final_reply = "接続失敗",
       .remembers_connection = false},
      {.name = "empty password is passed as empty (accepted)",
       .phonebook = "[A]\nStepMs=0\nUser=user\nPassword=\n",
       .request = "DialEntry\tA\tuser\t",
       .stream = kDefaultStates,
       .error_code = 0,
       .final_reply = "接続完了",
       .remembers_connection = true},
      {.name = "empty password against a set one",
       .phonebook = "[A]\nStepMs=0\nPassword=secret\n",
       .request = "DialEntry\tA\tuser\t",
       .stream = kUpToAuthenticate,
       .error_code = ras::kErrorAuthenticationFailure,
       .final_reply = "接続失敗",
       .remembers_connection = false},
      {.name = "busy line at connect device",
       .phonebook = "[A]\nStepMs=0\nFailState=2\nFailError=676\n",
       .request = "DialEntry\tA\tu\tp",
       .stream = StateTexts({0, 1}),
       .error_code = ras::kErrorLineBusy,
       .final_reply = "接続失敗",
       .remembers_connection = false},
      {.name = "state not in the table",
       .phonebook = "[A]\nStepMs=0\nStates=0,0x1010,8192\n",
       .request = "DialEntry\tA\tu\tp",
       .stream = {StateTextUtf8(0), "何らかのメッセージ", StateTextUtf8(0x2000)},
       .error_code = 0,
       .final_reply = "接続完了",
       .remembers_connection = true},
      {.name = "disconnected state ends as failed",
       .phonebook = "[A]\nStepMs=0\nStates=0,1,0x2001\n",
       .request = "DialEntry\tA\tu\tp",
       .stream = StateTexts({0, 1, 0x2001}),
       .error_code = 0,
       .final_reply = "接続失敗",
       .remembers_connection = false},
      {.name = "start failure with a known text",
       .phonebook = "[A]\nStartError=633\n",
       .request = "DialEntry\tA\tu\tp",
       .stream = {},
       .error_code = ras::kErrorPortNotAvailable,
       .final_reply = "接続失敗",
       .remembers_connection = false},
      {.name = "entry not in the phonebook",
       .phonebook = "[A]\n",
       .request = "DialEntry\tNope\tu\tp",
       .stream = {},
       .error_code = ras::kErrorCannotFindPhonebookEntry,
       .final_reply = "接続失敗",
       .remembers_connection = false},
      // The listing leaves it out, so it is no entry: the backend never dials it.
      {.name = "entry with a line break",
       .phonebook = "[A\rB]\nStepMs=0\n",
       .request = "DialEntry\tA\rB\tu\tp",
       .stream = {},
       .error_code = ras::kErrorCannotFindPhonebookEntry,
       .final_reply = "接続失敗",
       .remembers_connection = false},
      {.name = "entry with a BEL",
       .phonebook = "[A\a]\nStepMs=0\n",
       .request = "DialEntry\tA\a\tu\tp",
       .stream = kDefaultStates,
       .error_code = 0,
       .final_reply = "接続完了",
       .remembers_connection = true},
  };
  for (const auto& c : cases) {
    UsePhonebook(c.phonebook);
    sink_.Clear();
    const std::string reply = Serve(c.request);
    std::vector<std::string> expected = c.stream;
    // For the busy line, FailState=2 gives the texts of states 0 and 1 and then the text for 676;
    // the failing state itself is not announced. The disconnected case has no error code, so
    // nothing is added and just the final reply tells of the failure.
    if (c.error_code != 0) expected.push_back(ErrorTextUtf8(*ras_, c.error_code));
    EXPECT_EQ(sink_.Utf8Messages(), expected) << c.name;
    EXPECT_EQ(reply, c.final_reply) << c.name;
    EXPECT_EQ(state_->CurrentConnection != ras::kNoConnection, c.remembers_connection) << c.name;
    std::vector<ras::ActiveConnection> active;
    ASSERT_EQ(ras_->EnumConnections(ras::kConnectionCapacity, active), 0u);
    // Asks the backend as well as the listener state: a handle could be forgotten while its
    // connection stayed up.
    EXPECT_EQ(active.size(), c.remembers_connection ? 1u : 0u)
        << c.name << ": a failed dial leaves nothing up";
  }
}

TEST_F(ServiceCoreTest, StartFailureWithoutATextSendsTheCode) {
  UsePhonebook("[A]\nStartError=9999\n");
  EXPECT_EQ(Serve("DialEntry\tA\tu\tp"), "接続失敗");
  // The backend has no text for 9999, so the number itself is sent and the client still learns the
  // cause.
  EXPECT_EQ(sink_.Utf8Messages(), std::vector<std::string>{"エラー 9999"});
}

TEST_F(ServiceCoreTest, DialForgetsTheRememberedConnectionWithoutHangingItUp) {
  UsePhonebook("[A]\nStepMs=0\n[B]\nStepMs=0\n");
  ASSERT_EQ(Serve("DialEntry\tA\tu\tp"), "接続完了");
  // Kept because the second dial overwrites CurrentConnection, and this handle is then the test's
  // one way to ask about A.
  const ras::ConnectionHandle first = state_->CurrentConnection;
  ASSERT_EQ(Serve("DialEntry\tB\tu\tp"), "接続完了");
  EXPECT_NE(state_->CurrentConnection, first);
  std::uint32_t link_state = 0;
  ASSERT_EQ(ras_->GetConnectStatus(first, link_state), 0u);
  EXPECT_EQ(link_state, ras::kStateConnected) << "the earlier connection stays up";

  // Once B is aborted, a status naming A adopts the earlier connection again.
  Serve("AbortEntry");
  EXPECT_EQ(Serve("StatusEntry\tA"), "接続していますが共有されていません");
  EXPECT_EQ(state_->CurrentConnection, first);
}

TEST_F(ServiceCoreTest, LastNotificationIsWrittenBeforeTheDialReturns) {
  UsePhonebook("[A]\nStepMs=0\n[F]\nStepMs=0\nFailState=3\nFailError=678\n");
  // Repeated because the last message and the end of the dial come from different threads, and a
  // wrong order might show only now and then. Even rounds succeed and odd ones fail, 15 of each.
  for (int i = 0; i < 30; ++i) {
    sink_.Clear();
    const bool fail = i % 2 == 1;
    Serve(fail ? "DialEntry\tF\tu\tp" : "DialEntry\tA\tu\tp");
    const auto messages = sink_.Utf8Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), fail ? ErrorTextUtf8(*ras_, ras::kErrorNoAnswer)
                                    : StateTextUtf8(ras::kStateConnected));
    // Drops the connection of a successful round so that the next dial starts with none up.
    Serve("AbortEntry");
  }
}

// The simulator's texts are short; this backend stands in for one whose texts are not.
class LongErrorTextRas final : public ras::SimulatedRas {
 public:
  using SimulatedRas::SimulatedRas;
  // Ignores the size it is given, so the cut has to be made by the service and not by the backend.
  std::optional<std::u16string> GetErrorString(std::uint32_t, std::size_t) override {
    return std::u16string(200, u'接');  // 400 CP932 bytes
  }
};

TEST_F(ServiceCoreTest, LongErrorTextIsCutToFitTheClientsRead) {
  quenlow::testing::WriteTextFile(phonebook_path(),
                                  "[A]\nStartError=633\n[B]\nStepMs=0\n"
                                  "FailState=1\n");
  LongErrorTextRas ras(phonebook_path());
  // The fixture's own state is bound to the ordinary simulator, so this backend needs a new one,
  // with its sink set before the first request.
  ListenerState state(ras, sleeper_);
  state.sink = &sink_;
  // A fails when the dial is started, B later at state 1. The two errors are reported at different
  // points, and both texts must be cut.
  for (const char* request : {"DialEntry\tA\tu\tp", "DialEntry\tB\tu\tp"}) {
    sink_.Clear();
    DispatchRequest(state, request);
    const auto messages = sink_.RawMessages();
    ASSERT_FALSE(messages.empty());
    const std::string& text = messages.back();
    EXPECT_EQ(text.size(), 254u) << "127 whole characters, the 128th would pass 255 bytes";
    // Converting back shows that the cut fell between characters: half of a two-byte character at
    // the end would not give 127 clean ones.
    EXPECT_EQ(codepage::Cp932ToUtf16(text), std::u16string(127, u'接'));
  }
}

// Stands for a backend whose texts cannot be made: no converter or memory left. The dial's
// notification thread must still end the dial, or the listener would wait for ever.
class TextlessRas final : public ras::SimulatedRas {
 public:
  using SimulatedRas::SimulatedRas;
  std::optional<std::u16string> GetErrorString(std::uint32_t, std::size_t) override {
    // Thrown while the error is being reported, so the code that sends the text has to catch it
    // and fall back to the number.
    throw std::runtime_error("iconv cannot convert UTF-16LE to CP932");
  }
};

TEST_F(ServiceCoreTest, ADialWhoseErrorTextCannotBeMadeStillEndsWithItsCode) {
  quenlow::testing::WriteTextFile(phonebook_path(),
                                  "[Start]\nStartError=633\n"
                                  "[Busy]\nStepMs=0\nFailState=1\nFailError=676\n");
  TextlessRas ras(phonebook_path());
  ListenerState state(ras, sleeper_);
  state.sink = &sink_;
  // Start fails before any state is reported, Busy after state 0, so the fallback is tested at
  // both points.
  const struct {
    const char* request;
    std::vector<std::string> stream;
  } cases[] = {
      {"DialEntry\tStart\tu\tp", {"エラー 633"}},
      {"DialEntry\tBusy\tu\tp", {StateTextUtf8(0), "エラー 676"}},
  };
  for (const auto& c : cases) {
    sink_.Clear();
    DispatchRequest(state, c.request);
    EXPECT_EQ(sink_.Utf8Messages(), c.stream) << c.request;
    EXPECT_EQ(codepage::Cp932ToUtf8(state.ReplyBuffer), "接続失敗") << c.request;
    // A text that cannot be made must not stop the cleanup: the failed dial may leave no handle
    // behind.
    EXPECT_EQ(state.CurrentConnection, ras::kNoConnection) << c.request;
  }
}

TEST(DialStateText, KnownAndUnknownStates) {
  EXPECT_EQ(DialStateText(0).readable, "通信ポートがオープンされようとしています");
  EXPECT_EQ(DialStateText(0x2000).readable, "正常に接続しました");
  // 19 comes just after 18, a state that does have a text, and 0x1004 lies far outside; both get
  // the same general message.
  EXPECT_EQ(DialStateText(19).readable, "何らかのメッセージ");
  EXPECT_EQ(DialStateText(0x1004).readable, "何らかのメッセージ");
}

}  // namespace
}  // namespace quenlow::service
