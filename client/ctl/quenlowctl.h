// The whole of quenlowctl behind main(): reads the command line, settles the target, runs the
// subcommand and gives the exit status.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace quenlow::ctl {

// `arguments` are argv without the program name; `password_fd` is where --password-stdin reads
// from (standard input).
int RunQuenlowctl(std::span<const std::string> arguments, int password_fd, std::ostream& out,
                  std::ostream& err);

}  // namespace quenlow::ctl
