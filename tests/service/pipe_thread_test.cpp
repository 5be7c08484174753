// The listener over loopback when an exchange runs out of memory or descriptors: that exchange
// ends without a reply, a record says so, and the next client is served.
#include "service/host/pipe_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>

#include "common/protocol_texts.h"
#include "platform/pipe/message_pipe.h"
#include "platform/ras/simulated_ras.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/service_process.h"

namespace quenlow::service {
namespace {

using namespace std::chrono_literals;

// The real modem pool, except that the next listing or dial fails the way a conversion or an
// allocation fails when nothing is left. Running a process out of memory on cue is not possible
// here; this is where such a failure surfaces.
class ExhaustedOnceRas final : public ras::SimulatedRas {
 public:
  using SimulatedRas::SimulatedRas;
  void FailNext(std::exception_ptr failure) { failure_ = std::move(failure); }

  std::uint32_t EnumEntries(std::size_t capacity, std::vector<std::u16string>& names) override {
    ThrowIfAsked();
    return SimulatedRas::EnumEntries(capacity, names);
  }
  std::uint32_t Dial(const ras::DialParams& params, ras::DialNotifier notifier,
                     ras::ConnectionHandle& handle) override {
    ThrowIfAsked();
    return SimulatedRas::Dial(params, std::move(notifier), handle);
  }

 private:
  // The listener's thread only.
  void ThrowIfAsked() {
    if (failure_ == nullptr) return;
    std::exception_ptr failure = std::exchange(failure_, nullptr);
    std::rethrow_exception(failure);
  }
  std::exception_ptr failure_;
};

struct AbandonCase {
  const char* name;
  std::string request;
  std::exception_ptr failure;
  const char* recorded;  // the record's insertion: what the failing call said
};

TEST(Listener, AnExchangeThatRunsOutOfResourcesEndsAloneAndTheNextIsServed) {
  const quenlow::testing::TempDir root;
  quenlow::testing::ScopedEnvironment environment("QUENLOW_ROOT", root.path().string());
  environment.Set("QUENLOW_EVENT_LOG", (root.path() / "events.log").string());
  quenlow::testing::WriteTextFile(root.path() / "phonebook.pbk", "[A]\nStepMs=0\n");
  ExhaustedOnceRas ras(root.path() / "phonebook.pbk");
  RealSleeper sleeper;
  eventlog::EventLog event_log;
  TPipeThread listener(ras, sleeper, event_log, pipe::ListenOptions{.port = 0});
  ASSERT_TRUE(listener.Listening());
  listener.Start();
  environment.Set("QUENLOW_PORT", std::to_string(listener.bound_port()));

  const AbandonCase cases[] = {
      {.name = "listing, no memory",
       .request = "QueryEntry",
       .failure = std::make_exception_ptr(std::bad_alloc()),
       .recorded = "std::bad_alloc"},
      {.name = "dialing, no converter",
       .request = "DialEntry\tA\tu\tp",
       .failure = std::make_exception_ptr(std::runtime_error("iconv cannot convert CP932")),
       .recorded = "iconv cannot convert CP932"},
  };
  for (const auto& c : cases) {
    ras.FailNext(c.failure);
    std::string reply;
    EXPECT_EQ(pipe::CallNamedPipe("\\\\.\\pipe\\Quenlow", c.request + '\0', 1024,
                                  pipe::WaitRule::Forever(), reply),
              ECONNRESET)
        << c.name << ": dropped without a reply";
    ASSERT_EQ(pipe::CallNamedPipe("\\\\.\\pipe\\Quenlow", std::string("QueryEntry") + '\0', 1024,
                                  pipe::WaitRule::Forever(), reply),
              0)
        << c.name << ": the next client is served";
    EXPECT_EQ(reply, std::string("\r\n1\r\nA\r\n") + '\0') << c.name;
    const std::string records = quenlow::testing::ReadTextFile(root.path() / "events.log");
    EXPECT_NE(records.find(std::string("type=warning category=9 id=0x80020009 text=") + c.recorded +
                           "\n"),
              std::string::npos)
        << c.name << ": " << records;
  }
  listener.Terminate();
  EXPECT_TRUE(listener.WaitFor(10s));
}

}  // namespace
}  // namespace quenlow::service
