// Per-user protection of stored passwords: libsodium secretbox under a random key that only this
// user can read, kept in ${XDG_DATA_HOME:-$HOME/.local/share}/quenlow/user.key.
//
// A protected blob is "QLPW", the version byte 0x01, the 24-byte nonce, then the ciphertext
// (16-byte authenticator and the sealed bytes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/secret_buffer.h"

namespace quenlow::client {

inline constexpr std::string_view kProtectedBlobMagic = "QLPW";
inline constexpr std::uint8_t kProtectedBlobVersion = 0x01;

// ${XDG_DATA_HOME:-$HOME/.local/share}/quenlow/user.key (a relative XDG_DATA_HOME is ignored).
std::filesystem::path UserKeyPath();

// Seals `plain` under the user's key, which is held in memory out of core dumps only while it is
// used. The key file is made on first use: 32 random bytes, mode
// 0600, in a directory of mode 0700, written to a temporary file and linked into place so that a
// key made at the same time by another process is never replaced (both then use the one that
// won). An existing key file readable by group or others is tightened to 0600 before use; one
// owned by another user, or of the wrong size, is refused. When the key cannot be had: the facts
// (code, key file, errno), never the secret; the programs word them for their users.
Result<std::vector<std::uint8_t>> ProtectSecret(std::string_view plain);

// The sealed bytes, which never pass through memory a core dump would hold; or
// kStoredPasswordUnreadable when the blob is not one of ours, is damaged or was made under
// another key; kKeyFileMissing when there is no key file (reading never creates one); the key
// file's own facts when it cannot be used (kKeyFileNotOwn, kKeyFileDamaged, ...). The caller
// fills in which settings file held the blob.
Result<SecretString> UnprotectSecret(std::span<const std::uint8_t> blob);

}  // namespace quenlow::client
