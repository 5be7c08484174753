// Where replies and dial notifications go: the connected client's pipe in the service, a
// recorder in tests.
#pragma once

#include <chrono>
#include <string_view>

namespace quenlow::service {

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Sends `text` and its NUL as one message. False when the client has gone; callers ignore it.
  virtual bool WriteMessage(std::string_view text) = 0;
};

// The pause after a hang-up, injectable so that tests never wait for it.
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void SleepFor(std::chrono::milliseconds duration) = 0;
};

class RealSleeper final : public Sleeper {
 public:
  void SleepFor(std::chrono::milliseconds duration) override;
};

}  // namespace quenlow::service
