// Code-page conversions for secrets: the same results as common/codepage.h, but every buffer the
// text passes through is out of core dumps and wiped, and the result is a SecretString. The
// general conversions grow plain strings and leave copies of what they converted in freed memory.
#pragma once

#include <string_view>

#include "common/secret_buffer.h"

namespace quenlow::client {

// As codepage::Utf8ToCp932: characters CP932 cannot hold, and bytes that are not UTF-8, become '?'.
SecretString SecretUtf8ToCp932(std::string_view utf8);
// As codepage::Cp932ToUtf8: bytes that are not CP932 become U+FFFD.
SecretString SecretCp932ToUtf8(std::string_view cp932);

}  // namespace quenlow::client
