// The password of --password-stdin: one line of standard input, of bounded length, read without
// leaving a copy where a core dump would hold it; at a terminal asked for with a prompt and read
// without echo.
#pragma once

#include <cstddef>

#include "common/secret_buffer.h"

namespace quenlow::ctl {

// The longest line taken, line break excluded (the CR of a CR LF included). Far beyond any
// password (the protocol carries 255 bytes), far below what could hurt.
inline constexpr std::size_t kMaxPasswordLineBytes = 1024;

// Reads the first line of `fd`, without its LF or CR LF; the end of input ends it too. Bytes are
// read one at a time, so nothing after the line is taken and no buffer of the C library holds
// them. At a terminal, the prompt goes to the terminal and echo is off while the person types;
// the terminal's settings come back however the read ends, also on SIGINT, SIGTERM, SIGHUP and
// SIGQUIT, which then end the program as they would have. Throws CtlFailure: kUsageError when
// the input is empty or its first line longer than kMaxPasswordLineBytes, kFailure when it
// cannot be read.
SecretString ReadPasswordLine(int fd);

}  // namespace quenlow::ctl
