#include "client/core/request_shape.h"

#include "common/bounded_format.h"

namespace quenlow::client {
namespace {

// A request message: its text and the NUL.
std::string WithNul(std::string text) {
  text.push_back('\0');
  return text;
}

// The room a request leaves its names: the limit less the request built with every name empty.
std::size_t NamesRoom(std::string_view format) {
  return protocol::kMaxRequestBytes - (Format(format, {"", "", ""}).size() + 1);
}

// The formatter passes %s bytes through as they are, and every request a ConnectionSettings can
// hold (at most 778 bytes) stays far below its 1023-byte cut.
static_assert(protocol::kDialEntryRequestFormat.ends_with("\t%s"),
              "the password is the request's last field");

}  // namespace

FieldFault CheckRequestField(std::string_view cp932) {
  if (cp932.find('\t') != std::string_view::npos) return FieldFault::kHoldsTab;
  if (cp932.find('\0') != std::string_view::npos) return FieldFault::kHoldsNul;
  if (cp932.size() > kMaxRequestFieldBytes) return FieldFault::kTooLong;
  return FieldFault::kNone;
}

RequestRoom StatusRequestRoom(std::string_view entry_cp932) {
  return {.names_bytes = entry_cp932.size(),
          .names_room = NamesRoom(protocol::kStatusEntryRequestFormat)};
}

RequestRoom DialRequestRoom(std::string_view entry_cp932, std::string_view user_cp932,
                            std::string_view password_cp932) {
  return {.names_bytes = entry_cp932.size() + user_cp932.size() + password_cp932.size(),
          .names_room = NamesRoom(protocol::kDialEntryRequestFormat)};
}

std::string ProbeRequestMessage() {
  std::string message(protocol::kProbeMessageSize, '\0');
  message.replace(0, protocol::kProbeText.size(), protocol::kProbeText);
  return message;
}

std::string QueryEntriesRequestMessage() {
  return WithNul(std::string(protocol::kCommandQueryEntry));
}

std::string HangupRequestMessage() { return WithNul(std::string(protocol::kCommandHungupEntry)); }

std::string StatusRequestMessage(std::string_view entry_cp932) {
  return WithNul(Format(protocol::kStatusEntryRequestFormat, {entry_cp932}));
}

std::string DialRequestMessage(std::string_view entry_cp932, std::string_view user_cp932,
                               std::string_view password_cp932) {
  const std::string fields =
      Format(protocol::kDialEntryRequestFormat, {entry_cp932, user_cp932, ""});
  std::string message;
  message.reserve(fields.size() + password_cp932.size() + 1);
  message.append(fields);
  message.append(password_cp932);
  message.push_back('\0');
  return message;
}

}  // namespace quenlow::client
