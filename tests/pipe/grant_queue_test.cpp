// Who gets the single instance, in which order, and who is told to wait or turned away: checked
// byte by byte on raw connections.
#include <cerrno>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/pipe/message_pipe.h"
#include "tests/pipe/pipe_test_support.h"

namespace quenlow::pipe {
namespace {

using testing::kSafetyLimit;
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
  // Each from an address of its own, so that no address holds more than another: nobody's place
  // can be given to the newcomer.
  std::deque<RawClient> waiting;
  for (std::size_t i = 0; i < kMaxWaitingClients; ++i) {
    waiting.emplace_back(server.port(), "127.0.1." + std::to_string(1 + i));
    ASSERT_EQ(waiting.back().Read(1), "W") << "client " << i;
  }
  RawClient refused(server.port(), "127.0.2.1");
  EXPECT_EQ(refused.Read(1), "B");
  EXPECT_TRUE(refused.WaitForEndOfStream());
  for (RawClient& client : waiting) EXPECT_TRUE(client.NothingToRead());
  holder.Close();
}

// One address may hold only its share of the queue: its further connections are turned away at
// once while other addresses still get their places, and a place it gives up is its own again.
TEST(GrantQueueTest, OneAddressHoldsAtMostItsShareOfTheQueue) {
  // Loopback addresses stand for hosts on the network here.
  TestServer server(ListenOptions{.share_applies_to_loopback = true});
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

// Every local program comes from loopback, mostly from one address: the share does not hold them,
// so the ninth local client waiting behind a long exchange is queued and served like the others.
TEST(GrantQueueTest, TheNinthLocalClientWaitingIsServed) {
  TestServer server;
  RawClient holder(server.port());
  std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(holder.Read(1), "G");
  std::deque<RawClient> local;
  for (std::size_t i = 0; i <= kMaxWaitingPerSource; ++i) {
    local.emplace_back(server.port());
    ASSERT_EQ(local.back().Read(1), "W") << "client " << i;
  }
  holder.Close();
  for (RawClient& client : local) {
    instance->Disconnect();
    instance = server.server().WaitForClient();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(client.Read(1), "G");
    ExpectInstanceReaches(*instance, client);
    client.Close();  // so that the next Disconnect has no drain to wait for
  }
}

// With the queue full, a newcomer from an address holding fewer places takes the newest place of
// the address holding most, which is told 'B' after its 'W'; between addresses that hold nearly
// as many, places are not traded back and forth.
TEST(GrantQueueTest, AFullQueueMakesRoomForAnotherAddressAtTheExpenseOfTheOneHoldingMost) {
  TestServer server(ListenOptions{.max_waiting_clients = 4});
  RawClient holder(server.port());
  std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(holder.Read(1), "G");
  std::deque<RawClient> crowd;
  for (int i = 0; i < 4; ++i) {
    crowd.emplace_back(server.port(), "127.0.0.2");
    ASSERT_EQ(crowd.back().Read(1), "W");
  }
  RawClient first(server.port(), "127.0.0.3");
  EXPECT_EQ(first.Read(1), "W");
  EXPECT_EQ(crowd[3].Read(1), "B") << "the newest of the crowd gave way";
  EXPECT_TRUE(crowd[3].WaitForEndOfStream());
  RawClient second(server.port(), "127.0.0.3");
  EXPECT_EQ(second.Read(1), "W");
  EXPECT_EQ(crowd[2].Read(1), "B");
  // Two places each now: the next one from either address is turned away itself.
  RawClient third(server.port(), "127.0.0.3");
  EXPECT_EQ(third.Read(1), "B");
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(crowd[i].NothingToRead());
  holder.Close();
}

// The next grant goes to the address that has waited longest since its last turn, not to the
// client that came first: one address's many clients cannot keep another's behind them.
TEST(GrantQueueTest, WaitingAddressesTakeTurnsWhateverTheOrderOfArrival) {
  TestServer server;
  RawClient holder(server.port(), "127.0.0.2");
  std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(holder.Read(1), "G");
  RawClient same_first(server.port(), "127.0.0.2");
  ASSERT_EQ(same_first.Read(1), "W");
  RawClient same_second(server.port(), "127.0.0.2");
  ASSERT_EQ(same_second.Read(1), "W");
  RawClient other(server.port(), "127.0.0.3");
  ASSERT_EQ(other.Read(1), "W");

  holder.Close();
  for (RawClient* next : {&other, &same_first, &same_second}) {
    instance->Disconnect();
    instance = server.server().WaitForClient();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(next->Read(1), "G");
    ExpectInstanceReaches(*instance, *next);
    next->Close();  // so that the next Disconnect has no drain to wait for
  }
}

// An address whose last client held the instance until the request limit ran out goes after
// addresses whose last exchange did not, even when its turn would come first.
TEST(GrantQueueTest, AnAddressThatLetTheRequestLimitRunOutGoesAfterTheOthers) {
  TestServer server;
  RawClient silent(server.port(), "127.0.0.2");
  std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(silent.Read(1), "G");
  std::string request;
  ASSERT_EQ(instance->ReadMessage(64, std::chrono::milliseconds(50), request), ETIMEDOUT);
  instance->Disconnect();

  RawClient honest(server.port(), "127.0.0.3");
  instance = server.server().WaitForClient();
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(honest.Read(1), "G");
  // Queued during the honest exchange: by turns alone 127.0.0.2 (served before 127.0.0.3) would
  // go first.
  RawClient silent_again(server.port(), "127.0.0.2");
  ASSERT_EQ(silent_again.Read(1), "W");
  RawClient honest_again(server.port(), "127.0.0.3");
  ASSERT_EQ(honest_again.Read(1), "W");
  honest.SendFrame("ask");
  ASSERT_EQ(instance->ReadMessage(64, kSafetyLimit, request), 0);
  honest.Close();

  for (RawClient* next : {&honest_again, &silent_again}) {
    instance->Disconnect();
    instance = server.server().WaitForClient();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(next->Read(1), "G");
    ExpectInstanceReaches(*instance, *next);
    next->Close();  // so that the next Disconnect has no drain to wait for
  }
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
