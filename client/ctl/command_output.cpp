#include "client/ctl/command_output.h"

#include <nlohmann/json.hpp>

#include "common/codepage.h"
#include "common/error_text.h"

namespace quenlow::ctl {

// Only the line break that ends each line is ours; any other control character in a text (ESC
// and the rest of C0 and C1, DEL) came from the server or the settings and is shown replaced.
void CommandOutput::Line(std::string_view utf8) { out_ << ShownName(utf8) << '\n' << std::flush; }

void CommandOutput::Json(const JsonObject& object) {
  out_ << JsonText(object) << '\n' << std::flush;
}

void CommandOutput::Error(std::string_view message_utf8) {
  err_ << kProgramName << ": " << ShownName(message_utf8) << '\n' << std::flush;
}

std::string JsonText(const JsonObject& value) {
  std::string text =
      value.dump(-1, ' ', /*ensure_ascii=*/false, JsonObject::error_handler_t::replace);
  // DEL is written escaped, as quenlowctl always has, so that terminals never see it raw. In
  // UTF-8 the byte 0x7F is DEL and nothing else, and outside strings the text holds none.
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '\x7f') {
      escaped += "\\u007f";
    } else {
      escaped.push_back(c);
    }
  }
  return escaped;
}

JsonObject ResultObject(Subcommand subcommand, std::string_view server_cp932) {
  JsonObject object = JsonObject::object();
  object["command"] = std::string(SubcommandName(subcommand));
  if (!server_cp932.empty()) object["server"] = codepage::Cp932ToUtf8(server_cp932);
  return object;
}

}  // namespace quenlow::ctl
