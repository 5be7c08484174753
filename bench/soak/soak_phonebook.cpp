#include "bench/soak/soak_phonebook.h"

#include <iterator>

#include "common/codepage.h"
#include "common/protocol_texts.h"
#include "platform/ras/ras_api.h"
#include "platform/ras/ras_error_texts.h"

namespace quenlow::soak {

std::string SoakPhonebookText() {
  std::string text = "; the soak's modem pool\n";
  for (const SoakEntry& entry : kSoakEntries) {
    text += '[';
    text += entry.name;
    text += "]\n";
    text += entry.phonebook_keys;
    text += '\n';
  }
  return text;
}

SoakExpectations BuildExpectations() {
  SoakExpectations expected;
  expected.entry_list_reply = codepage::Utf8ToCp932(kSharedEntry) + "\r\n" +
                              std::to_string(std::size(kSoakEntries)) + "\r\n";
  for (const SoakEntry& entry : kSoakEntries) {
    expected.entry_names.push_back(codepage::Utf8ToCp932(entry.name));
    expected.entry_list_reply += expected.entry_names.back() + "\r\n";
  }
  for (const protocol::ProtocolText& text :
       {protocol::kStatusConnected, protocol::kStatusFailing, protocol::kStatusDialing,
        protocol::kStatusDisconnected, protocol::kStatusConnectedNotShared,
        protocol::kStatusOtherEntryConnected}) {
    expected.status_replies.emplace_back(text.cp932);
  }
  // Connections the service forgot on a new dial stay up (as they would on a real gateway), and
  // their entries cannot be dialed again until they are hung up: one line per entry.
  if (const auto in_use = ras::RasErrorText(ras::kErrorPortAlreadyOpen)) {
    expected.line_in_use = codepage::Utf16ToCp932(*in_use);
  }
  return expected;
}

}  // namespace quenlow::soak
