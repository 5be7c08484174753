// The whole of quenlowctl behind main(): reads the command line, settles the target, runs the
// subcommand and gives the exit status.
#pragma once

#include <istream>
#include <ostream>
#include <span>
#include <string>

namespace quenlow::ctl {

// `arguments` are argv without the program name; `in` is where --password-stdin reads from.
int RunQuenlowctl(std::span<const std::string> arguments, std::istream& in, std::ostream& out,
                  std::ostream& err);

}  // namespace quenlow::ctl
