// The simulated modem pool's phonebook reader on arbitrary text. A phonebook that parses gives
// entries the backend can always dial to an end; one that does not gives no entries and one
// line naming the file and the line.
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

constexpr std::string_view kSourceName = "fuzz.pbk";

bool IsOutcome(std::uint32_t state) {
  return state == ras::kStateConnected || state == ras::kStateDisconnected;
}

void CheckEntry(const ras::PhonebookEntry& entry) {
  FUZZ_CHECK(!entry.name.empty(), "entry names are not empty");
  FUZZ_CHECK(entry.name.size() <= ras::kMaxEntryNameChars, "entry names fit RAS");
  FUZZ_CHECK(!entry.states.empty() && IsOutcome(entry.states.back()),
             "every dial script ends in an outcome");
  FUZZ_CHECK(std::none_of(entry.states.begin(), entry.states.end() - 1, IsOutcome),
             "nothing follows the first outcome");
  FUZZ_CHECK(!entry.start_error || *entry.start_error != 0, "a start error is an error");
  FUZZ_CHECK(entry.fail_error != 0, "a failing state fails with an error");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  PinConverterModules();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ras::PhonebookLoad load = ras::ParsePhonebook(text, kSourceName);
  if (!load.ok()) {
    FUZZ_CHECK(load.status == ras::PhonebookStatus::kDamaged, "text is damaged or fine");
    FUZZ_CHECK(load.entries.empty(), "a damaged phonebook lists nothing");
    FUZZ_CHECK(load.detail.starts_with("phonebook " + std::string(kSourceName) + ", line "),
               "the detail names the file and the line");
    FUZZ_CHECK(load.ras_error() == ras::kErrorCannotLoadPhonebook, "damage is RAS error 622");
    return 0;
  }
  FUZZ_CHECK(load.ras_error() == 0, "a phonebook that reads is no error");
  std::set<std::u16string> names;
  for (const ras::PhonebookEntry& entry : load.entries) {
    CheckEntry(entry);
    FUZZ_CHECK(names.insert(entry.name).second, "entry names are unique");
  }
  return 0;
}
