// The server's side of an exchange: reads that must fail instead of holding the instance,
// writes to peers that stopped reading or left, and the graceful end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/pipe/message_pipe.h"
#include "tests/pipe/pipe_test_support.h"

namespace quenlow::pipe {
namespace {

using namespace std::string_literals;
using testing::EchoListener;
using testing::RawClient;
using testing::RawFrame;
using testing::TestServer;

enum class Ending { kStaySilent, kClose, kReset };

struct BadRequestCase {
  const char* label;
  std::string sent;  // bytes the client sends after its 'G'
  Ending ending;
  int error;  // what the server's read gives
};
// Names the row in test output instead of dumping its bytes.
void PrintTo(const BadRequestCase& row, std::ostream* out) { *out << row.label; }

class BadRequestTest : public ::testing::TestWithParam<BadRequestCase> {};

// Whatever the client does wrong, the read fails promptly and the next client is served.
TEST_P(BadRequestTest, ReadFailsAndTheNextClientIsServed) {
  const BadRequestCase& row = GetParam();
  TestServer server;
  RawClient bad(server.port());
  std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(bad.Read(1), "G");
  bad.Send(row.sent);
  if (row.ending == Ending::kClose) bad.Close();
  if (row.ending == Ending::kReset) bad.Reset();

  // Only a wait that is meant to run out gets a short time-out; the others end on their own.
  const std::chrono::milliseconds timeout =
      row.error == ETIMEDOUT ? std::chrono::milliseconds(50) : testing::kSafetyLimit;
  std::string request;
  EXPECT_EQ(instance->ReadMessage(64, timeout, request), row.error);
  EXPECT_EQ(request, "");
  bad.Close();
  instance->Disconnect();

  EchoListener listener(server.server(), 1);
  std::string reply;
  EXPECT_EQ(CallNamedPipe(TestServer::PipeName(), "next", 64, WaitRule::Default(), reply), 0);
  EXPECT_EQ(reply, "reply:next");
}

INSTANTIATE_TEST_SUITE_P(
    Clients, BadRequestTest,
    ::testing::Values(
        BadRequestCase{
            .label = "Silent", .sent = "", .ending = Ending::kStaySilent, .error = ETIMEDOUT},
        BadRequestCase{.label = "HalfHeaderThenSilent",
                       .sent = "\x00\x00"s,
                       .ending = Ending::kStaySilent,
                       .error = ETIMEDOUT},
        BadRequestCase{.label = "HalfBodyThenSilent",
                       .sent = "\x00\x00\x00\x08half"s,
                       .ending = Ending::kStaySilent,
                       .error = ETIMEDOUT},
        BadRequestCase{
            .label = "ClosesAtOnce", .sent = "", .ending = Ending::kClose, .error = ECONNRESET},
        BadRequestCase{.label = "HalfHeaderThenClose",
                       .sent = "\x00\x00"s,
                       .ending = Ending::kClose,
                       .error = ECONNRESET},
        BadRequestCase{.label = "HalfBodyThenClose",
                       .sent = "\x00\x00\x00\x08half"s,
                       .ending = Ending::kClose,
                       .error = ECONNRESET},
        BadRequestCase{.label = "Resets",
                       .sent = "\x00\x00\x00\x08half"s,
                       .ending = Ending::kReset,
                       .error = ECONNRESET},
        // One byte over the buffer: more data, without waiting for (or reading) the body.
        BadRequestCase{.label = "OneByteTooLong",
                       .sent = "\x00\x00\x00\x41"s,
                       .ending = Ending::kStaySilent,
                       .error = EMSGSIZE},
        // A claim of 4 GiB must neither be believed nor waited for.
        BadRequestCase{.label = "HugeClaimedLength",
                       .sent = "\xff\xff\xff\xff"s,
                       .ending = Ending::kStaySilent,
                       .error = EMSGSIZE}),
    [](const ::testing::TestParamInfo<BadRequestCase>& test) { return test.param.label; });

// A granted client that sends nothing at all is let go at the first-byte limit, well before the
// request's own limit; one that has begun its request keeps the whole of it. And a client that
// sent nothing is closed without the drain: there was no reply to deliver.
TEST(ServerInstanceTest, SilenceEndsAtTheFirstByteLimitAndABegunRequestHasTheWholeLimit) {
  TestServer server(ListenOptions{.first_byte_limit = std::chrono::milliseconds(100)});
  const std::string frame = RawFrame("status");
  for (const bool begins : {false, true}) {
    SCOPED_TRACE(begins ? "begun" : "silent");
    RawClient client(server.port());
    std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(client.Read(1), "G");
    std::thread sender;
    if (begins) {
      client.Send(frame.substr(0, 1));
      sender = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past the first-byte limit
        client.Send(frame.substr(1));
      });
    }
    std::string request;
    const auto start = std::chrono::steady_clock::now();
    const int read = instance->ReadMessage(64, testing::kSafetyLimit, request);
    if (sender.joinable()) sender.join();
    if (begins) {
      EXPECT_EQ(read, 0);
      EXPECT_EQ(request, "status");
    } else {
      EXPECT_EQ(read, ETIMEDOUT);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
      const auto closing = std::chrono::steady_clock::now();
      instance->Disconnect();
      EXPECT_LT(std::chrono::steady_clock::now() - closing, kDisconnectDrainLimit / 2);
      EXPECT_TRUE(client.WaitForEndOfStream());
    }
    client.Close();
  }
}

