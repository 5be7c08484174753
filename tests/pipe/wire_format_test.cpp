// Pins the bytes on the wire with a client that knows nothing of our code: other programs speak
// this format.
#include <string>

#include "gtest/gtest.h"
#include "platform/pipe/message_pipe.h"
#include "tests/pipe/pipe_test_support.h"

namespace quenlow::pipe {
namespace {

using namespace std::string_literals;
using testing::RawClient;
using testing::TestServer;

TEST(WireFormatTest, RawClientExchangesFramesByteByByte) {
  TestServer server;
  std::string request;
  int read_result = -1;
  int write_result = -1;
  std::thread listener([&] {
    std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
    ASSERT_NE(instance, nullptr);
    read_result = instance->ReadMessage(64, std::chrono::seconds(10), request);
    write_result = instance->WriteMessage("pong\0"s);
    instance->Disconnect();
  });
  RawClient client(server.port());
  EXPECT_EQ(client.Read(1), "G");
  client.SendByteByByte("\x00\x00\x00\x05ping\x00"s);
  EXPECT_EQ(client.Read(9), "\x00\x00\x00\x05pong\x00"s);
  EXPECT_TRUE(client.WaitForEndOfStream());
  client.Close();
  listener.join();
  EXPECT_EQ(read_result, 0);
  EXPECT_EQ(request, "ping\0"s);
  EXPECT_EQ(write_result, 0);
}

TEST(WireFormatTest, LengthIsBigEndianOverAllFourBytes) {
  TestServer server;
  const std::string long_reply(0x010203, 'x');
  std::string request;
  std::thread listener([&] {
    std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->ReadMessage(0x030201, std::chrono::seconds(10), request), 0);
    EXPECT_EQ(instance->WriteMessage(long_reply), 0);
    instance->Disconnect();
  });
  RawClient client(server.port());
  EXPECT_EQ(client.Read(1), "G");
  client.Send("\x00\x03\x02\x01"s + std::string(0x030201, 'r'));
  EXPECT_EQ(client.Read(4), "\x00\x01\x02\x03"s);
  EXPECT_EQ(client.Read(long_reply.size()), long_reply);
  client.Close();
  listener.join();
  EXPECT_EQ(request.size(), 0x030201u);
}

TEST(WireFormatTest, EmptyMessageIsAZeroLengthFrame) {
  TestServer server;
  std::string request = "not read";
  std::thread listener([&] {
    std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->ReadMessage(16, std::chrono::seconds(10), request), 0);
    EXPECT_EQ(instance->WriteMessage(""), 0);
    instance->Disconnect();
  });
  RawClient client(server.port());
  EXPECT_EQ(client.Read(1), "G");
  client.Send("\x00\x00\x00\x00"s);
  EXPECT_EQ(client.Read(4), "\x00\x00\x00\x00"s);
  client.Close();
  listener.join();
  EXPECT_EQ(request, "");
}

}  // namespace
}  // namespace quenlow::pipe
