/*
 * Runs the client's four request-and-reply transactions against a scripted server on loopback and
 * checks the bytes sent, the values returned and the error left behind. RunOperation folds the
 * four differently shaped calls into one Outcome, so that tests can loop over operations and
 * ExpectFailure can judge a failure in one place. The fixture's client lives through a whole test,
 * so its settings, deadline and last error text carry over from one step to the next. A
 * FakePipeServer redirects QUENLOW_PORT when it is built, so it has to exist before the client
 * connects.
 */
#include "client/core/pipe_client.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <utility>

#include "client/core/request_shape.h"
#include "common/codepage.h"
#include "common/protocol_texts.h"
#include "platform/pipe/message_pipe.h"
#include "tests/client_core/fake_pipe_server.h"

namespace quenlow::client {
namespace {

using std::chrono_literals::operator""s;
using testing::FakeExchange;
using testing::FakePipeServer;
using testing::WireMessage;

enum class Operation { kProbe, kQueryEntries, kHangup, kStatus };

// Holds what any of the four calls can hand back. A field the chosen operation does not fill keeps
// its default, so a table row names only the fields it expects and can still be compared in full.
struct Outcome {
  bool ok = false;
  int probe_error = 0;  // ProbeServer only
  std::string reply{};  // HangupEntry and QueryStatus
  std::vector<std::string> entries{};
  std::string shared_name{};
};

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// an operation is added. Without a case of its own, an operation would come back as a failed
// Outcome with no error set.
Outcome RunOperation(PipeClient& client, Operation operation) {
  Outcome outcome;
  switch (operation) {
    case Operation::kProbe:
      outcome.ok = client.ProbeServer(outcome.probe_error);
      break;
    case Operation::kQueryEntries:
      outcome.ok = client.QueryEntries(outcome.entries, outcome.shared_name);
      break;
    case Operation::kHangup:
      outcome.ok = client.HangupEntry(outcome.reply);
      break;
    case Operation::kStatus:
      outcome.ok = client.QueryStatus(outcome.reply);
      break;
  }
  return outcome;
}

const char* Name(Operation operation) {
  switch (operation) {
    case Operation::kProbe:
      return "probe";
    case Operation::kQueryEntries:
      return "entry list";
    case Operation::kHangup:
      return "hang-up";
    case Operation::kStatus:
      return "status";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

// Kept by hand beside the enum: an operation missing here is silently left out of the tests that
// loop over this array.
constexpr Operation kAllOperations[] = {Operation::kProbe, Operation::kQueryEntries,
                                        Operation::kHangup, Operation::kStatus};

// The failure as each operation reports it: the probe through its error code (LastErrorText
// untouched), the others through LastErrorText.
void ExpectFailure(PipeClient& client, Operation operation, int expected_error,
                   const std::string& error_text_before) {
  const Outcome outcome = RunOperation(client, operation);
  EXPECT_FALSE(outcome.ok) << Name(operation);
  if (operation == Operation::kProbe) {
    EXPECT_EQ(outcome.probe_error, expected_error) << Name(operation);
    EXPECT_EQ(client.LastErrorText(), error_text_before) << Name(operation);
  } else {
    // error_text_before plays no part for these three: a failure is expected to replace the text
    // with what FormatWin32Error says for the code.
    EXPECT_EQ(client.LastErrorText(), FormatWin32Error(expected_error)) << Name(operation);
  }
}

class PipeClientTest : public ::testing::Test {
 protected:
  // The numeric address needs no name lookup. The entry name travels in the status request, which
  // is why the table below expects "StatusEntry\tOffice ISP".
  PipeClientTest() {
    client_.connection_settings().set_server_name("127.0.0.1");
    client_.connection_settings().set_entry_name("Office ISP");
  }
  PipeClient client_;
};

TEST_F(PipeClientTest, EachTransactionSendsItsRequestAndReturnsTheReplyText) {
  struct Case {
    Operation operation;
    std::string expected_request;
    std::string reply;  // bytes after the NUL are not part of the text
    Outcome expected;
  };
  // Unlike the other requests, the probe is not a text and one NUL but a block of fixed size: 7
  // letters and 73 NULs make 80 bytes.
  const std::string probe = std::string("Quenlow") + std::string(73, '\0');
  // The entry list reply reads as the shared name, a count, then one name a line: "Office ISP", 2,
  // "Office ISP", "Home" becomes that shared_name and two entries.
  const Case cases[] = {
      {.operation = Operation::kProbe,
       .expected_request = probe,
       .reply = WireMessage("No supported command:Quenlow\r\n"),
       .expected = {.ok = true}},
      {.operation = Operation::kHangup,
       .expected_request = WireMessage("HungupEntry"),
       .reply = WireMessage(protocol::kReplyHungUp.cp932) + "junk",
       .expected = {.ok = true, .reply = std::string(protocol::kReplyHungUp.cp932)}},
      {.operation = Operation::kStatus,
       .expected_request = WireMessage("StatusEntry\tOffice ISP"),
       .reply = WireMessage(protocol::kStatusConnected.cp932),
       .expected = {.ok = true, .reply = std::string(protocol::kStatusConnected.cp932)}},
      {.operation = Operation::kQueryEntries,
       .expected_request = WireMessage("QueryEntry"),
       .reply = WireMessage("Office ISP\r\n2\r\nOffice ISP\r\nHome\r\n"),
       .expected = {.ok = true, .entries = {"Office ISP", "Home"}, .shared_name = "Office ISP"}},
  };
  for (const auto& c : cases) {
    // A new fake for each row starts with an empty record, so the size of 1 checked below means
    // that this operation sent one request and no more.
    FakePipeServer server([&](const std::string&) { return FakeExchange{.messages = {c.reply}}; });
    const Outcome outcome = RunOperation(client_, c.operation);
    EXPECT_TRUE(outcome.ok) << Name(c.operation) << ": " << client_.LastErrorText();
    EXPECT_EQ(outcome.probe_error, 0) << Name(c.operation);
    EXPECT_EQ(outcome.reply, c.expected.reply) << Name(c.operation);
    EXPECT_EQ(outcome.entries, c.expected.entries) << Name(c.operation);
    EXPECT_EQ(outcome.shared_name, c.expected.shared_name) << Name(c.operation);
    ASSERT_EQ(server.received().size(), 1u) << Name(c.operation);
    EXPECT_EQ(server.received()[0].bytes, c.expected_request) << Name(c.operation);
  }
  // The shared name is also remembered by the client, beside the copy handed out through the
  // parameter.
  EXPECT_EQ(client_.SharedEntryName(), "Office ISP");
}

// The error reply has the layout of a list: its first line lands where the shared name goes, and
// no names follow the number, so the call succeeds with an empty list. A caller has to look at the
// shared name to notice the error.
TEST_F(PipeClientTest, EnumerationErrorReplyIsASuccessWithNoEntries) {
  FakePipeServer server([](const std::string&) {
    return FakeExchange{.messages = {WireMessage("Error:RasEnumEntry\r\n603\r\n")}};
  });
  // Filled beforehand to show that the call clears the vector rather than leaving or appending to
  // old entries.
  std::vector<std::string> entries{"stale"};
  std::string shared;
  ASSERT_TRUE(client_.QueryEntries(entries, shared));
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(shared, "Error:RasEnumEntry");
  EXPECT_EQ(client_.SharedEntryName(), "Error:RasEnumEntry");
}

// Pins the reply size each operation accepts, on both sides of the limit. The x's are not a
// meaningful reply to any of these requests, yet a reply that just fits must succeed, so size
// alone decides here.
TEST_F(PipeClientTest, ReplyLongerThanItsBufferFailsWithTheMoreDataError) {
  struct Case {
    Operation operation;
    std::size_t buffer;
  };
  const Case cases[] = {
      {.operation = Operation::kProbe, .buffer = 80},
      {.operation = Operation::kHangup, .buffer = 256},
      {.operation = Operation::kStatus, .buffer = 256},
      {.operation = Operation::kQueryEntries, .buffer = 12850},
  };
  for (const auto& c : cases) {
    // For the probe this gives 79 x's and a NUL, 80 bytes, which fit, then 80 x's and a NUL, 81
    // bytes, which fail with EMSGSIZE.
    for (const std::size_t reply_bytes : {c.buffer, c.buffer + 1}) {
      // A text of reply_bytes - 1 'x' and its NUL: the whole message is reply_bytes long.
      FakePipeServer server([&](const std::string&) {
        return FakeExchange{.messages = {WireMessage(std::string(reply_bytes - 1, 'x'))}};
      });
      SCOPED_TRACE(std::string(Name(c.operation)) + " reply of " + std::to_string(reply_bytes));
      if (reply_bytes <= c.buffer) {
        EXPECT_TRUE(RunOperation(client_, c.operation).ok) << client_.LastErrorText();
      } else {
        ExpectFailure(client_, c.operation, EMSGSIZE, client_.LastErrorText());
      }
    }
  }
}

TEST_F(PipeClientTest, NoServerListeningFailsWithConnectionRefused) {
  std::uint16_t closed_port = 0;
  {
    // A port that was just free; nothing listens on it once the fake is gone.
    const FakePipeServer server([](const std::string&) { return FakeExchange{}; });
    closed_port = server.port();
  }
  ::quenlow::testing::ScopedEnvironment environment;
  // Set again because the fake's own setting belonged to its environment_ member, which ended with
  // the inner block.
  environment.Set("QUENLOW_PORT", std::to_string(closed_port));
  for (const Operation operation : kAllOperations) {
    ExpectFailure(client_, operation, ECONNREFUSED, client_.LastErrorText());
  }
}

// Every operation says the name was not found, naming it: the probe in LastProbeErrorText (with
// its code), the others in LastErrorText.
TEST_F(PipeClientTest, UnknownHostSaysTheServerNameWasNotFound) {
  const std::string long_name(kMaxRequestFieldBytes, 'a');  // no resolver takes it
  // Names under .invalid are reserved never to resolve, so the first name fails in the lookup
  // whatever network the test runs on.
  for (const std::string& server_name : {std::string("quenlow-nowhere.invalid"), long_name}) {
    client_.connection_settings().set_server_name(server_name);
    for (const Operation operation : kAllOperations) {
      SCOPED_TRACE(std::string(Name(operation)) + " " + server_name.substr(0, 30));
      const std::string before = client_.LastErrorText();
      const Outcome outcome = RunOperation(client_, operation);
      EXPECT_FALSE(outcome.ok);
      const bool probe = operation == Operation::kProbe;
      if (probe) {
        EXPECT_EQ(outcome.probe_error, pipe::kErrorHostNotFound);
        EXPECT_EQ(client_.LastErrorText(), before);
      }
      // The client keeps its texts in CP932 while the literals below are UTF-8, so the text is
      // converted before it is compared.
      const std::string text =
          codepage::Cp932ToUtf8(probe ? client_.LastProbeErrorText() : client_.LastErrorText());
      // Only the first 20 bytes of the name are compared ("quenlow-nowhere.inva", or 20 a's), so
      // the check does not depend on how much of a very long name the message quotes.
      EXPECT_TRUE(
          text.starts_with("Win32 Error (11001) : サーバー名「" + server_name.substr(0, 20)))
          << text;
      EXPECT_NE(text.find("」が見つかりません（"), std::string::npos) << text;
    }
  }
}

TEST_F(PipeClientTest, ProbeLeavesTheLastErrorTextAlone) {
  // Makes a status request of 12 + 250 + 1 = 263 bytes, over the limit of 256, to leave a known
  // error text behind. The probe then fails for a different reason, so an overwritten text would
  // show.
  client_.connection_settings().set_entry_name(std::string(250, 'e'));
  std::string reply;
  ASSERT_FALSE(client_.QueryStatus(reply));  // refused before any connection: EMSGSIZE
  const std::string before = client_.LastErrorText();
  ASSERT_EQ(before, FormatWin32Error(EMSGSIZE));
  client_.connection_settings().set_server_name("quenlow-nowhere.invalid");
  ExpectFailure(client_, Operation::kProbe, pipe::kErrorHostNotFound, before);
}

TEST_F(PipeClientTest, StatusRequestOverTheServiceLimitIsRefusedUnsent) {
  FakePipeServer server([](const std::string&) {
    return FakeExchange{.messages = {WireMessage(protocol::kStatusDisconnected.cp932)}};
  });
  // "StatusEntry\t" is 12 bytes: a 243-byte name makes the request 256 bytes with its NUL.
  client_.connection_settings().set_entry_name(std::string(243, 'e'));
  std::string reply;
  ASSERT_TRUE(client_.QueryStatus(reply)) << client_.LastErrorText();
  ASSERT_TRUE(server.WaitForRequests(1, 5s));
  EXPECT_EQ(server.received()[0].bytes.size(), 256u);

  // One byte more, 12 + 244 + 1 = 257, is over the limit.
  client_.connection_settings().set_entry_name(std::string(244, 'e'));
  reply = "untouched";
  EXPECT_FALSE(client_.QueryStatus(reply));
  EXPECT_EQ(client_.LastErrorText(), FormatWin32Error(EMSGSIZE));
  EXPECT_EQ(reply, "untouched");
  // Still the one request from the first half: the refused one never reached the fake.
  EXPECT_EQ(server.received().size(), 1u);
}

TEST_F(PipeClientTest, ProbeGivesUpWhileAnotherExchangeHoldsTheInstance) {
  // Only the dial request is held. It occupies the fake while the probe tries to get its turn.
  FakePipeServer server([](const std::string& request) {
    const bool dial = request.starts_with("DialEntry");
    return FakeExchange{.messages = {WireMessage(protocol::kReplyFailed.cp932)}, .hold = dial};
  });
  std::unique_ptr<pipe::ClientPipe> holder;
  ASSERT_EQ(pipe::OpenPipeNoWait("\\\\127.0.0.1\\pipe\\Quenlow", holder), 0);
  ASSERT_EQ(holder->WriteMessage(WireMessage("DialEntry\tx\ty\tz")), 0);
  // The probe may start only once the fake is known to be inside the held exchange; otherwise it
  // could be served first and succeed.
  ASSERT_TRUE(server.WaitUntilHolding(10s));

  // Run aside so that a probe that waited without limit would fail the test, not hang it.
  auto probe = std::async(std::launch::async, [this] {
    int error = 0;
    const bool ok = client_.ProbeServer(error);
    return std::make_pair(ok, error);
  });
  // Taken before Release(), so that a probe which ends only because the instance became free does
  // not count as having given up by itself.
  const bool finished = probe.wait_for(10s) == std::future_status::ready;
  // Release and Close have to come before the ASSERT. The future from std::async waits for its
  // task when destroyed, so returning early with the exchange still held could hang the test it is
  // meant to fail.
  server.Release();
  holder->Close();
  ASSERT_TRUE(finished) << "the probe waited past its 1000 ms";
  const auto [ok, error] = probe.get();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, ETIMEDOUT);
}

// With a deadline set, every transaction queued behind another client's exchange gives up when
// it passes (ETIMEDOUT), however long its own rule would wait; the same client works again with
// a deadline ahead.
TEST_F(PipeClientTest, DeadlineEndsEveryTransactionWaitingForTheInstance) {
  FakePipeServer server([](const std::string& request) {
    const bool dial = request.starts_with("DialEntry");
    return FakeExchange{.messages = {WireMessage(protocol::kReplyFailed.cp932)}, .hold = dial};
  });
  std::unique_ptr<pipe::ClientPipe> holder;
  ASSERT_EQ(pipe::OpenPipeNoWait("\\\\127.0.0.1\\pipe\\Quenlow", holder), 0);
  ASSERT_EQ(holder->WriteMessage(WireMessage("DialEntry\tx\ty\tz")), 0);
  ASSERT_TRUE(server.WaitUntilHolding(10s));

  // Run aside, so that a transaction that waited without end fails the test instead of hanging.
  auto queued = std::async(std::launch::async, [this] {
    for (const Operation operation : kAllOperations) {
      // Each operation gets a deadline of its own, as the previous one has passed by then. Four
      // waits of 300 ms take about 1.2 s, well inside the 30 s allowed below.
      client_.set_deadline(Deadline::After(std::chrono::milliseconds(300)));
      ExpectFailure(client_, operation, ETIMEDOUT, client_.LastErrorText());
      // Shows that the deadline ended the wait. For the probe, 300 ms also falls before its own
      // limit of 1000 ms.
      EXPECT_TRUE(client_.deadline().Expired()) << Name(operation);
      if (operation == Operation::kProbe) {
        EXPECT_EQ(client_.LastProbeErrorText(), FormatWin32Error(ETIMEDOUT));
      }
    }
  });
  const bool finished = queued.wait_for(30s) == std::future_status::ready;
  // Same order as in the probe test: free the exchange first, so that a failed ASSERT does not
  // block on the future.
  server.Release();
  holder->Close();
  ASSERT_TRUE(finished) << "a transaction waited past its deadline";
  queued.get();

  client_.set_deadline(Deadline::After(30s));
  std::string reply;
  // The fake answers kReplyFailed here too, and the call still returns true: it reports whether
  // the transaction worked, not what the reply says.
  EXPECT_TRUE(client_.QueryStatus(reply)) << client_.LastErrorText();
}

}  // namespace
}  // namespace quenlow::client
