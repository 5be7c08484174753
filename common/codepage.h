// Conversions between the protocol's code page 932 bytes, UTF-16 (the RAS side) and UTF-8
// (files, terminals, Qt), done with iconv. Converters are opened once and kept, so a conversion
// needs no descriptor once each kind has been used. A converter that cannot be opened at all
// (no descriptor or memory left for its first use) throws std::runtime_error.
#pragma once

#include <string>
#include <string_view>

#include "common/secret_buffer.h"

namespace quenlow::codepage {

// Bytes that are not valid CP932 become U+FFFD, so a damaged name can never match a real one.
std::u16string Cp932ToUtf16(std::string_view cp932);
// Characters that CP932 cannot hold become '?', as the Windows conversion does.
std::string Utf16ToCp932(std::u16string_view utf16);

std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// The same conversions for a secret (a password on its way from the request to the backend):
// the result is held out of core dumps, and no buffer on the way keeps a copy. The caller wipes
// the input once it is no longer needed.
SecretU16String Cp932ToUtf16Secret(std::string_view cp932);
SecretString Utf16ToUtf8Secret(std::u16string_view utf16);

// Length of the longest prefix of `cp932` of at most `max_bytes` bytes that does not end in the
// middle of a double-byte character.
std::size_t Cp932PrefixLength(std::string_view cp932, std::size_t max_bytes);

// True for a byte that starts a double-byte CP932 character.
constexpr bool IsCp932LeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace quenlow::codepage
