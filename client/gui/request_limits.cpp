#include "client/gui/request_limits.h"

#include "common/bounded_format.h"
#include "common/protocol_texts.h"

namespace quenlow::gui {

std::size_t StatusRequestBytes(std::string_view entry_cp932) {
  return Format(protocol::kStatusEntryRequestFormat, {entry_cp932}).size() + 1;
}

std::size_t DialRequestBytes(std::string_view entry_cp932, std::string_view user_cp932,
                             std::string_view password_cp932) {
  // The password's %s adds its bytes as they are; the formatter's own limit (1023 bytes) lies far
  // above the request limit, so a cut there still counts as too long.
  return Format(protocol::kDialEntryRequestFormat, {entry_cp932, user_cp932, std::string_view()})
             .size() +
         password_cp932.size() + 1;
}

bool FitsRequestLimit(std::size_t request_bytes) {
  return request_bytes <= protocol::kMaxRequestBytes;
}

std::size_t StatusNameBudget() { return protocol::kMaxRequestBytes - StatusRequestBytes({}); }

std::size_t DialNamesBudget() { return protocol::kMaxRequestBytes - DialRequestBytes({}, {}, {}); }

}  // namespace quenlow::gui
