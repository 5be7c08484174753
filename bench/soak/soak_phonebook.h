// The modem pool the soak runs against: what each entry does when dialed, and what a
// well-formed client sends and expects.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenlow::soak {

struct SoakEntry {
  std::string_view name;  // UTF-8
  std::string_view phonebook_keys;
  std::string_view user;  // what the well-formed clients dial with
  std::string_view password;
  bool connects = true;  // the outcome the phonebook scripts for those credentials
};

// Short steps keep dials (and so the time the single instance is held) brief; one entry takes
// long enough that a peer can vanish in the middle of its dial.
inline constexpr SoakEntry kSoakEntries[] = {
    {.name = "本社 ISP",
     .phonebook_keys = "User=yamada\nPassword=himitsu\nStepMs=2\n",
     .user = "yamada",
     .password = "himitsu",
     .connects = true},
    {.name = "Quick",
     .phonebook_keys = "StepMs=0\n",
     .user = "u",
     .password = "p",
     .connects = true},
    {.name = "Steady",
     .phonebook_keys = "StepMs=20\n",
     .user = "u",
     .password = "p",
     .connects = true},
    {.name = "Locked Account",
     .phonebook_keys = "User=locked\nPassword=right\nStepMs=1\n",
     .user = "locked",
     .password = "wrong",
     .connects = false},
    {.name = "Busy Line",
     .phonebook_keys = "StepMs=5\nFailState=2\nFailError=676\n",
     .user = "u",
     .password = "p",
     .connects = false},
    {.name = "No Port",
     .phonebook_keys = "StartError=633\n",
     .user = "u",
     .password = "p",
     .connects = false},
};
inline constexpr std::string_view kSharedEntry = "本社 ISP";
inline constexpr std::string_view kSlowDialEntry = "Steady";

std::string SoakPhonebookText();

// What the service's clients see, in CP932: the entry names in phonebook order, the whole
// entry-list reply text, every reply a status request may get, and the refusal of a dial on a
// line that is already up.
struct SoakExpectations {
  std::vector<std::string> entry_names;
  std::string entry_list_reply;
  std::vector<std::string> status_replies;
  // The one message of a dial refused because the entry's line is already up (602).
  std::string line_in_use;
};
SoakExpectations BuildExpectations();

}  // namespace quenlow::soak
