// Pins the bytes on the wire with a client that knows nothing of our code: other programs speak
// this format.
#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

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
  // Neither call is expected to give -1, so a listener that returned early at its ASSERT, which
  // leaves only the lambda, still fails the checks at the end. The results are read after join(),
  // so they need no lock.
  int read_result = -1;
  int write_result = -1;
  std::thread listener([&] {
    std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
    ASSERT_NE(instance, nullptr);
    read_result = instance->ReadMessage(64, std::chrono::seconds(10), request);
    // The s suffix keeps the final zero byte: five bytes go out, where a plain C string would stop
    // after "pong".
    write_result = instance->WriteMessage("pong\0"s);
    instance->Disconnect();
  });
  RawClient client(server.port());
  EXPECT_EQ(client.Read(1), "G");
  // Length 5, then "ping" and a zero byte. Sent in single bytes, both header and body reach the
  // server in pieces, so its read has to gather them. The reply is 4 + 5 = 9 bytes.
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
  // 0x010203 is 66051 and has a different value in each byte, so any swapped order shows in the
  // header 00 01 02 03. The request uses 0x030201, 197121 bytes, to test the reading direction the
  // same way.
  const std::string long_reply(0x010203, 'x');
  std::string request;
  std::thread listener([&] {
    std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
    ASSERT_NE(instance, nullptr);
    // The capacity equals the length of the request, so a message that exactly fills it must be
    // accepted.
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
  // Starts with text so that the last check proves the read emptied it, not merely left it alone.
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

// What one ReadMessage call has to give: 0 or an errno value, and the text left in the output
// string.
struct ReadResult {
  int error;
  std::string message;
};

struct SplitFramesCase {
  const char* label;
  // Largest message each read accepts. It limits one message, not the bytes that may have arrived:
  // 14 bytes holding two short frames would still be fine with a capacity of 8.
  std::size_t capacity;
  std::vector<std::string> sends;  // sends[i] goes out before the server's read i (may be empty)
  std::vector<ReadResult> reads;
};
void PrintTo(const SplitFramesCase& row, std::ostream* out) { *out << row.label; }

class SplitFramesTest : public ::testing::TestWithParam<SplitFramesCase> {};

// However frames are cut into segments, each read gives exactly one frame; bytes received past
// it wait for the next read.
TEST_P(SplitFramesTest, EachReadGivesOneFrame) {
  const SplitFramesCase& row = GetParam();
  TestServer server;
  RawClient client(server.port());
  std::unique_ptr<PipeInstance> instance = server.server().WaitForClient();
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(client.Read(1), "G");
  for (std::size_t i = 0; i < row.reads.size(); ++i) {
    // A row may have fewer sends than reads. In TwoFramesInOneSegment the second read gets no new
    // bytes and must be met from what came with the first frame.
    if (i < row.sends.size() && !row.sends[i].empty()) client.Send(row.sends[i]);
    // A failed read must clear this as well: the row that ends in EMSGSIZE expects an empty
    // message.
    std::string message = "stale";
    EXPECT_EQ(instance->ReadMessage(row.capacity, testing::kSafetyLimit, message),
              row.reads[i].error)
        << "read " << i;
    EXPECT_EQ(message, row.reads[i].message) << "read " << i;
  }
  client.Close();
}

// Each frame is 7 bytes, 4 of length and 3 of text, so the cut after 2 bytes in
// SecondHeaderCutInTwo falls inside the length itself.
const std::string kFrameOne = testing::RawFrame("one");
const std::string kFrameTwo = testing::RawFrame("two");

// In the last row the second message is 12 bytes against a capacity of 8. The good frame ahead of
// it must still be delivered, and the error must come only from the read that reaches the long
// one.
INSTANTIATE_TEST_SUITE_P(
    Segments, SplitFramesTest,
    ::testing::Values(
        SplitFramesCase{.label = "TwoFramesInOneSegment",
                        .capacity = 16,
                        .sends = {kFrameOne + kFrameTwo},
                        .reads = {{.error = 0, .message = "one"}, {.error = 0, .message = "two"}}},
        SplitFramesCase{.label = "SecondHeaderCutInTwo",
                        .capacity = 16,
                        .sends = {kFrameOne + kFrameTwo.substr(0, 2), kFrameTwo.substr(2)},
                        .reads = {{.error = 0, .message = "one"}, {.error = 0, .message = "two"}}},
        SplitFramesCase{
            .label = "TooLongFrameBehindAGoodOne",
            .capacity = 8,
            .sends = {kFrameOne + testing::RawFrame("far too long")},
            .reads = {{.error = 0, .message = "one"}, {.error = EMSGSIZE, .message = ""}}}),
    [](const ::testing::TestParamInfo<SplitFramesCase>& test) { return test.param.label; });

}  // namespace
}  // namespace quenlow::pipe
