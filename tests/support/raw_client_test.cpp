// The shared raw client of the wire format against a bare listening socket that plays the server
// byte by byte: framing, grants, deadlines and the end of the stream.
#include "tests/support/raw_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

namespace quenlow::testing {
namespace {

using namespace std::chrono_literals;

// A listening socket on a free loopback port; Accept gives the server's end of one connection.
class BareServer {
 public:
  BareServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
  }
  ~BareServer() {
    if (peer_ >= 0) ::close(peer_);
    ::close(listener_);
  }
  BareServer(const BareServer&) = delete;
  BareServer& operator=(const BareServer&) = delete;

  std::uint16_t port() const { return port_; }
  // The connection is queued by the kernel once the client connected: accept does not block.
  void Accept() { peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC); }
  void Send(const std::string& bytes) {
    ASSERT_EQ(::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  std::string Receive(std::size_t count) {
    std::string bytes(count, '\0');
    const ssize_t got = ::recv(peer_, bytes.data(), count, MSG_WAITALL);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
  }
  void Close() {
    ::close(peer_);
    peer_ = -1;
  }

 private:
  int listener_ = -1;
  int peer_ = -1;
  std::uint16_t port_ = 0;
};

TEST(RawFrameTest, PutsTheLengthInFrontInBigEndianOrder) {
  struct Case {
    std::string message;
    std::string header;
  };
  for (const Case& c :
       {Case{"", std::string(4, '\0')}, Case{"Status", std::string("\0\0\0\x06", 4)},
        Case{std::string(0x01'02'03, 'x'), std::string("\0\x01\x02\x03", 4)}}) {
    const std::string frame = RawFrame(c.message);
    EXPECT_EQ(frame.substr(0, 4), c.header) << c.message.size();
    EXPECT_EQ(frame.substr(4), c.message);
  }
}

TEST(RawClientTest, SendsFramesAndReadsThemBack) {
  BareServer server;
  RawClient client(server.port());
  server.Accept();
  client.SendFrame(std::string("StatusEntry\tA\0", 14));
  EXPECT_EQ(server.Receive(18), RawFrame(std::string("StatusEntry\tA\0", 14)));
  // A reply that arrives in pieces is still one frame.
  const std::string reply = RawFrame("切断しています");
  server.Send(reply.substr(0, 3));
  server.Send(reply.substr(3) + RawFrame("next"));
  EXPECT_EQ(client.ReadFrame(), "切断しています");
  EXPECT_EQ(client.ReadFrame(), "next");
}

TEST(RawClientTest, AwaitsTheInstanceThroughAWait) {
  struct Case {
    std::string grants;
    bool ours;
  };
  for (const Case& c :
       {Case{"G", true}, Case{"WG", true}, Case{"B", false}, Case{"WB", false}, Case{"", false}}) {
    BareServer server;
    RawClient client(server.port());
    server.Accept();
    if (!c.grants.empty()) server.Send(c.grants);
    server.Close();
    EXPECT_EQ(client.AwaitInstance(), c.ours) << c.grants;
  }
}

TEST(RawClientTest, ReadsGiveUpAtTheirDeadlineOrTheEndOfTheStream) {
  BareServer server;
  RawClient client(server.port());
  server.Accept();
  EXPECT_EQ(client.ReadGrant(50ms), std::nullopt);  // nothing came
  EXPECT_TRUE(client.NothingToRead());
  server.Send(
      std::string("\0\0\0\x0A"
                  "half",
                  8));
  EXPECT_EQ(client.ReadFrame(50ms), std::nullopt);  // the rest never came
  EXPECT_FALSE(client.WaitForEndOfStream(50ms));    // still open
  server.Send("more bytes that are discarded");
  server.Close();
  EXPECT_TRUE(client.WaitForEndOfStream());
  EXPECT_EQ(client.Read(4), "");
}

TEST(RawClientTest, AFrameClaimingMoreThanComesEndsWithNothing) {
  BareServer server;
  RawClient client(server.port());
  server.Accept();
  server.Send(
      std::string("\x7F\xFF\xFF\xFF"
                  "short",
                  9));
  server.Close();
  EXPECT_EQ(client.ReadFrame(), std::nullopt);
}

TEST(RawClientTest, ConnectingWhereNothingListensThrows) {
  std::uint16_t closed_port = 0;
  {
    const BareServer gone;
    closed_port = gone.port();
  }
  EXPECT_THROW(RawClient client(closed_port), std::runtime_error);
}

TEST(RawClientTest, SendingToAServerThatWentAwayFails) {
  BareServer server;
  RawClient client(server.port());
  server.Accept();
  server.Close();
  // The first bytes may still be taken; the reset they draw refuses the next ones.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (client.TrySend("x") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_FALSE(client.TrySend("x"));
  EXPECT_THROW(client.Send("x"), std::runtime_error);
}

}  // namespace
}  // namespace quenlow::testing
