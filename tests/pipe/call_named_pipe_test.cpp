// Whole client transactions against a real server on loopback.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <ostream>
#include <string>

#include "gtest/gtest.h"
#include "platform/pipe/message_pipe.h"
#include "tests/pipe/pipe_test_support.h"
#include "tests/support/loopback_socket.h"

namespace quenlow::pipe {
namespace {

using namespace std::string_literals;
using testing::EchoListener;
using testing::RawClient;
using testing::RawFrame;
using testing::ScopedEnvironment;
using testing::TestServer;

struct HostCase {
  const char* label;
  const char* pipe_name;
  bool needs_ipv6;
};
// Names the row in test output instead of dumping its bytes.
void PrintTo(const HostCase& row, std::ostream* out) { *out << row.label; }

class TransactionTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(TransactionTest, RequestGoesOutAndReplyComesBack) {
  const HostCase& row = GetParam();
  if (row.needs_ipv6 && !testing::Ipv6LoopbackAvailable()) GTEST_SKIP() << "no IPv6 loopback";
  TestServer server;
  EchoListener listener(server.server(), 1);
  std::string reply;
  EXPECT_EQ(CallNamedPipe(row.pipe_name, "Status\tOffice\0"s, 1024, WaitRule::Default(), reply), 0);
  EXPECT_EQ(reply, "reply:Status\tOffice\0"s);
  listener.Join();
  EXPECT_EQ(listener.ReadResults(), std::vector<int>{0});
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, TransactionTest,
    ::testing::Values(
        HostCase{.label = "ThisMachine", .pipe_name = "\\\\.\\PIPE\\Quenlow", .needs_ipv6 = false},
        HostCase{.label = "Ipv4", .pipe_name = "\\\\127.0.0.1\\pipe\\Quenlow", .needs_ipv6 = false},
        HostCase{.label = "Ipv6", .pipe_name = "\\\\::1\\pipe\\Quenlow", .needs_ipv6 = true},
        HostCase{.label = "AnyName", .pipe_name = "\\\\localhost\\Pipe\\x", .needs_ipv6 = false}),
    [](const ::testing::TestParamInfo<HostCase>& test) { return test.param.label; });

TEST(CallNamedPipeTest, ReplyLongerThanTheBufferIsMoreDataAndTheNextCallWorks) {
  TestServer server;
  EchoListener listener(server.server(), 2, [](const std::string& request) {
    return request == "long" ? std::string(100, 'r') : "short"s;
  });
  std::string reply;
  EXPECT_EQ(CallNamedPipe(TestServer::PipeName(), "long", 99, WaitRule::Default(), reply),
            EMSGSIZE);
  EXPECT_EQ(CallNamedPipe(TestServer::PipeName(), "short", 99, WaitRule::Default(), reply), 0);
  EXPECT_EQ(reply, "short");
}

TEST(CallNamedPipeTest, ReplyOfExactlyTheBufferSizeFits) {
  TestServer server;
  EchoListener listener(server.server(), 1,
                        [](const std::string&) { return std::string(80, 'r'); });
  std::string reply;
  EXPECT_EQ(CallNamedPipe(TestServer::PipeName(), "probe", 80, WaitRule::Default(), reply), 0);
  EXPECT_EQ(reply.size(), 80u);
}

TEST(CallNamedPipeTest, ServerDroppingTheRequestIsAReset) {
  TestServer server;
  EchoListener listener(server.server(), 2);
  std::string reply;
  // 1025 bytes is one more than the listener reads: it drops the connection without a reply.
  EXPECT_EQ(CallNamedPipe(TestServer::PipeName(), std::string(1025, 'q'), 1024, WaitRule::Default(),
                          reply),
            ECONNRESET);
  EXPECT_EQ(CallNamedPipe(TestServer::PipeName(), "next", 1024, WaitRule::Default(), reply), 0);
  EXPECT_EQ(reply, "reply:next");
  listener.Join();
  EXPECT_EQ(listener.ReadResults(), (std::vector<int>{EMSGSIZE, 0}));
}

// Holds the single instance for a raw client until released, so that others must wait.
class HeldInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    holder_.emplace(server_.port());
    instance_ = server_.server().WaitForClient();
    ASSERT_NE(instance_, nullptr);
    ASSERT_EQ(holder_->Read(1), "G");
  }
  // The holder goes first, so that a held instance's disconnect sees it close at once.
  void TearDown() override { holder_.reset(); }
  void Release() {
    holder_->Close();
    instance_->Disconnect();
  }

