// Which dial backend the service runs on: the rule QuenlowS starts with, --check-config reports,
// and quenlow-admin shows as the configured backend.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/error.h"

namespace quenlow::service {

struct RasBackendChoice {
  // Why this backend: the words each program uses for it depend on it.
  enum class Reason {
    kPhonebookNamed,    // $QUENLOW_PHONEBOOK named a phonebook: the simulated modem pool on it
    kConfigured,        // quenlow.conf's `backend =` named it
    kPhonebookFound,    // `backend = auto` (or none) and the default phonebook exists
    kPhonebookMissing,  // `backend = auto` (or none) and it does not
  };
  std::string_view name{};  // a provider's kName (ras_backends.h)
  Reason reason = Reason::kConfigured;
  // The phonebook the rule looked at: the one the simulated modem pool reads, or the default one
  // whose absence chose another backend.
  std::filesystem::path phonebook{};
  bool uses_phonebook = false;  // the chosen backend reads `phonebook`
  // The backend quenlow.conf named when $QUENLOW_PHONEBOOK chose another one over it.
  std::optional<std::string_view> overridden{};
};

// `configured` is quenlow.conf's `backend =` (nothing: auto).
// - $QUENLOW_PHONEBOOK, when set and not empty, chooses the simulated modem pool on that file,
//   whatever quenlow.conf says: it is the narrower, per-start setting (a test, a demonstration),
//   and the choice says what it overrode.
// - `backend = simulated` uses the default phonebook, $QUENLOW_ROOT/etc/quenlow/phonebook.pbk.
// - Another name chooses that backend.
// - Auto: the simulated modem pool when the default phonebook exists, NetworkManager when not.
// A phonebook that was asked for (by the variable or by `backend = simulated`) must be a readable
// regular file, else an error (kFileOpen with errno, or kFileNotRegular; `subject` says who asked
// for it, kPhonebookVariable or kBackendSetting) on which the service refuses to start, so that a
// mistyped path never starts an empty modem pool or drives the real links instead.
Result<RasBackendChoice> ChooseRasBackend(std::optional<std::string_view> configured);

// Who asked for a phonebook that cannot be used (the error's `subject`).
inline constexpr std::string_view kPhonebookVariable = "QUENLOW_PHONEBOOK";
inline constexpr std::string_view kBackendSetting = "backend";

}  // namespace quenlow::service
