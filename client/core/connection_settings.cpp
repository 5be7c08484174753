#include "client/core/pipe_client.h"
#include "client/core/request_shape.h"
#include "common/bounded_format.h"
#include "common/codepage.h"

namespace quenlow::client {

// Every field holds what a 256-byte field of the protocol can: 255 bytes, whole characters.
void ConnectionSettings::set_server_name(std::string_view cp932) {
  server_name_ = TruncateCp932(cp932, kMaxRequestFieldBytes);
}

void ConnectionSettings::set_entry_name(std::string_view cp932) {
  entry_name_ = TruncateCp932(cp932, kMaxRequestFieldBytes);
}

void ConnectionSettings::set_user_name(std::string_view cp932) {
  user_name_ = TruncateCp932(cp932, kMaxRequestFieldBytes);
}

void ConnectionSettings::set_password(std::string_view cp932) {
  // Cut in place rather than through a plain string, which would keep a copy.
  password_.Assign(cp932.substr(0, codepage::Cp932PrefixLength(cp932, kMaxRequestFieldBytes)));
}

}  // namespace quenlow::client