  TestServer server_;
  std::optional<RawClient> holder_;
  std::unique_ptr<PipeInstance> instance_;
};

TEST_F(HeldInstanceTest, DefaultWaitRunsOutWhileAnotherExchangeHoldsTheInstance) {
  std::string reply;
  EXPECT_EQ(CallNamedPipe(TestServer::PipeName(), "Status", 1024, WaitRule::Default(), reply),
            ETIMEDOUT);
}

TEST_F(HeldInstanceTest, QueuedTransactionIsServedWhenTheInstanceIsFree) {
  int result = -1;
  std::string reply;
  std::thread caller([&] {
    result = CallNamedPipe(TestServer::PipeName(), "Query", 1024,
                           WaitRule{std::chrono::seconds(30)}, reply);
  });
  ASSERT_TRUE(server_.admissions().WaitFor(kGrantQueued, 1));
  Release();
  EchoListener listener(server_.server(), 1);
  caller.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(reply, "reply:Query");
}

TEST_F(HeldInstanceTest, UnlimitedWaitEndsWhenTheServerGoesAway) {
  int result = -1;
  std::string reply;
  std::thread caller([&] {
    result = CallNamedPipe(TestServer::PipeName(), "Query", 1024, WaitRule::Forever(), reply);
  });
  ASSERT_TRUE(server_.admissions().WaitFor(kGrantQueued, 1));
  server_.Stop();
  caller.join();
  EXPECT_EQ(result, ECONNRESET);
}

// A queue turn that never comes ('W' without 'G'), and a grant followed by silence, end at the
// call's deadline, long before any limit of their own (the rule's none, the reply's 30 s).
TEST_F(HeldInstanceTest, CallDeadlineEndsEveryWaitAfterTheConnect) {
  struct Case {
    const char* name;
    bool hold_the_caller;  // take the caller's own exchange and never answer it
  };
  for (const Case& c :
       {Case{"queued, never granted", false}, Case{"granted, never answered", true}}) {
    SCOPED_TRACE(c.name);
    if (c.hold_the_caller) Release();  // the instance is free: the caller is granted at once
    std::unique_ptr<PipeInstance> callers_instance;
    std::thread taker;
    if (c.hold_the_caller) {
      taker = std::thread([&] { callers_instance = server_.server().WaitForClient(); });
    }
    auto call = std::async(std::launch::async, [] {
      ClientCallContext context;
      context.deadline = Deadline::After(std::chrono::milliseconds(300));
      std::string reply;
      const int error =
          CallNamedPipe(TestServer::PipeName(), "Query", 1024, WaitRule::Forever(), reply, context);
      return std::make_pair(error, context.deadline.Expired());
    });
    const bool ended = call.wait_for(testing::kSafetyLimit) == std::future_status::ready;
    if (taker.joinable()) taker.join();
    ASSERT_TRUE(ended) << "the call outlived its deadline";
    const auto [error, deadline_passed] = call.get();
    EXPECT_EQ(error, ETIMEDOUT);
    EXPECT_TRUE(deadline_passed);
    if (callers_instance) callers_instance->Disconnect();
  }
}

