// The listening socket's two ways of taking connections: the acceptor thread's must never block
// (it holds the grant's lock meanwhile), the listener's must end when the server stops, arming
// the acceptor must wake it for a connection already waiting, and every connection taken must
// carry the keep-alive settings.
#include "platform/pipe/listening_port.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/pipe/socket_io.h"
#include "tests/pipe/pipe_test_support.h"

namespace quenlow::pipe {
namespace {

using testing::RawClient;

class ListeningPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ListeningPort::Open(0, port_, number_), 0);
    ASSERT_NE(number_, 0);
  }

  // Takes the connection a client has just made; the server side of a loopback connect may
  // reach the backlog a moment after the client's connect returned.
  UniqueFd AcceptArrived(PeerAddress* from = nullptr) {
    const Deadline deadline = Deadline::After(testing::kSafetyLimit);
    UniqueFd client;
    PeerAddress peer;
    while (port_->AcceptWaiting(client, peer) == EAGAIN && !deadline.Expired()) {
      std::this_thread::yield();
    }
    if (from != nullptr) *from = peer;
    return client;
  }

  std::unique_ptr<ListeningPort> port_;
  std::uint16_t number_ = 0;
};

TEST_F(ListeningPortTest, AcceptorsAcceptReturnsAtOnceWhenNobodyWaits) {
  UniqueFd client;
  PeerAddress peer;
  EXPECT_EQ(port_->AcceptWaiting(client, peer), EAGAIN);
  EXPECT_FALSE(client.valid());
  RawClient arriving(number_);
  EXPECT_TRUE(AcceptArrived().valid());
  EXPECT_EQ(port_->AcceptWaiting(client, peer), EAGAIN);
}

// The socket listens on IPv6 and IPv4 at once; an IPv4 peer is named as the IPv4 address it is.
TEST_F(ListeningPortTest, AcceptedConnectionsNameWhereTheyCameFrom) {
  RawClient arriving(number_);
  PeerAddress peer;
  ASSERT_TRUE(AcceptArrived(&peer).valid());
  EXPECT_TRUE(peer.is_ipv4());
  EXPECT_EQ(peer.ToString(), "127.0.0.1");
  EXPECT_EQ(peer, PeerAddress::Ipv4(0x7F000001));
}

TEST_F(ListeningPortTest, AcceptedConnectionsCarryTheKeepAliveSettings) {
  // The first connection decides how the settings are given; the later ones must have them too.
  for (int i = 0; i < 2; ++i) {
    RawClient arriving(number_);
    const UniqueFd accepted = AcceptArrived();
    ASSERT_TRUE(accepted.valid()) << "connection " << i;
    EXPECT_TRUE(KeepAliveEnabled(accepted.get())) << "connection " << i;
  }
}

TEST_F(ListeningPortTest, ArmingWakesTheAcceptorForAConnectionAlreadyWaiting) {
  port_->DisarmAcceptor();
  RawClient arriving(number_);
  port_->ArmAcceptor();
  EXPECT_EQ(port_->WaitAsAcceptor(), ListeningPort::Wakeup::kConnection);
}

// The kernel's state letter of one of our threads ('S' while it sleeps in a system call).
std::optional<char> ThreadState(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t name_end = text.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= text.size()) return std::nullopt;
  return text[name_end + 2];
}

TEST_F(ListeningPortTest, StopEndsTheListenersAcceptAndWakesTheAcceptor) {
  std::atomic<pid_t> thread{0};
  int result = 0;
  std::thread listener([&] {
    thread.store(static_cast<pid_t>(::syscall(SYS_gettid)), std::memory_order_release);
    UniqueFd client;
    PeerAddress peer;
    result = port_->AcceptNext(client, peer);
  });
  // Stop while the accept sleeps, not before it began.
  const Deadline deadline = Deadline::After(testing::kSafetyLimit);
  while ((thread.load(std::memory_order_acquire) == 0 ||
          ThreadState(thread.load(std::memory_order_acquire)) != 'S') &&
         !deadline.Expired()) {
    std::this_thread::yield();
  }
  port_->WakeForStop();
  listener.join();
  EXPECT_NE(result, 0);
  EXPECT_EQ(port_->WaitAsAcceptor(), ListeningPort::Wakeup::kStop);
  UniqueFd client;
  PeerAddress peer;
  EXPECT_NE(port_->AcceptNext(client, peer), 0);
}

}  // namespace
}  // namespace quenlow::pipe
