// The peer filter: which addresses a range holds, the LAN's ranges, and the server closing a
// refused peer at accept, before any grant byte and without a place in the queue.
#include "platform/pipe/peer_filter.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/pipe/message_pipe.h"
#include "tests/pipe/pipe_test_support.h"

namespace quenlow::pipe {
namespace {

using testing::RawClient;
using testing::TestServer;

PeerAddress Address(const char* text) {
  const std::optional<PeerAddress> address = PeerAddress::Parse(text);
  EXPECT_TRUE(address.has_value()) << text;
  return address.value_or(PeerAddress());
}

struct RangeTextCase {
  const char* text;
  const char* read_as;  // nullptr: refused
};

TEST(AddressRangeTest, ReadsAddressesAndPrefixesAndRefusesTheRest) {
  const RangeTextCase cases[] = {
      {"10.0.0.0/8", "10.0.0.0/8"},
      {"10.1.2.3/8", "10.0.0.0/8"},  // bits past the prefix do not count
      {"192.168.1.20", "192.168.1.20/32"},
      {"0.0.0.0/0", "0.0.0.0/0"},
      {"fd00::/8", "fd00::/8"},
      {"fe80::1/10", "fe80::/10"},
      {"::1", "::1/128"},
      {"::ffff:192.168.0.0/112", "192.168.0.0/16"},  // IPv4-mapped: the IPv4 range
      {"10.0.0.0/33", nullptr},
      {"fd00::/129", nullptr},
      {"::ffff:10.0.0.0/95", nullptr},
      {"10.0.0.0/", nullptr},
      {"10.0.0.0/8x", nullptr},
      {"10.0.0.0/-1", nullptr},
      {"10.0.0", nullptr},
      {"lan", nullptr},
      {"", nullptr},
      {"192.168.1.1 ", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<AddressRange> range = AddressRange::Parse(c.text);
    if (c.read_as == nullptr) {
      EXPECT_FALSE(range.has_value()) << c.text << " read as " << range->ToString();
      continue;
    }
    ASSERT_TRUE(range.has_value()) << c.text;
    EXPECT_EQ(range->ToString(), c.read_as) << c.text;
  }
}

struct PeerCase {
  const char* peer;
  bool served;
};

TEST(PeerFilterTest, TheLanRangesServeLoopbackPrivateLinkLocalAndUniqueLocalOnly) {
  const PeerFilter filter(LanRanges());
  const PeerCase cases[] = {
      {"127.0.0.1", true},
      {"127.255.255.254", true},
      {"10.0.0.1", true},
      {"10.255.255.255", true},
      {"11.0.0.1", false},
      {"172.15.255.255", false},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"172.32.0.0", false},
      {"192.168.0.1", true},
      {"192.169.0.1", false},
      {"192.167.255.255", false},
      {"169.254.10.1", true},
      {"169.255.0.1", false},
      {"100.64.0.1", false},
      {"8.8.8.8", false},
      {"203.0.113.2", false},
      {"0.0.0.0", false},
      {"::1", true},
      {"::2", false},
      {"::", false},
      {"fe80::1", true},
      {"febf:ffff::1", true},
      {"fec0::1", false},
      {"fc00::1", true},
      {"fdff:ffff::1", true},
      {"fe00::1", false},
      {"fbff::1", false},
      {"2001:db8::1", false},
      {"::ffff:192.168.1.9", true},
      {"::ffff:8.8.8.8", false},
      {"64:ff9b::808:808", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filter.Admits(Address(c.peer)), c.served) << c.peer;
  }
  EXPECT_FALSE(filter.Admits(PeerAddress())) << "an unknown family is never served";
}

TEST(PeerFilterTest, ReplacingTheRangesTakesEffectForTheNextPeer) {
  PeerFilter filter(LanRanges());
  EXPECT_TRUE(filter.Admits(Address("192.168.1.5")));
  filter.Replace({*AddressRange::Parse("203.0.113.0/24")});
  EXPECT_FALSE(filter.Admits(Address("192.168.1.5")));
  EXPECT_TRUE(filter.Admits(Address("203.0.113.9")));
  filter.Replace(AllRanges());
  EXPECT_TRUE(filter.Admits(Address("8.8.8.8")));
  EXPECT_TRUE(filter.Admits(Address("2001:db8::1")));
}

// The refused peers the server reported, on whichever thread accepted them. The report comes
// after the close, so a test waits for it rather than reading it at once.
class RefusalLog {
 public:
  std::function<void(const PeerAddress&)> Observer() {
    return [this](const PeerAddress& peer) {
      const std::lock_guard lock(mutex_);
      refused_.push_back(peer.ToString());
      changed_.notify_all();
    };
  }
  // The reports once there are `count` of them (or what there is after the safety limit).
  std::vector<std::string> AwaitRefused(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, testing::kSafetyLimit, [&] { return refused_.size() >= count; });
    return refused_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> refused_;
};

// 127.0.0.2 stands for the LAN, 127.0.0.1 for the internet.
std::shared_ptr<PeerFilter> OnlySecondLoopback() {
  return std::make_shared<PeerFilter>(std::vector<AddressRange>{*AddressRange::Parse("127.0.0.2")});
}

TEST(PeerFilterTest, ARefusedPeerIsClosedBeforeAnyGrantByteWhetherTheListenerOrTheAcceptorTakesIt) {
  RefusalLog refusals;
  TestServer server(ListenOptions{
      .port = 0, .peer_filter = OnlySecondLoopback(), .on_peer_refused = refusals.Observer()});
  // The listener waits with the instance free: it takes the refused peer itself and waits on.
  std::unique_ptr<PipeInstance> instance;
  std::thread listener([&] { instance = server.server().WaitForClient(); });
  ASSERT_TRUE(server.admissions().WaitForListenerWaiting(1));
  {
    RawClient refused(server.port(), "127.0.0.1");
    EXPECT_TRUE(refused.WaitForEndOfStream()) << "closed, not answered";
  }
  RawClient served(server.port(), "127.0.0.2");
  EXPECT_EQ(served.Read(1), "G");
  listener.join();
  ASSERT_NE(instance, nullptr);

  // An exchange runs: the acceptor thread takes the next refused peer.
  RawClient refused_again(server.port(), "127.0.0.1");
  EXPECT_TRUE(refused_again.WaitForEndOfStream());
  EXPECT_EQ(refusals.AwaitRefused(2), (std::vector<std::string>{"127.0.0.1", "127.0.0.1"}));
  served.Close();
}

TEST(PeerFilterTest, RefusedPeersTakeNoPlaceInTheQueue) {
  RefusalLog refusals;
  TestServer server(ListenOptions{.port = 0,
                                  .peer_filter = OnlySecondLoopback(),
                                  .on_peer_refused = refusals.Observer(),
                                  .max_waiting_clients = 1});
  RawClient holder(server.port(), "127.0.0.2");
  std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(holder.Read(1), "G");
  for (int i = 0; i < 5; ++i) {
    RawClient knocking(server.port(), "127.0.0.1");
    EXPECT_TRUE(knocking.WaitForEndOfStream());
  }
  RawClient waiting(server.port(), "127.0.0.2");
  EXPECT_EQ(waiting.Read(1), "W") << "the one place is still free";
  EXPECT_EQ(refusals.AwaitRefused(5).size(), 5u);
  holder.Close();
  waiting.Close();
}

TEST(PeerFilterTest, SeveralListenAddressesAreServedOnOnePort) {
  if (!testing::Ipv6LoopbackAvailable()) GTEST_SKIP() << "no IPv6 loopback here";
  TestServer server(
      ListenOptions{.port = 0, .listen_addresses = {Address("127.0.0.1"), Address("::1")}});
  for (const char* host : {"127.0.0.1", "::1"}) {
    std::unique_ptr<PipeInstance> instance;
    std::thread listener([&] { instance = server.server().WaitForClient(); });
    std::string reply;
    const std::string name = std::string("\\\\") + host + "\\pipe\\Quenlow";
    // The client reaches the port the server got through QUENLOW_PORT (set by TestServer).
    std::thread client(
        [&] { EXPECT_EQ(CallNamedPipe(name, "ping", 64, WaitRule::Default(), reply), 0) << host; });
    listener.join();
    ASSERT_NE(instance, nullptr) << host;
    std::string request;
    ASSERT_EQ(instance->ReadMessage(64, std::chrono::seconds(5), request), 0) << host;
    EXPECT_EQ(request, "ping");
    EXPECT_EQ(instance->WriteMessage("pong"), 0);
    instance->Disconnect();
    client.join();
    EXPECT_EQ(reply, "pong") << host;
  }
}

}  // namespace
}  // namespace quenlow::pipe
