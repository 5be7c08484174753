// TLS sessions over a socket pair, with the real OpenSSL on both ends: the handshake, pinned
// fingerprints, resumption, approved clients, and the faults a hostile or broken peer brings.
#include "platform/pipe/tls_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/unique_fd.h"
#include "platform/pipe/framed_connection.h"
#include "platform/pipe/message_pipe.h"
#include "platform/tls/identity.h"
#include "platform/tls/tls_context.h"
#include "tests/support/temp_dir.h"

namespace quenlow::pipe {
namespace {

using namespace std::chrono_literals;
using quenlow::testing::TempDir;

// Long enough never to expire on a working system.
constexpr auto kSafetyLimit = 20s;

// Owns both descriptors. The streams get only the bare number from get(), so each test declares
// the pair before its streams and it is destroyed after them. Both ends are non-blocking: a read
// with nothing to fetch returns at once, and the waiting is up to the stream and its deadline.
struct SocketPair {
  UniqueFd server, client;
  SocketPair() {
    int ends[2] = {-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
    server.Reset(ends[0]);
    client.Reset(ends[1]);
  }
};

// The name also forms the file names, so "server" and "client" can share one folder without one
// loading the other's key.
tls::Identity MakeIdentity(const TempDir& folder, const std::string& name) {
  Result<tls::Identity> identity = tls::Identity::LoadOrCreate(
      folder.path() / (name + "-key.pem"), folder.path() / (name + "-cert.pem"), name);
  EXPECT_TRUE(identity.ok());
  return std::move(identity).value();
}

// Both ends' identities and contexts; `approved` decides about client fingerprints when set.
class TlsPair : public ::testing::Test {
 protected:
  void SetUp() override {
    // The identities come first: MakeServer dereferences server_identity_, and the client context
    // is given a raw pointer to client_identity_.
    server_identity_ = std::make_unique<tls::Identity>(MakeIdentity(folder_, "server"));
    client_identity_ = std::make_unique<tls::Identity>(MakeIdentity(folder_, "client"));
    server_ = MakeServer(nullptr);
    client_ = std::move(tls::ClientContext::Create(client_identity_.get())).value();
  }

  // Each call builds a separate context from the same identity, so the fingerprint clients see
  // stays the same. A null check leaves clients unfiltered; a callable one makes approval a
  // condition of the handshake.
  std::unique_ptr<tls::ServerContext> MakeServer(tls::ClientCheck check) {
    return std::move(tls::ServerContext::Create(*server_identity_, std::move(check))).value();
  }

  // Runs both handshakes; the server's on a thread of its own.
  struct Outcome {
    // Starts at -1 so that a side whose result was not stored cannot pass for the 0 of success.
    int server_error = -1, client_error = -1;
  };
  // Each side waits for messages from the other, so running them one after the other on one thread
  // would leave the first waiting until its deadline. The lambda holds references to the streams,
  // which stay valid because get() waits for the thread before this returns.
  Outcome Handshake(TlsStream& server, TlsStream& client) {
    auto server_side = std::async(std::launch::async,
                                  [&] { return server.Handshake(Deadline::After(kSafetyLimit)); });
    Outcome outcome;
    outcome.client_error = client.Handshake(Deadline::After(kSafetyLimit));
    outcome.server_error = server_side.get();
    return outcome;
  }