TEST_F(HeldInstanceTest, NoWaitOpenIsBusyAndDoesNotStayQueued) {
  std::unique_ptr<ClientPipe> pipe;
  EXPECT_EQ(OpenPipeNoWait(TestServer::PipeName(), pipe), EBUSY);
  EXPECT_EQ(pipe, nullptr);
  // The busy client hung up; the instance goes to the next one that really waits.
  RawClient waiting(server_.port());
  EXPECT_EQ(waiting.Read(1), "W");
  Release();
  EchoListener listener(server_.server(), 1);
  EXPECT_EQ(waiting.Read(1), "G");
  waiting.Send(RawFrame("after"));
  EXPECT_EQ(waiting.Read(4 + 11), RawFrame("reply:after"));
  waiting.Close();
}

// The resolver's failure is a code of its own, with the resolver's reason beside it, and never
// one that could be mistaken for an errno.
TEST(CallNamedPipeTest, UnknownHostIsHostNotFoundWithTheResolversReason) {
  static_assert(kErrorHostNotFound > 4095, "errno values stay below 4096");
  const std::string unknown = "\\\\quenlow-test.invalid\\pipe\\Quenlow";
  std::string reply;
  ClientCallContext call;
  EXPECT_EQ(CallNamedPipe(unknown, "Status", 1024, WaitRule::Default(), reply, call),
            kErrorHostNotFound);
  EXPECT_NE(call.resolver_error, 0);
  EXPECT_NE(std::string(::gai_strerror(call.resolver_error)), "");

  ClientCallContext open;
  std::unique_ptr<ClientPipe> pipe;
  EXPECT_EQ(OpenPipeNoWait(unknown, pipe, open), kErrorHostNotFound);
  EXPECT_NE(open.resolver_error, 0);

  // A later call that resolves clears what the earlier one reported.
  TestServer server;
  EchoListener listener(server.server(), 1);
  EXPECT_EQ(CallNamedPipe(TestServer::PipeName(), "Status", 1024, WaitRule::Default(), reply, call),
            0);
  EXPECT_EQ(call.resolver_error, 0);
}

// A server that accepts and never sends its grant byte is given up at the call's deadline, not
// after the grant's own 5 s, by both ways in.
TEST(CallNamedPipeTest, CallDeadlineEndsTheWaitForTheGrant) {
  // A listening socket nobody accepts on: the connect completes, no byte ever comes.
  const quenlow::testing::LoopbackSocket silent = quenlow::testing::BindLoopback(8);
  const ScopedEnvironment port("QUENLOW_PORT", std::to_string(silent.port));

  const auto started = std::chrono::steady_clock::now();
  ClientCallContext call;
  call.deadline = Deadline::After(std::chrono::milliseconds(200));
  std::string reply;
  EXPECT_EQ(CallNamedPipe(TestServer::PipeName(), "Status", 1024, WaitRule::Default(), reply, call),
            ETIMEDOUT);
  ClientCallContext open;
  open.deadline = Deadline::After(std::chrono::milliseconds(200));
  std::unique_ptr<ClientPipe> pipe;
  EXPECT_EQ(OpenPipeNoWait(TestServer::PipeName(), pipe, open), ETIMEDOUT);
  // Both waits together stayed below one grant limit of 5 s: the deadline, not it, ended them.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

TEST(CallNamedPipeTest, MalformedNameIsInvalid) {
  std::string reply;
  EXPECT_EQ(CallNamedPipe("Quenlow", "Status", 1024, WaitRule::Default(), reply), EINVAL);
}

TEST(CallNamedPipeTest, PortWithoutListenerRefusesTheConnection) {
  // A bound socket that never listens keeps the port ours and refuses every connect.
  const quenlow::testing::LoopbackSocket blocker = quenlow::testing::BindLoopback(std::nullopt);
  const ScopedEnvironment port("QUENLOW_PORT", std::to_string(blocker.port));

  std::string reply;
  EXPECT_EQ(CallNamedPipe(TestServer::PipeName(), "Status", 1024, WaitRule::Default(), reply),
            ECONNREFUSED);
  std::unique_ptr<ClientPipe> pipe;
  EXPECT_EQ(OpenPipeNoWait(TestServer::PipeName(), pipe), ECONNREFUSED);
}

}  // namespace
}  // namespace quenlow::pipe
