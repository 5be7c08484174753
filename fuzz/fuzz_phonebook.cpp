// The simulated modem pool's phonebook reader on arbitrary text. A phonebook that parses gives
// entries the backend can always dial to an end within bounded time; one that does not gives a
// report naming the file and the line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/gconv_pin.h"
#include "platform/ras/phonebook.h"

namespace ras = quenlow::ras;

namespace {

// Handed to the parser beside the text and expected back unchanged in an error's `file`.
constexpr std::string_view kSourceName = "fuzz.pbk";

bool IsOutcome(std::uint32_t state) {
  return state == ras::kStateConnected || state == ras::kStateDisconnected;
}

void CheckEntry(const ras::PhonebookEntry& entry) {
  FUZZ_CHECK(!entry.name.empty(), "entry names are not empty");
  FUZZ_CHECK(entry.name.size() <= ras::kMaxEntryNameChars, "entry names fit RAS");
  // The empty test must come first: back() here and end() - 1 in the next check both need at least
  // one state.
  FUZZ_CHECK(!entry.states.empty() && IsOutcome(entry.states.back()),
             "every dial script ends in an outcome");
  // The range stops before the last state, which was just checked to be an outcome; a connected or
  // disconnected state any earlier fails.
  FUZZ_CHECK(std::none_of(entry.states.begin(), entry.states.end() - 1, IsOutcome),
             "nothing follows the first outcome");
  // An entry without a start error passes; one that is present must not be 0.
  FUZZ_CHECK(!entry.start_error || *entry.start_error != 0, "a start error is an error");
  FUZZ_CHECK(entry.fail_error != 0, "a failing state fails with an error");
  FUZZ_CHECK(entry.step_ms <= ras::kMaxStepMs && entry.drop_after_ms <= ras::kMaxDropAfterMs,
             "pauses and drops stay within their bounds");
  FUZZ_CHECK(entry.states.size() <= ras::kMaxDialStates + 1,
             "at most the written states and the outcome appended");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // libFuzzer calls this once before the first input, so the pinning is done before anything is
  // parsed.
  PinConverterModules();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const quenlow::Result<ras::Phonebook> load = ras::ParsePhonebook(text, kSourceName);
  if (!load.ok()) {
    const quenlow::Error& problem = load.error();
    FUZZ_CHECK(problem.file == kSourceName && problem.line >= 1,
               "the report names the file and the line");
    FUZZ_CHECK(
        problem.line <= static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1,
        "the line is one of the text's");
    FUZZ_CHECK(ras::PhonebookRasError(problem) == ras::kErrorCannotLoadPhonebook,
               "damage is RAS error 622");
    return 0;
  }
  // Built anew for each input. Names are compared exactly, so two that differ only in case count
  // as different here.
  std::set<std::u16string> names;
  for (const ras::PhonebookEntry& entry : *load) {
    CheckEntry(entry);
    FUZZ_CHECK(names.insert(entry.name).second, "entry names are unique");
  }
  return 0;
}