  // Members are destroyed in reverse order: the contexts go before the identities they were made
  // from, and the folder goes last.
  TempDir folder_;
  std::unique_ptr<tls::Identity> server_identity_, client_identity_;
  std::unique_ptr<tls::ServerContext> server_;
  std::unique_ptr<tls::ClientContext> client_;
};

// Reads once, so size is an upper limit and not an amount to wait for: with size 100 and "request"
// sent, got is 7 and the text is cut to 7 characters. A failed read returns a text that no test
// sends, so the caller's comparison fails and shows why.
std::string ReceiveUpTo(TlsStream& stream, std::size_t size) {
  std::string text(size, '\0');
  std::size_t got = 0;
  if (stream.ReceiveSome(text.data(), text.size(), Deadline::After(kSafetyLimit), got) != 0) {
    return "(failed)";
  }
  text.resize(got);
  return text;
}

TEST_F(TlsPair, BothEndsSeeEachOthersFingerprintAndBytesCrossBothWays) {
  SocketPair sockets;
  TlsStream server(server_->NewConnection(), sockets.server.get());
  TlsStream client(client_->NewConnection("gateway:4932"), sockets.client.get());
  const Outcome outcome = Handshake(server, client);
  ASSERT_EQ(outcome.server_error, 0);
  ASSERT_EQ(outcome.client_error, 0);
  EXPECT_EQ(client.PeerFingerprint(), server_identity_->fingerprint());
  EXPECT_EQ(server.PeerFingerprint(), client_identity_->fingerprint());
  // The fixture's client context is new for each test, so there is no earlier session to offer.
  EXPECT_FALSE(client.Resumed());

  ASSERT_EQ(client.SendAll("request", 5s), 0);
  EXPECT_EQ(ReceiveUpTo(server, 100), "request");
  ASSERT_EQ(server.SendAll("reply", 5s), 0);
  EXPECT_EQ(ReceiveUpTo(client, 100), "reply");
}

TEST_F(TlsPair, ASecondConnectionResumesAndStillKnowsBothCertificates) {
  // Round 0 has to be a full handshake. Round 1 resumes with what round 0 left in client_, and
  // round 2 shows that a resumed connection can be followed by another one.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    SocketPair sockets;
    TlsStream server(server_->NewConnection(), sockets.server.get());
    TlsStream client(client_->NewConnection("gateway:4932"), sockets.client.get());
    ASSERT_EQ(Handshake(server, client).client_error, 0);
    // The ticket arrives after the handshake; the client takes it with its next read.
    ASSERT_EQ(client.SendAll("q", 5s), 0);
    ASSERT_EQ(ReceiveUpTo(server, 10), "q");
    ASSERT_EQ(server.SendAll("a", 5s), 0);
    // Without this read the client would not pick up the ticket, and the next round would have
    // nothing to resume with.
    ASSERT_EQ(ReceiveUpTo(client, 10), "a");
    EXPECT_EQ(client.Resumed(), round > 0);
    EXPECT_EQ(server.Resumed(), round > 0);
    // A resumed TLS 1.3 handshake sends no certificates, so both fingerprints must come from what
    // the session carries.
    EXPECT_EQ(client.PeerFingerprint(), server_identity_->fingerprint());
    EXPECT_EQ(server.PeerFingerprint(), client_identity_->fingerprint());
  }
}

TEST_F(TlsPair, ASessionIsOfferedOnlyToTheServerItCameFromAndATicketOfAnotherServerIsNoFault) {
  // A first session with this server...
  {
    // The inner scope ends this connection before the next ones start; what outlives it is the
    // session kept in client_ under "gateway:4932".
    SocketPair sockets;
    TlsStream server(server_->NewConnection(), sockets.server.get());
    TlsStream client(client_->NewConnection("gateway:4932"), sockets.client.get());
    ASSERT_EQ(Handshake(server, client).client_error, 0);
    ASSERT_EQ(server.SendAll("a", 5s), 0);
    ASSERT_EQ(ReceiveUpTo(client, 10), "a");
  }
  // ...is not offered under another name, and a restarted server (new ticket keys) makes a
  // full handshake of it.
  const std::unique_ptr<tls::ServerContext> restarted = MakeServer(nullptr);
  // Under the first name the client has no session to offer. Under the second it has one, but this
  // server cannot open the ticket; that must lead to a full handshake with 0 on both sides, not to
  // an error.
  for (const char* name : {"other:4932", "gateway:4932"}) {
    SCOPED_TRACE(name);
    SocketPair sockets;
    TlsStream server(restarted->NewConnection(), sockets.server.get());
    TlsStream client(client_->NewConnection(name), sockets.client.get());
    const Outcome outcome = Handshake(server, client);
    ASSERT_EQ(outcome.client_error, 0);
    ASSERT_EQ(outcome.server_error, 0);
    EXPECT_FALSE(client.Resumed());
  }
}

TEST_F(TlsPair, AnApprovedListRefusesOthersAlsoWhenTheyResumeAfterARevocation) {
  // Atomic because the check reads it during the server's handshake, which runs on another thread,
  // while this thread sets it for each round. Declared before the context whose check refers to
  // it.
  std::atomic<bool> approved{true};
  const std::unique_ptr<tls::ServerContext> server_context =
      MakeServer([&](const std::string& fingerprint, const std::string& /*peer*/) {
        return approved.load() && fingerprint == client_identity_->fingerprint();
      });
  struct Round {
    bool approved;
    int expected_server;
    int expected_client_read;
  };
  // The first round leaves the client a session, the second connects again while still approved,
  // and the third does so after the approval is withdrawn. The refusal expected there means a
  // saved session must not stand in for asking the check again.
  for (const Round round : {Round{true, 0, 0}, Round{true, 0, 0},
                            Round{false, kErrorClientNotApproved, kErrorClientNotApproved}}) {
    approved = round.approved;
    SocketPair sockets;
    TlsStream server(server_context->NewConnection(), sockets.server.get());
    TlsStream client(client_->NewConnection("gateway:4932"), sockets.client.get());
    const Outcome outcome = Handshake(server, client);
    EXPECT_EQ(outcome.server_error, round.expected_server);
    // TLS 1.3 lets the client finish first: it learns of the refusal at its first read.
    EXPECT_EQ(outcome.client_error, 0);
    // After a refusal there is no session to send on; the client's read then gets the server's
    // refusal instead of a byte.
    if (outcome.server_error == 0) {
      ASSERT_EQ(server.SendAll("a", 5s), 0);
    }
    char byte = 0;
    std::size_t got = 0;
    EXPECT_EQ(client.ReceiveSome(&byte, 1, Deadline::After(kSafetyLimit), got),
              round.expected_client_read);
  }
}

TEST_F(TlsPair, AClientWithoutCertificateIsRefusedWhenOnlyApprovedClientsAreServed) {
  // This check accepts everyone, so the refusal can only come from the missing certificate and not
  // from the check's answer.
  const std::unique_ptr<tls::ServerContext> server_context =
      MakeServer([](const std::string&, const std::string&) { return true; });
  const std::unique_ptr<tls::ClientContext> anonymous =
      std::move(tls::ClientContext::Create(nullptr)).value();
  SocketPair sockets;
  TlsStream server(server_context->NewConnection(), sockets.server.get());
  TlsStream client(anonymous->NewConnection("gateway:4932"), sockets.client.get());
  EXPECT_EQ(Handshake(server, client).server_error, kErrorClientNotApproved);
  char byte = 0;
  std::size_t got = 0;
  EXPECT_EQ(client.ReceiveSome(&byte, 1, Deadline::After(kSafetyLimit), got),
            kErrorClientNotApproved);
}

// What a broken or hostile client does to the server's handshake.
TEST_F(TlsPair, TheServersHandshakeEndsOnSilenceGarbageAndACut) {
  struct Case {
    const char* name;
    std::string sent;
    bool close_after;
    int expected;
  };
  // The lengths are given explicitly because a string built from a bare literal ends at its first
  // zero byte: the 5-byte header would shrink to 3 bytes.
  const std::vector<Case> cases = {
      {"nothing", "", false, ETIMEDOUT},
      {"a record header, then silence", std::string("\x16\x03\x01\x00\x80", 5), false, ETIMEDOUT},
      {"garbage", std::string("\x16garbage that is no TLS at all\r\n", 32), false,
       kErrorSecureChannel},
      {"cut in the middle", std::string("\x16\x03\x01\x02\x00\x01\x00\x01", 8), true, ECONNRESET},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    SocketPair sockets;
    TlsStream server(server_->NewConnection(), sockets.server.get());
    // The bytes fit in the socket's buffer, so they can be sent before the server starts to read
    // and no second thread is needed. For the empty case send returns 0, which equals the size.
    ASSERT_EQ(::send(sockets.client.get(), test.sent.data(), test.sent.size(), 0),
              static_cast<ssize_t>(test.sent.size()));
    // The server still reads the bytes already sent and then meets the end of the stream in
    // mid-handshake, which sets this case apart from the silent ones.
    if (test.close_after) sockets.client.Reset();
    // Two of the cases run until the deadline, so it is short here: together they cost about 600
    // ms.
    EXPECT_EQ(server.Handshake(Deadline::After(300ms)), test.expected);
  }
}

TEST_F(TlsPair, AServerThatIsNoTlsServerFailsTheClientsHandshake) {
  SocketPair sockets;
  TlsStream client(client_->NewConnection("gateway:4932"), sockets.client.get());
  // The explicit length keeps the leading zero bytes: 4 of them binary, then the 5 letters, 9 in
  // all.
  const std::string plain_reply("\x00\x00\x00\x05hello", 9);
  ASSERT_EQ(::send(sockets.server.get(), plain_reply.data(), plain_reply.size(), 0), 9);
  EXPECT_EQ(client.Handshake(Deadline::After(kSafetyLimit)), kErrorSecureChannel);
}

// The dial exchange inside TLS: one thread reads while several write, on both ends, and a close
// from another thread ends a read that waits.
TEST_F(TlsPair, FramesCrossWhileOneThreadReadsAndOthersWrite) {
  SocketPair sockets;
  // Unlike TlsStream, the connection takes over the descriptor, so the pair is left empty.
  FramedConnection server(std::move(sockets.server), 5s);
  FramedConnection client(std::move(sockets.client), 5s);
  auto server_side = std::async(std::launch::async, [&] {
    return server.Secure(server_->NewConnection(), Deadline::After(kSafetyLimit));
  });
  ASSERT_EQ(client.Secure(client_->NewConnection("gateway:4932"), Deadline::After(kSafetyLimit)),
            0);
  ASSERT_EQ(server_side.get(), 0);
  EXPECT_TRUE(server.secured());

  constexpr int kWriters = 3;
  constexpr int kFramesEach = 200;
  std::vector<std::thread> writers;
  writers.reserve(kWriters);
  for (int writer = 0; writer < kWriters; ++writer) {
    // The writer number is captured by value because the loop changes it while the threads run;
    // the rest is captured by reference and outlives the joins below.
    writers.emplace_back([&, writer] {
      for (int frame = 0; frame < kFramesEach; ++frame) {
        // Writer 2's frame 3 is "2:3xxx". The growing tail gives frames of different lengths, so
        // pieces of two writers mixed together would not match the text the reader expects.
        EXPECT_EQ(server.Write(std::to_string(writer) + ":" + std::to_string(frame) +
                               std::string(static_cast<std::size_t>(frame), 'x')),
                  0);
      }
    });
  }
  // Meanwhile the client writes too, and the server's reader takes it.
  std::thread client_writer([&] {
    for (int frame = 0; frame < kFramesEach; ++frame) {
      EXPECT_EQ(client.Write("up" + std::to_string(frame)), 0);
    }
  });
  std::thread server_reader([&] {
    std::string message;
    for (int frame = 0; frame < kFramesEach; ++frame) {
      ASSERT_EQ(server.Read(4096, Deadline::After(kSafetyLimit), message), 0);
      EXPECT_EQ(message, "up" + std::to_string(frame));
    }
  });
  // Writers may overtake one another, but each one's own frames must arrive in order. This holds
  // the next frame number per writer: after "1:0", "0:0" and "1:1x" it is {1, 2, 0}.
  std::vector<int> next(kWriters, 0);
  std::string message;
  for (int count = 0; count < kWriters * kFramesEach; ++count) {
    ASSERT_EQ(client.Read(4096, Deadline::After(kSafetyLimit), message), 0);
    // One digit is enough while kWriters is below 10. An empty message gives the terminating zero
    // and thus a negative number, which the checks below stop before it is used as an index.
    const int writer = message[0] - '0';
    ASSERT_GE(writer, 0);
    ASSERT_LT(writer, kWriters);
    const int frame = next[static_cast<std::size_t>(writer)]++;
    EXPECT_EQ(message, std::to_string(writer) + ":" + std::to_string(frame) +
                           std::string(static_cast<std::size_t>(frame), 'x'));
  }
  // All frames are through and all threads joined before the next step, so the read below finds
  // nothing to fetch and has to wait.
  for (std::thread& writer : writers) writer.join();
  client_writer.join();
  server_reader.join();

  auto blocked = std::async(std::launch::async, [&] {
    return client.Read(4096, Deadline::After(kSafetyLimit), message);
  });
  // Gives the other thread time to enter Read, so that Close meets a read already waiting.
  std::this_thread::sleep_for(50ms);
  client.Close();
  // Only the end of the read is checked, not the code it returns.
  EXPECT_EQ(blocked.wait_for(kSafetyLimit), std::future_status::ready);
}

}  // namespace
}  // namespace quenlow::pipe
