// The client's long-lived exchange: the dial stream, its limits and closing it from another
// thread.
#include <cerrno>
#include <future>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/pipe/message_pipe.h"
#include "tests/pipe/pipe_test_support.h"

namespace quenlow::pipe {
namespace {

using namespace std::string_literals;
using testing::TestServer;

// Runs a client pipe against a server in the same process, with a fresh connection for each test.
// The fixture leaves both ends open: pipe_ is the client's and instance_ the server's, so a test
// writes on one and checks what the other reads. Several tests read again after a failure, because
// a failed or closed pipe keeps returning an error instead of resuming.
class ClientPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // WaitForClient blocks until a client arrives, so it needs its own thread; the join makes
    // instance_ ready to read here.
    std::thread listener([&] { instance_ = server_.server().WaitForClient(); });
    ASSERT_EQ(OpenPipeNoWait(TestServer::PipeName(), pipe_), 0);
    listener.join();
    ASSERT_NE(instance_, nullptr);
  }
  void TearDown() override {
    if (pipe_) pipe_->Close();
  }

  // Declared first, so destroyed last, after the pipe and the instance it granted.
  TestServer server_;
  std::unique_ptr<PipeInstance> instance_;
  std::unique_ptr<ClientPipe> pipe_;
};

TEST_F(ClientPipeTest, DialStreamArrivesInOrderAndEndsWithTheDisconnect) {
  // The s suffix keeps the trailing NUL, making 27 bytes; a plain literal would end before it.
  ASSERT_EQ(pipe_->WriteMessage("DialEntry\tOffice\tuser\tpass\0"s), 0);
  std::string request;
  ASSERT_EQ(instance_->ReadMessage(1024, std::chrono::seconds(5), request), 0);
  EXPECT_EQ(request, "DialEntry\tOffice\tuser\tpass\0"s);
  for (const char* text : {"state 0", "state 1", "done"}) {
    ASSERT_EQ(instance_->WriteMessage(text), 0);
  }
  // Disconnect may wait for the client to drain and close, so it runs beside the reads, and Close
  // comes before the join.
  std::thread disconnect([&] { instance_->Disconnect(); });

  std::string message;
  for (const char* text : {"state 0", "state 1", "done"}) {
    ASSERT_EQ(pipe_->ReadMessage(256, message), 0);
    EXPECT_EQ(message, text);
  }
  EXPECT_EQ(pipe_->ReadMessage(256, message), ECONNRESET);
  pipe_->Close();
  disconnect.join();
}

TEST_F(ClientPipeTest, MessageLongerThanTheBufferIsMoreDataAndStaysSo) {
  // One byte over the 256 the client accepts.
  ASSERT_EQ(instance_->WriteMessage(std::string(257, 'm')), 0);
  ASSERT_EQ(instance_->WriteMessage("fits"), 0);
  std::string message;
  EXPECT_EQ(pipe_->ReadMessage(256, message), EMSGSIZE);
  // The rest of the long message was never read: what follows cannot be told from it.
  EXPECT_EQ(pipe_->ReadMessage(256, message), EMSGSIZE);
}

TEST_F(ClientPipeTest, CloseUnblocksAReadWaitingOnASilentServer) {
  std::promise<int> started;
  std::future<int> result = std::async(std::launch::async, [&] {
    std::string message;
    started.set_value(0);
    return pipe_->ReadMessage(256, message);
  });
  started.get_future().wait();
  pipe_->Close();
  ASSERT_EQ(result.wait_for(testing::kSafetyLimit), std::future_status::ready);
  // Close may land before the read begins or during it, so only failure is required.
  EXPECT_NE(result.get(), 0);
  std::string message;
  EXPECT_EQ(pipe_->ReadMessage(256, message), ECONNABORTED);
  EXPECT_EQ(pipe_->WriteMessage("after close"), ECONNABORTED);
}

TEST_F(ClientPipeTest, ReadGivesUpAtItsDeadlineAndStaysFailed) {
  std::string message;
  EXPECT_EQ(pipe_->ReadMessage(256, Deadline::After(std::chrono::milliseconds(100)), message),
            ETIMEDOUT);
  EXPECT_EQ(message, "");
  // A read given up may have stopped mid-frame: what comes later cannot be told from it.
  ASSERT_EQ(instance_->WriteMessage("late"), 0);
  // This read has no deadline of its own; it returns the earlier error although a message was
  // sent.
  EXPECT_EQ(pipe_->ReadMessage(256, message), ETIMEDOUT);
}

TEST_F(ClientPipeTest, ServerSeesTheClientClose) {
  pipe_->Close();
  std::string request;
  // ECONNRESET, not ETIMEDOUT, shows that the close ended the read.
  EXPECT_EQ(instance_->ReadMessage(64, testing::kSafetyLimit, request), ECONNRESET);
}

}  // namespace
}  // namespace quenlow::pipe
