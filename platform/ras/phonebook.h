// The phonebook file of the simulated RAS backend: an INI file in UTF-8 (a BOM is allowed), one
// [section] per entry in listing order. Each entry scripts what dialing it does:
//
//   [Office ISP]
//   User=alice         ; credentials the remote end accepts; a key left out accepts anything
//   Password=secret
//   StepMs=200         ; pause before each state notification (at most 60000)
//   States=0,1,2,3,4,5,6,12,14,10,18,8192   ; decimal or 0x hex, at most 64 states
//   FailState=5        ; the dial fails on reaching this state ...
//   FailError=678      ; ... with this RAS error code (default 691)
//   StartError=633     ; the dial cannot start and returns this code at once
//   DropAfterMs=0      ; a connected link drops by itself after this many ms (0 never; at most
//                      ; 86400000, a day)
//   Active=0           ; 1: already connected when the backend starts
//
// `;` starts a comment at the start of a line or after white space, so `Password=pa;ss` keeps its
// semicolon. Keys are case-insensitive, unknown keys are ignored, a repeated key overrides the
// earlier one, and white space around names, keys and values is trimmed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "platform/ras/ras_api.h"

namespace quenlow::ras {

inline constexpr std::uint32_t kDefaultStepMs = 200;

// Bounds an administrator would never need to pass. A dial holds the service's single instance
// for its whole script, so a long pause holds every client: a minute a step (a real modem takes
// seconds), at most 64 states (a real dial reports about a dozen), a link that drops after at most
// a day. Beyond them the phonebook is damaged.
inline constexpr std::uint32_t kMaxStepMs = 60'000;
inline constexpr std::uint32_t kMaxDropAfterMs = 24 * 60 * 60 * 1000;
inline constexpr std::size_t kMaxDialStates = 64;
// The phonebook is read for every listing and dial; a real one is a few kilobytes. A larger
// file is refused (kFileTooLarge) rather than read into memory.
inline constexpr std::size_t kMaxPhonebookBytes = std::size_t{1024} * 1024;
inline constexpr std::array<std::uint32_t, 12> kDefaultDialStates = {
    0, 1, 2, 3, 4, 5, 6, 12, 14, 10, 18, kStateConnected};

struct PhonebookEntry {
  std::u16string name;                     // at most kMaxEntryNameChars
  std::optional<std::u16string> user;      // nothing: any user name is accepted
  std::optional<std::u16string> password;  // nothing: any password is accepted
  std::uint32_t step_ms = kDefaultStepMs;
  // The states a dial reports, in order. It always ends with its first outcome state: a list
  // without kStateConnected or kStateDisconnected gets kStateConnected appended (so every dial
  // ends), and states after the first outcome are dropped (they could never be reported).
  std::vector<std::uint32_t> states{kDefaultDialStates.begin(), kDefaultDialStates.end()};
  std::optional<std::uint32_t> fail_state;
  std::uint32_t fail_error = kErrorAuthenticationFailure;
  std::optional<std::uint32_t> start_error;  // never 0
  std::uint32_t drop_after_ms = 0;           // 0: never drops
  bool active = false;
};

// The entries in file order.
using Phonebook = std::vector<PhonebookEntry>;

// $QUENLOW_PHONEBOOK when set and not empty, else $QUENLOW_ROOT/etc/quenlow/phonebook.pbk.
std::filesystem::path DefaultPhonebookPath();

// Reads and parses the file at `path`, never waiting on it. A missing file is an empty
// phonebook. A file that exists but cannot be read is kFileOpen or kFileRead (with `file` and
// `system_error`), one that is no regular file (a FIFO, a device, a folder) kFileNotRegular, one
// over kMaxPhonebookBytes kFileTooLarge; a damaged one is one of the kPhonebook... codes (with
// `file`, `line` and, where one is involved, `subject`).
Result<Phonebook> LoadPhonebook(const std::filesystem::path& path);

// Parses phonebook text; `source_name` becomes the `file` of a damage report.
Result<Phonebook> ParsePhonebook(std::string_view text, std::string_view source_name);

// The RAS error code for a phonebook that did not load: kErrorCannotLoadPhonebook (622) for
// damage, kErrorCannotOpenPhonebook (621) for a file that cannot be read, is no regular file or is
// too large.
std::uint32_t PhonebookRasError(const Error& problem);

// The largest value `key` takes (StepMs, DropAfterMs; any letter case), or nothing for a key
// without a bound of its own.
std::optional<std::uint32_t> PhonebookValueLimit(std::string_view key);

}  // namespace quenlow::ras
