// The real QuenlowS facing clients that break the secure channel right after the grant: a
// handshake that stalls, one cut in the middle, garbage. Each costs the instance at most the
// request's 5 seconds, leaves a warning record with the address, and the next client is served.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/raw_client.h"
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
      {"garbage after the grant", std::string("\x16 this is no TLS record at all\r\n", 33), false},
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
      client.SendBytes(test.sent);
      if (test.cut) {
        client.Close();
      } else {
        EXPECT_TRUE(client.ServerClosed());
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

}  // namespace
}  // namespace quenlow::service