TEST(ServerInstanceTest, WritesToAClientThatLeftFailAndKeepFailing) {
  TestServer server;
  RawClient client(server.port());
  std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(client.Read(1), "G");
  client.Send(RawFrame("Dial"));
  std::string request;
  ASSERT_EQ(instance->ReadMessage(64, std::chrono::seconds(10), request), 0);
  client.Reset();

  // The first writes may still land in the socket buffer before the reset is seen.
  int error = 0;
  const auto deadline = std::chrono::steady_clock::now() + testing::kSafetyLimit;
  while (error == 0 && std::chrono::steady_clock::now() < deadline) {
    error = instance->WriteMessage("state");
  }
  EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << error;
  EXPECT_EQ(instance->WriteMessage("final"), error);
}

TEST(ServerInstanceTest, WriteToAClientThatStopsReadingGivesUpAndLaterWritesFailAtOnce) {
  ListenOptions options;
  options.write_stall_limit = std::chrono::milliseconds(100);
  options.disconnect_drain_limit = std::chrono::milliseconds(10);
  TestServer server(options);
  RawClient client(server.port());
  std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(client.Read(1), "G");

  // Far more than the socket buffers on both sides hold.
  EXPECT_EQ(instance->WriteMessage(std::string(64 << 20, 's')), ETIMEDOUT);
  EXPECT_EQ(instance->WriteMessage("final"), ETIMEDOUT);
}

TEST(ServerInstanceTest, DisconnectDeliversTheWholeReplyFirst) {
  TestServer server;
  const std::string big_reply(4 << 20, 'r');
  EchoListener listener(server.server(), 1,
                        [&](const std::string&) { return std::string(big_reply); });
  std::string reply;
  EXPECT_EQ(
      CallNamedPipe(TestServer::PipeName(), "Query", big_reply.size(), WaitRule::Default(), reply),
      0);
  EXPECT_EQ(reply, big_reply);
}

// Closing with unread input would reset the connection and could destroy the reply on its way.
TEST(ServerInstanceTest, DisconnectDeliversTheReplyEvenWithUnreadInput) {
  TestServer server;
  const std::string big_reply(4 << 20, 'r');
  EchoListener listener(server.server(), 1,
                        [&](const std::string&) { return std::string(big_reply); });
  RawClient client(server.port());
  ASSERT_EQ(client.Read(1), "G");
  client.Send(RawFrame("Query") + "trailing bytes nobody reads");
  EXPECT_EQ(client.Read(4), RawFrame(big_reply).substr(0, 4));
  EXPECT_EQ(client.Read(big_reply.size()), big_reply);
  client.Close();
}

