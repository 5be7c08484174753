// Where a command's results go: lines or JSON objects on standard output, messages prefixed with
// the program name on standard error. Every write is flushed at once, so a script reading a pipe
// sees each dial progress line when it happens.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <ostream>
#include <string>
#include <string_view>

#include "client/ctl/command_line.h"

namespace quenlow::ctl {

inline constexpr std::string_view kProgramName = "quenlowctl";

// A --json result: members are written in the order they were set.
using JsonObject = nlohmann::ordered_json;

class CommandOutput {
 public:
  CommandOutput(std::ostream& out, std::ostream& err, bool json)
      : out_(out), err_(err), json_(json) {}

  bool json() const { return json_; }
  // A line of text on standard output (plain mode). Control characters in it (ESC and the rest
  // of C0 and C1, DEL, a line break too) and bytes that are not UTF-8 are written as U+FFFD, so
  // that no text from a server or a settings file can move the cursor, retitle or clear the
  // terminal, or fake a line of its own.
  void Line(std::string_view utf8);
  // One JSON object on its own line on standard output (--json), written by JsonText.
  void Json(const JsonObject& object);
  // "quenlowctl: <message>" on standard error, in both modes, made safe as Line does.
  void Error(std::string_view message_utf8);

 private:
  std::ostream& out_;
  std::ostream& err_;
  bool json_;
};

// `value` on one line without a line break: no spaces, texts as UTF-8 with only what JSON
// requires escaped (and DEL as \u007f). Bytes that are not UTF-8 become U+FFFD, never written as
// they are.
std::string JsonText(const JsonObject& value);

// The members every result object starts with: "command", then "server" when known.
JsonObject ResultObject(Subcommand subcommand, std::string_view server_cp932 = {});

}  // namespace quenlow::ctl
