// The requests this client sends: what each field may hold, whether a request fits what the
// service reads, and the bytes that go over the wire. quenlowctl and QuenlowC check what the user
// chose here, and the pipe client encodes here, so that the three agree by construction.
//
// Every text is CP932. A request is its fields joined by TABs and ended by a NUL, at most
// protocol::kMaxRequestBytes with the NUL; the service never serves a longer one, and a client
// must not cut it (a cut entry name could name another entry).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/protocol_texts.h"

namespace quenlow::client {

// One field of a request: its bytes before the request's own limit is counted.
inline constexpr std::size_t kMaxRequestFieldBytes = protocol::kMaxFieldChars;

enum class FieldFault {
  kNone,
  kHoldsTab,  // a TAB would split it into two fields
  kHoldsNul,  // a NUL would end the request there
  kTooLong,   // more than kMaxRequestFieldBytes
};
// The first fault of `cp932` as one field, in the order above.
FieldFault CheckRequestField(std::string_view cp932);

// How the names a user chose fill a request: the bytes they take together and the room the
// request leaves them (the limit less the command, the TABs and the NUL).
struct RequestRoom {
  std::size_t names_bytes = 0;
  std::size_t names_room = 0;

  bool fits() const { return names_bytes <= names_room; }
  std::size_t request_bytes() const {
    return protocol::kMaxRequestBytes - names_room + names_bytes;
  }
};

// "StatusEntry\t<entry>". An entry name that fits here fits the dial request's room too (the
// same 243 bytes), so a list can mark names that no request can carry with this alone.
RequestRoom StatusRequestRoom(std::string_view entry_cp932);
// "DialEntry\t<entry>\t<user>\t<password>". The password's bytes are counted, never copied.
RequestRoom DialRequestRoom(std::string_view entry_cp932, std::string_view user_cp932,
                            std::string_view password_cp932);

// The messages as sent, NUL included. They are built whole, never cut: a caller that sends one
// that does not fit has the service drop it.
std::string ProbeRequestMessage();  // "Quenlow", NUL, zeros up to protocol::kProbeMessageSize
std::string QueryEntriesRequestMessage();
std::string HangupRequestMessage();
std::string StatusRequestMessage(std::string_view entry_cp932);
// The password goes last and into a buffer of its final size, so that no reallocation leaves a
// copy behind; the caller wipes the result.
std::string DialRequestMessage(std::string_view entry_cp932, std::string_view user_cp932,
                               std::string_view password_cp932);

}  // namespace quenlow::client