// A client that keeps sending after its request must not hold the instance past the drain limit:
// the server stops draining and closes, and the client's sends then fail. (Found by the soak: a
// peer flooding through a large send buffer kept the listener draining for as long as it sent.)
TEST(ServerInstanceTest, DisconnectCutsOffAClientThatKeepsSending) {
  ListenOptions options;
  options.disconnect_drain_limit = std::chrono::milliseconds(100);
  TestServer server(options);
  const int flooder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(flooder, 0);
  const int send_buffer = 4 << 20;  // keeps the server's input from ever running dry
  ::setsockopt(flooder, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(server.port());
  ASSERT_EQ(::connect(flooder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
  ASSERT_NE(instance, nullptr);
  char grant = 0;
  ASSERT_EQ(::recv(flooder, &grant, 1, 0), 1);
  ASSERT_EQ(grant, 'G');

  // Sends as fast as the socket takes it until the server cuts it off, or until the safety limit
  // (the fault: the server drained for as long as the client sent).
  std::atomic<bool> started{false};
  std::atomic<bool> cut_off{false};
  std::thread flood([&] {
    const std::string chunk(1 << 20, 'f');
    const auto give_up = std::chrono::steady_clock::now() + testing::kSafetyLimit;
    while (std::chrono::steady_clock::now() < give_up) {
      pollfd writable{.fd = flooder, .events = POLLOUT, .revents = 0};
      if (::poll(&writable, 1, 100) <= 0) continue;
      if (::send(flooder, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0) {
        started.store(true);
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        cut_off.store(true);
        break;
      }
    }
    started.store(true);
  });
  while (!started.load()) std::this_thread::yield();
  instance->Disconnect();
  flood.join();
  ::close(flooder);
  EXPECT_TRUE(cut_off.load());
}

// The dial's notifications are written on the RAS thread while the listener may write too.
TEST(ServerInstanceTest, ConcurrentWritersProduceWholeFrames) {
  TestServer server;
  std::unique_ptr<ClientPipe> pipe;
  std::unique_ptr<PipeInstance> instance;
  std::thread listener([&] { instance = server.server().WaitForClient(); });
  ASSERT_EQ(OpenPipeNoWait(TestServer::PipeName(), pipe), 0);
  listener.join();
  ASSERT_NE(instance, nullptr);

  constexpr int kMessagesPerWriter = 100;
  // Sizes vary up to well past one socket write, so that frames are sent in pieces.
  const auto message_of = [](char tag, int index) {
    return std::string(1 + (index * 7919) % 150000, tag);
  };
  std::atomic<int> failures{0};
  const auto writer = [&](char tag) {
    for (int i = 0; i < kMessagesPerWriter; ++i) {
      if (instance->WriteMessage(message_of(tag, i)) != 0) failures.fetch_add(1);
    }
  };
  std::thread first(writer, 'a');
  std::thread second(writer, 'b');

  int next_a = 0;
  int next_b = 0;
  for (int received = 0; received < 2 * kMessagesPerWriter; ++received) {
    std::string message;
    ASSERT_EQ(pipe->ReadMessage(1 << 20, message), 0);
    ASSERT_FALSE(message.empty());
    int& next = message.front() == 'a' ? next_a : next_b;
    ASSERT_EQ(message, message_of(message.front(), next)) << "frame " << received;
    ++next;
  }
  first.join();
  second.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(next_a, kMessagesPerWriter);
  EXPECT_EQ(next_b, kMessagesPerWriter);
  pipe->Close();
}

TEST(ServerInstanceTest, WriteAfterDisconnectFailsInsteadOfTouchingAnotherSocket) {
  TestServer server;
  RawClient client(server.port());
  std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
  ASSERT_NE(instance, nullptr);
  client.Close();
  instance->Disconnect();
  EXPECT_EQ(instance->WriteMessage("late notification"), ECONNABORTED);
  std::string message;
  EXPECT_EQ(instance->ReadMessage(64, std::chrono::milliseconds(10), message), ECONNABORTED);
}

TEST(ServerInstanceTest, InstanceOutlivesItsServer) {
  ListenOptions options;
  options.disconnect_drain_limit = std::chrono::milliseconds(10);
  auto server = std::make_unique<TestServer>(options);
  RawClient client(server->port());
  std::unique_ptr<PipeInstance> instance = server->server().WaitForClient();
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(client.Read(1), "G");
  server.reset();
  EXPECT_EQ(instance->WriteMessage("still here"), 0);
  EXPECT_EQ(client.Read(4 + 10), RawFrame("still here"));
  instance->Disconnect();
  EXPECT_TRUE(client.WaitForEndOfStream());
}

}  // namespace
}  // namespace quenlow::pipe
