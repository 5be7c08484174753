// Who gets the single instance, in which order, and who is told to wait or turned away: checked
// byte by byte on raw connections.
#include <cerrno>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/pipe/message_pipe.h"
#include "tests/pipe/pipe_test_support.h"

namespace quenlow::pipe {
namespace {

using testing::RawClient;
using testing::RawFrame;
using testing::TestServer;

// Tells which client an instance belongs to: the message written on it reaches only that one.
void ExpectInstanceReaches(PipeInstance& instance, RawClient& client) {
  ASSERT_EQ(instance.WriteMessage("yours"), 0);
  EXPECT_EQ(client.Read(4 + 5), RawFrame("yours"));
}

// With `holder` granted through `instance` and `second`, then `third` told to wait: ending the
// holder's exchange grants `second` while `third` keeps waiting, and ending that one grants
// `third`, whose exchange `instance` then holds.
void ExpectQueueServedInOrder(TestServer& server, std::unique_ptr<PipeInstance>& instance,
                              RawClient& holder, RawClient& second, RawClient& third) {
  holder.Close();
  instance->Disconnect();
  instance = server.server().WaitForClient();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(second.Read(1), "G");
  EXPECT_TRUE(third.NothingToRead());
  ExpectInstanceReaches(*instance, second);

  second.Close();
  instance.reset();  // destruction releases the instance like Disconnect
  instance = server.server().WaitForClient();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(third.Read(1), "G");
  ExpectInstanceReaches(*instance, third);
}

TEST(GrantQueueTest, ClientArrivingWhileTheListenerWaitsIsGrantedAtOnce) {
  TestServer server;
  std::unique_ptr<PipeInstance> instance;
  std::thread listener([&] { instance = server.server().WaitForClient(); });
  RawClient client(server.port());
  EXPECT_EQ(client.Read(1), "G");
  listener.join();
  ASSERT_NE(instance, nullptr);
  ExpectInstanceReaches(*instance, client);
}

// The listener, waiting with the instance free, takes the next client from the listening socket
// itself; while that exchange runs the acceptor thread queues newcomers, and the queue still goes
// first, in arrival order, before the listener takes a connection itself again.
TEST(GrantQueueTest, WaitingListenerTakesTheClientItselfAndTheQueueStillGoesInOrder) {
  TestServer server;
  std::unique_ptr<PipeInstance> instance;
  std::thread listener([&] { instance = server.server().WaitForClient(); });
  ASSERT_TRUE(server.admissions().WaitForListenerWaiting(1));
  RawClient first(server.port());
  EXPECT_EQ(first.Read(1), "G");
  listener.join();
  ASSERT_NE(instance, nullptr);
  EXPECT_TRUE(server.admissions().WaitFor(kGrantNow, 1));
  ExpectInstanceReaches(*instance, first);

  RawClient second(server.port());
  EXPECT_EQ(second.Read(1), "W");
  RawClient third(server.port());
  EXPECT_EQ(third.Read(1), "W");
  ASSERT_NO_FATAL_FAILURE(ExpectQueueServedInOrder(server, instance, first, second, third));
  third.Close();
  instance.reset();

  std::thread again([&] { instance = server.server().WaitForClient(); });
  ASSERT_TRUE(server.admissions().WaitForListenerWaiting(2));
  RawClient fourth(server.port());
  EXPECT_EQ(fourth.Read(1), "G");
  again.join();
  ASSERT_NE(instance, nullptr);
  EXPECT_TRUE(server.admissions().WaitFor(kGrantNow, 2));
  ExpectInstanceReaches(*instance, fourth);
  fourth.Close();
}

TEST(GrantQueueTest, ClientArrivingBetweenExchangesIsGrantedWhenTheListenerTakesIt) {
  TestServer server;
  RawClient client(server.port());
  ASSERT_TRUE(server.admissions().WaitFor(0, 1));
  EXPECT_TRUE(client.NothingToRead());
  std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(client.Read(1), "G");
  ExpectInstanceReaches(*instance, client);
  client.Close();
}

TEST(GrantQueueTest, WaitingClientsAreServedInArrivalOrder) {
  TestServer server;
  RawClient first(server.port());
  std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(first.Read(1), "G");
  RawClient second(server.port());
  EXPECT_EQ(second.Read(1), "W");
  RawClient third(server.port());
  EXPECT_EQ(third.Read(1), "W");

  ASSERT_NO_FATAL_FAILURE(ExpectQueueServedInOrder(server, instance, first, second, third));
}

TEST(GrantQueueTest, WaitingClientThatLeftIsSkipped) {
  TestServer server;
  RawClient first(server.port());
  std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(first.Read(1), "G");
  RawClient gone(server.port());
  ASSERT_EQ(gone.Read(1), "W");
  RawClient staying(server.port());
  ASSERT_EQ(staying.Read(1), "W");
  gone.HalfCloseAndWaitForAck();

  first.Close();
  instance->Disconnect();
  instance = server.server().WaitForClient();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(staying.Read(1), "G");
  ExpectInstanceReaches(*instance, staying);
  EXPECT_TRUE(gone.WaitForEndOfStream());
}

TEST(GrantQueueTest, SixtyFifthWaitingClientIsTurnedAway) {
  TestServer server;
  RawClient holder(server.port());
  std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(holder.Read(1), "G");
  // From as many addresses as it takes, so that no one address runs out of its share first.
  std::deque<RawClient> waiting;
  for (std::size_t i = 0; i < kMaxWaitingClients; ++i) {
    const std::string source = "127.0.1." + std::to_string(1 + i / kMaxWaitingPerSource);
    waiting.emplace_back(server.port(), source);
    ASSERT_EQ(waiting.back().Read(1), "W") << "client " << i;
  }
  RawClient refused(server.port(), "127.0.2.1");
  EXPECT_EQ(refused.Read(1), "B");
  EXPECT_TRUE(refused.WaitForEndOfStream());
  holder.Close();
}

// One address may hold only its share of the queue: its further connections are turned away at
// once while other addresses still get their places, and a place it gives up is its own again.
TEST(GrantQueueTest, OneAddressHoldsAtMostItsShareOfTheQueue) {
  TestServer server;
  RawClient holder(server.port());
  std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(holder.Read(1), "G");
  std::deque<RawClient> crowd;
  for (std::size_t i = 0; i < kMaxWaitingPerSource; ++i) {
    crowd.emplace_back(server.port());
    ASSERT_EQ(crowd.back().Read(1), "W") << "client " << i;
  }
  RawClient one_too_many(server.port());
  EXPECT_EQ(one_too_many.Read(1), "B");
  EXPECT_TRUE(one_too_many.WaitForEndOfStream());

  RawClient neighbour(server.port(), "127.0.0.2");
  EXPECT_EQ(neighbour.Read(1), "W");

  crowd.front().HalfCloseAndWaitForAck();
  RawClient returning(server.port());
  EXPECT_EQ(returning.Read(1), "W");

  // The instance knows whom it serves.
  EXPECT_EQ(instance->Peer(), PeerAddress::Ipv4(0x7F000001));
  holder.Close();
}

TEST(GrantQueueTest, FullQueueMakesRoomWhenAWaitingClientHasLeft) {
  ListenOptions options;
  options.max_waiting_clients = 1;
  TestServer server(options);
  RawClient holder(server.port());
  std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(holder.Read(1), "G");
  RawClient gone(server.port());
  ASSERT_EQ(gone.Read(1), "W");
  {
    RawClient refused(server.port());
    EXPECT_EQ(refused.Read(1), "B");
  }
  gone.HalfCloseAndWaitForAck();
  RawClient admitted(server.port());
  EXPECT_EQ(admitted.Read(1), "W");
  holder.Close();
}

TEST(GrantQueueTest, StopWakesTheListenerAndClosesWaitingClients) {
  TestServer server;
  RawClient holder(server.port());
  std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(holder.Read(1), "G");
  RawClient waiting(server.port());
  ASSERT_EQ(waiting.Read(1), "W");

  bool woke_empty_handed = false;
  std::thread listener([&] { woke_empty_handed = server.server().WaitForClient() == nullptr; });
  server.Stop();
  listener.join();
  EXPECT_TRUE(woke_empty_handed);
  EXPECT_TRUE(waiting.WaitForEndOfStream());
  EXPECT_EQ(server.server().WaitForClient(), nullptr);
  holder.Close();
}

TEST(GrantQueueTest, StopWakesAListenerWaitingOnTheSocketAndClosesIt) {
  TestServer server;
  bool woke_empty_handed = false;
  std::thread listener([&] { woke_empty_handed = server.server().WaitForClient() == nullptr; });
  ASSERT_TRUE(server.admissions().WaitForListenerWaiting(1));
  server.Stop();
  listener.join();
  EXPECT_TRUE(woke_empty_handed);
  std::string reply;
  EXPECT_EQ(CallNamedPipe(TestServer::PipeName(), "late", 64, WaitRule::Default(), reply),
            ECONNREFUSED);
}

TEST(GrantQueueTest, PortInUseIsReported) {
  TestServer server;
  std::unique_ptr<PipeServer> second;
  EXPECT_EQ(ListenPipe(server.port(), second), EADDRINUSE);
  EXPECT_EQ(second, nullptr);
}

}  // namespace
}  // namespace quenlow::pipe
