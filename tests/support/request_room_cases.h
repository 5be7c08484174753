// Fields at and over the limits of a request, in CP932, with what a request can do with them. One
// table for the client core and for both front ends, so that each is held to the same verdicts.
#pragma once

#include <cstddef>
#include <string>

namespace quenlow::testing {

struct RequestRoomCase {
  const char* name;
  std::string entry_cp932;
  std::string user_cp932;
  std::string password_cp932;
  const char* faulty_field;  // the field with a fault of its own (TAB, NUL, too long), or nullptr
  bool status_fits;          // the entry leaves the status request within its limit
  bool dial_fits;            // the three leave the dial request within its limit
  std::size_t names_bytes;   // the three together, as the refusals count them
};

// "長" and "山" take two bytes each in CP932 (three in UTF-8).
inline std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}
inline const std::string kLong = "\x92\xb7";
inline const std::string kMountain = "\x8e\x52";

// A request leaves its names 243 bytes: 256 less the command, the TABs and the NUL. Every row has
// a user name, which QuenlowC's entry dialog asks for before anything else.
inline const RequestRoomCase kRequestRoomCases[] = {
    {"ShortNames", "Office", "alice", "secret", nullptr, true, true, 17},
    {"EntryAndCredentialsFillTheRoom", Repeated(kLong, 120) + "x", "u", "p", nullptr, true, true,
     243},
    {"EntryOneByteOverItsRoom", Repeated(kLong, 122), "u", "", nullptr, false, false, 245},
    {"DialAtItsLimit", "Office", std::string(200, 'u'), std::string(37, 'p'), nullptr, true, true,
     243},
    {"DialOneByteOver", "Office", std::string(200, 'u'), std::string(38, 'p'), nullptr, true, false,
     244},
    {"DoubleByteUserCountsTwice", "Office", Repeated(kMountain, 100), std::string(37, 'p'), nullptr,
     true, true, 243},
    {"DoubleByteUserOver", "Office", Repeated(kMountain, 101), std::string(37, 'p'), nullptr, true,
     false, 245},
    {"LongestFieldStillOverTheDialRoom", "Office", std::string(255, 'u'), "", nullptr, true, false,
     261},
    {"UserOverTheFieldLimit", "Office", std::string(256, 'u'), "", "user", true, false, 262},
    {"PasswordWithTab", "Office", "alice", "se\tcret", "password", true, true, 18},
};

}  // namespace quenlow::testing
