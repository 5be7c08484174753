#include "client/ctl/command_output.h"

#include "common/codepage.h"

namespace quenlow::ctl {

void CommandOutput::Line(std::string_view utf8) { out_ << utf8 << '\n' << std::flush; }

void CommandOutput::Json(const JsonObject& object) { out_ << object.Text() << '\n' << std::flush; }

void CommandOutput::Error(std::string_view message_utf8) {
  err_ << kProgramName << ": " << message_utf8 << '\n' << std::flush;
}

JsonObject ResultObject(Subcommand subcommand, std::string_view server_cp932) {
  JsonObject object;
  object.AddString("command", SubcommandName(subcommand));
  if (!server_cp932.empty()) object.AddString("server", codepage::Cp932ToUtf8(server_cp932));
  return object;
}

}  // namespace quenlow::ctl
