// The real QuenlowS facing clients that break the secure channel right after the grant: a
// handshake that stalls, one cut in the middle, garbage. Each costs the instance at most the
// request's 5 seconds, leaves a warning record with the address, and the next client is served.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "platform/pipe/message_pipe.h"
#include "platform/tls/tls_context.h"
#include "tests/support/raw_client.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/service_process.h"

namespace quenlow::service {
namespace {

using namespace std::chrono_literals;
using quenlow::testing::RawClient;
using quenlow::testing::ServiceProcess;
using quenlow::testing::WaitUntil;

constexpr char kPhonebook[] = "[Office]\nStepMs=0\n";
constexpr char kHandshakeFailedRecord[] = "id=0x80020021";

int CountRecords(ServiceProcess& service, const std::string& part) {
  int count = 0;
  for (const std::string& record : service.EventRecords()) {
    if (record.find(part) != std::string::npos) ++count;
  }
  return count;
}

// What a plain loopback client gets for an entry list: the service still serves after a fault.
void ExpectServed(ServiceProcess& service) {
  RawClient next(service.port());
  ASSERT_TRUE(next.AwaitInstance());
  next.SendFrame(std::string("QueryEntry") + '\0');
  EXPECT_TRUE(next.ReadFrame().has_value());
}

TEST(SecureChannelServiceTest, BrokenHandshakesAreClosedRecordedAndCostAtMostTheRequestLimit) {
  struct Case {
    const char* name;
    std::string sent;
    bool cut;  // the client closes right after sending
  };
  const std::vector<Case> cases = {
      {"stalled after a record header", std::string("\x16\x03\x01\x00\xC8", 5), false},
      {"cut in the middle of the hello", std::string("\x16\x03\x01\x00\xC8\x01\x00\x00", 8), true},
      {"garbage after the grant", std::string("\x16 this is no TLS record at all\r\n"), false},
  };
  ServiceProcess service(kPhonebook);
  service.Start();
  int records = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const auto start = std::chrono::steady_clock::now();
    {
      RawClient client(service.port());
      ASSERT_TRUE(client.AwaitInstance());
      client.Send(test.sent);
      if (test.cut) {
        client.Close();
      } else {
        EXPECT_TRUE(client.WaitForEndOfStream());
      }
    }
    ++records;
    ASSERT_TRUE(
        WaitUntil([&] { return CountRecords(service, kHandshakeFailedRecord) == records; }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    const std::vector<std::string> all = service.EventRecords();
    EXPECT_NE(all.back().find("text=127.0.0.1"), std::string::npos) << all.back();
    ExpectServed(service);
  }
}

// A peer that is not on loopback: in a network namespace of the test's own, 10.77.0.1 is one
// more address of this host, and a connection from it is no loopback connection for anyone.
// Plain frames from it are refused and recorded; TLS from it is served. Runs on a thread of its
// own, whose namespace the service and the clients it starts inherit.
TEST(SecureChannelServiceTest, APlainFrameFromANetworkPeerIsRefusedAndTlsFromItIsServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
  if (::access("/usr/bin/ip", X_OK) != 0 && ::access("/usr/sbin/ip", X_OK) != 0) {
    GTEST_SKIP() << "ip (Debian package iproute2) is not installed";
  }
  auto inside = std::async(std::launch::async, [] {
    if (::unshare(CLONE_NEWNET) != 0) {
      ADD_FAILURE() << "unshare(CLONE_NEWNET) failed";
      return;
    }
    ASSERT_EQ(std::system("ip link set lo up && ip addr add 10.77.0.1/32 dev lo"), 0);
    ServiceProcess service(kPhonebook);
    service.Start();

    {
      RawClient plain(service.port(), "10.77.0.1");
      ASSERT_TRUE(plain.AwaitInstance());
      plain.SendFrame(std::string("QueryEntry") + '\0');
      EXPECT_FALSE(plain.ReadFrame().has_value()) << "a plain request from the network was served";
    }
    ASSERT_TRUE(WaitUntil([&] { return CountRecords(service, "id=0x80020020") == 1; }, 10s));
    EXPECT_NE(service.EventRecords().back().find("text=10.77.0.1"), std::string::npos);

    // The same request inside TLS, to the server's network address: the client chooses TLS
    // from the address alone.
    auto client_context = tls::ClientContext::Create(nullptr);
    ASSERT_TRUE(client_context.ok());
    pipe::ClientSecurity security;
    security.context = [&] { return client_context->get(); };
    pipe::ClientCallContext context;
    context.security = &security;
    std::string reply;
    const std::string pipe_name = "\\\\10.77.0.1\\pipe\\Quenlow";
    const quenlow::testing::ScopedEnvironment port("QUENLOW_PORT", std::to_string(service.port()));
    EXPECT_EQ(pipe::CallNamedPipe(pipe_name, std::string("QueryEntry") + '\0', 4096,
                                  pipe::WaitRule::Default(), reply, context),
              0);
    EXPECT_NE(reply.find("Office"), std::string::npos);
    EXPECT_FALSE(context.server_fingerprint.empty());
    // Plain loopback is served as always.
    ExpectServed(service);
  });
  inside.get();
}

}  // namespace
}  // namespace quenlow::service
