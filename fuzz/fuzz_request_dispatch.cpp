// Requests as a client may send them, through ParseRequest and DispatchRequest, against the
// simulated modem pool over a small phonebook. An input holds up to eight requests, one per line,
// served in turn on one listener state as the service serves one client after another; each input
// starts with a fresh backend, so inputs do not depend on each other.
//
// Every request gets a reply within the 1023-byte limit; every message of a dial stream fits the
// client's 256-byte read; a dial ends connected (remembering its connection) or failed
// (remembering none); hang-up and abort forget the connection and only a hang-up of a remembered
// connection pauses.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "common/protocol_texts.h"
#include "common/request.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/gconv_pin.h"
#include "platform/ras/simulated_ras.h"
#include "service/core/listener_state.h"
#include "service/core/message_sink.h"
#include "service/core/request_handlers.h"

namespace protocol = quenlow::protocol;
namespace ras = quenlow::ras;
namespace service = quenlow::service;

namespace {

constexpr std::size_t kMaxRequestsPerInput = 8;
constexpr std::size_t kMaxReplyBytes = 1023;  // the formatter's limit without the NUL

// Dials finish at once (StepMs=0). Between them the entries reach every handler path: success,
// credentials, a failing state, a start error, a link that drops, one already up, and names long
// enough to fill the entry list past its limit. "Quick" is the shared connection.
std::string PhonebookText() {
  std::string long_name;
  for (int i = 0; i < 200; ++i) long_name += "長";
  return "[Quick]\nStepMs=0\n"
         "[Secured]\nUser=alice\nPassword=secret\nStepMs=0\n"
         "[Busy]\nStepMs=0\nFailState=2\nFailError=676\n"
         "[NoPort]\nStartError=633\n"
         "[Unknown Error]\nStartError=9999\n"
         "[Dropping]\nStepMs=0\nDropAfterMs=1\n"
         "[Leased]\nActive=1\n"
         "[本社 ISP]\nStepMs=0\nStates=0,1,2,0x1000,8193\n"
         "[" +
         long_name +
         "]\nStepMs=0\n"
         "[" +
         long_name + "2]\nStepMs=0\n";
}

// The machine hive naming "Quick" as the shared connection.
std::string MachineHiveText() {
  std::string bytes = "hex:";
  const std::u16string name = u"Quick";
  const std::uint32_t name_bytes = static_cast<std::uint32_t>((name.size() + 1) * 2);
  std::string raw;
  const auto put32 = [&raw](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) raw.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  put32(12 + name_bytes);
  put32(0);
  put32(4 + name_bytes);
  for (const char16_t c : name) {
    raw.push_back(static_cast<char>(c & 0xFF));
    raw.push_back(static_cast<char>(c >> 8));
  }
  raw.append(2, '\0');
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (i > 0) bytes.push_back(',');
    bytes.push_back(kDigits[(static_cast<unsigned char>(raw[i]) >> 4) & 0xF]);
    bytes.push_back(kDigits[static_cast<unsigned char>(raw[i]) & 0xF]);
  }
  return "Windows Registry Editor Version 5.00\n\n"
         "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters]\n"
         "\"SharedConnection\"=" +
         bytes + "\n";
}

// The phonebook and machine hive live in a temporary folder for the whole run.
class Surroundings {
 public:
  Surroundings() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quenlow-fuzz-XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "a temporary folder");
    root_ = pattern;
    phonebook_ = root_ / "phonebook.pbk";
    std::ofstream(phonebook_, std::ios::binary) << PhonebookText();
    std::filesystem::create_directories(root_ / "var/lib/quenlow");
    std::ofstream(root_ / "var/lib/quenlow/machine.reg", std::ios::binary) << MachineHiveText();
    ::setenv("QUENLOW_ROOT", root_.c_str(), 1);
  }
  ~Surroundings() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  Surroundings(const Surroundings&) = delete;
  Surroundings& operator=(const Surroundings&) = delete;

  const std::filesystem::path& phonebook() const { return phonebook_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path phonebook_;
};

const Surroundings* g_surroundings = nullptr;

// Keeps nothing of the dial stream but what the checks need. Written on the backend's dial
// thread, read by the listener after the dial has ended; the mutex keeps that plain.
class CheckingSink final : public service::MessageSink {
 public:
  bool WriteMessage(std::string_view text) override {
    FUZZ_CHECK(text.size() < protocol::kDialStreamReadBytes,
               "a dial message fits the client's read with its NUL");
    const std::lock_guard lock(mutex_);
    ++messages_;
    return true;
  }
  std::size_t TakeCount() {
    const std::lock_guard lock(mutex_);
    const std::size_t count = messages_;
    messages_ = 0;
    return count;
  }

 private:
  std::mutex mutex_;
  std::size_t messages_ = 0;
};

class RecordingSleeper final : public service::Sleeper {
 public:
  void SleepFor(std::chrono::milliseconds duration) override { slept_ += duration; }
  std::chrono::milliseconds Take() {
    const auto slept = slept_;
    slept_ = {};
    return slept;
  }

 private:
  std::chrono::milliseconds slept_{0};
};

void CheckReply(service::ListenerState& state, std::string_view request, CheckingSink& sink,
                RecordingSleeper& sleeper, ras::ConnectionHandle remembered_before) {
  const std::string& reply = state.ReplyBuffer;
  FUZZ_CHECK(!reply.empty() && reply.size() <= kMaxReplyBytes, "every request gets a reply");
  const std::size_t streamed = sink.TakeCount();
  const std::chrono::milliseconds slept = sleeper.Take();
  const std::string command = quenlow::ParseRequest(request).command();

  if (command == protocol::kCommandDialEntry) {
    FUZZ_CHECK(streamed > 0, "a dial streams at least one message before its final reply");
    const bool connected = reply == protocol::kReplyConnected.cp932;
    FUZZ_CHECK(connected || reply == protocol::kReplyFailed.cp932, "a dial ends in an outcome");
    FUZZ_CHECK(connected == (state.CurrentConnection != ras::kNoConnection),
               "only a connected dial is remembered");
  } else {
    FUZZ_CHECK(streamed == 0, "only a dial streams");
  }
  if (command == protocol::kCommandHungupEntry || command == protocol::kCommandAbortEntry) {
    FUZZ_CHECK(state.CurrentConnection == ras::kNoConnection, "a hang-up forgets the connection");
  }
  const bool paused_hang_up =
      command == protocol::kCommandHungupEntry && remembered_before != ras::kNoConnection;
  FUZZ_CHECK(slept == (paused_hang_up ? service::kHangUpSettleTime : std::chrono::milliseconds(0)),
             "only a hang-up of a remembered connection pauses");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  PinConverterModules();
  static const Surroundings surroundings;
  g_surroundings = &surroundings;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ras::SimulatedRas backend(g_surroundings->phonebook(), nullptr);
  RecordingSleeper sleeper;
  CheckingSink sink;
  service::ListenerState state(backend, sleeper);
  state.sink = &sink;

  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (std::size_t served = 0; served < kMaxRequestsPerInput && !input.empty(); ++served) {
    const std::size_t end = input.find('\n');
    const std::string_view request = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    const ras::ConnectionHandle remembered_before = state.CurrentConnection;
    service::DispatchRequest(state, request);
    CheckReply(state, request, sink, sleeper, remembered_before);
  }
  return 0;
}
