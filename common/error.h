// What went wrong, as facts. The project's own layers (registry, settings, password protection,
// phonebook, pipe, service framework) return an Error and never a sentence; each program turns
// errors into the Japanese sentences its users read, in one place of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quenlow {

// One value per distinct fact a person may need told apart. Grouped by the layer that reports
// it; a layer adds its own values to its group.
enum class ErrorCode : std::uint16_t {
  kNone = 0,

  // Files of any layer: `file` names it, `system_error` holds errno where a call failed.
  kFileOpen,         // the file could not be opened
  kFileCreate,       // a new (or temporary) file could not be made
  kFileRead,         // reading (or examining) failed
  kFileWrite,        // writing, flushing to disk or closing failed
  kFileReplace,      // the finished file could not be moved into place
  kFileLock,         // the advisory lock could not be taken
  kFileLockTimeout,  // another program held the lock past our limit
  kFolderCreate,     // a folder on the way could not be made
  kFileNotRegular,   // a FIFO, device or folder where a regular file belongs
  kFileTooLarge,     // over the size limit of its kind
  kFileDamaged,      // the text does not parse: `line` says where (a layer may say why below)
  kHomeUnknown,      // no HOME / XDG folder to place a per-user file in

  // Registry: keys and values. `subject` holds the full key path or the value name.
  kKeyNotFound,
  kValueNotFound,
  kValueNotString,  // the value exists with another type than the read asked for
  kValueNotInteger,
  kValueNotBinary,
  kInvalidKeyPath,  // an empty name between backslashes, or nested deeper than allowed
  kInvalidName,     // a key or value name the file cannot hold (line break, NUL, not UTF-8)
  kInvalidString,   // string data the file cannot hold
  kRootKeyNotDeletable,

  // Registry: a hive file that does not parse. `line` is where; `subject` may quote the piece
  // at fault when it is short and harmless.
  kHiveHeaderMissing,
  kHiveUnreadableLine,
  kHiveCarriageReturn,
  kHiveNulCharacter,
  kHiveInvalidUtf8,
  kHiveKeyNotClosed,
  kHiveKeyDeletion,
  kHiveForeignRoot,
  kHiveKeyTooDeep,
  kHiveEmptyKeyName,
  kHiveValueOutsideKey,
  kHiveMissingEquals,
  kHiveBadEscape,
  kHiveStringNotClosed,
  kHiveTextAfterString,
  kHiveBadDword,
  kHiveBadHexType,
  kHiveValueDeletion,
  kHiveUnknownValueType,
  kHiveHexContinuationAtEnd,
  kHiveBadHexByte,

  // Per-user password protection. `file` names the key file.
  kKeyFileNotOwn,      // not a regular file, or it (or its folder) belongs to another user
  kKeyFileDamaged,     // not the size of a key
  kCryptoUnavailable,  // the crypto library cannot start
  kKeyFileMissing,     // a stored password needs the key file, and there is none
  // A stored password that cannot be opened: not ours, damaged, or sealed under another key.
  // `file` is the settings file, `subject` the value.
  kStoredPasswordUnreadable,

  // Message pipe.
  kInvalidPort,  // `subject`: the value of QUENLOW_PORT that is no port number

  // ---- Service side: the phonebook (platform/ras) and the service framework ----
  // Phonebook damage: `file` and `line` say where; `subject` names the key or the entry name
  // involved, never a value (a line may hold a password).
  kPhonebookNotUtf8,            // the line is not UTF-8
  kPhonebookLineNotUnderstood,  // neither [entry name], key=value, a comment nor blank
  kPhonebookKeyBeforeEntry,     // `subject`: the key, which comes before the first [entry name]
  kPhonebookSectionNotClosed,   // a line starting with [ that does not end with ]
  kPhonebookEntryNameEmpty,     // [] or blanks only
  kPhonebookEntryNameTooLong,   // over ras::kMaxEntryNameChars UTF-16 characters
  kPhonebookEntryNameRepeated,  // `subject`: the entry name an earlier section already has
  kPhonebookNotANumber,         // `subject`: the key; neither decimal nor 0x hexadecimal
  kPhonebookNumberTooLarge,     // `subject`: the key; over 4294967295
  kPhonebookNumberZero,         // `subject`: the key (FailError, StartError), which cannot be 0
  kPhonebookNotZeroOrOne,       // `subject`: the key (Active), which is 0 or 1
  // Phonebook values outside the bounds the simulator accepts: `file` and `line` as above.
  kPhonebookValueAboveLimit,  // `subject`: the key (StepMs, DropAfterMs); see
                              // ras::PhonebookValueLimit
  kPhonebookTooManyStates,    // `subject`: the key (States); more than ras::kMaxDialStates states
  // Installing the service: `file` is the unit file.
  kServiceAlreadyInstalled,  // the unit file exists
  kServiceNotInstalled,      // there is no unit file to remove
  kServiceUnitNotRemoved,    // the unit file could not be removed; `system_error` says why
  // The service's units came with a package (or `cmake --install`): `file` is the packaged unit,
  // which the package manager and systemctl look after, not /INSTALL and /UNINSTALL.
  kServiceManagedByPackage,
  // The service's configuration file (quenlow.conf): `file` and `line` say where.
  kConfigLineNotUnderstood,  // neither name = value, a comment nor blank
  kConfigUnknownName,        // `subject`: the setting's name, which the service does not know
  kConfigBadAddress,         // `subject`: the value, no address (listen) or range (allow)
  kConfigBadNumber,          // `subject`: the setting's name; its value is outside what it takes
  kConfigNameRepeated,       // `subject`: the setting's name, which takes one value only
  kConfigBadChoice,          // `subject`: the setting's name; its value is none of its words
  // Socket activation: LISTEN_FDS counts descriptors that systemd did not pass (`subject`: the
  // count as given; `line`: the first descriptor that is no open socket, 0 for a count that is
  // no number or too large; `system_error`: why, when a call said so).
  kPassedSocketsWrong,

  // ---- Client: the dial exchange as the client core's reader sees it ----
  // The exchange broke off without the service's final reply; `system_error` is the errno of
  // the failed read (ECONNRESET: the server closed or vanished, EMSGSIZE: a message too long).
  kDialConnectionLost,
  // The server sent more progress messages than any dial has; `subject`: the limit, in digits.
  kDialTooManyMessages,
  // Nothing came from the server for too long; `subject`: the limit in seconds, in digits.
  kDialServerSilent,

  // ---- TLS identities (a key pair and its certificate): `file` names the file concerned ----
  kIdentityDamaged,     // the key or certificate file does not parse, or they do not match
  kIdentityNotPrivate,  // the key file is readable by others, or belongs to another user
  kIdentityEncrypted,   // the key file needs a pass phrase, which no program here asks for
  kCryptoFailed,        // OpenSSL could not make or use a key (out of memory, no randomness)
};

// True for the codes of a hive file that does not parse.
constexpr bool IsHiveDamage(ErrorCode code) {
  return code >= ErrorCode::kHiveHeaderMissing && code <= ErrorCode::kHiveBadHexByte;
}

struct Error {
  ErrorCode code = ErrorCode::kNone;
  std::string file;      // the file concerned, when there is one
  std::size_t line = 0;  // 1-based line in `file`; 0 when none applies
  int system_error = 0;  // errno of the failed call; 0 when none applies
  std::string subject;   // the name involved (key, value, entry), UTF-8; may be empty

  Error() = default;
  explicit Error(ErrorCode error_code) : code(error_code) {}
  // Chained, so that a fact names only what applies: Error(kFileOpen).InFile(p).WithErrno(e).
  Error&& InFile(std::string path) && {
    file = std::move(path);
    return std::move(*this);
  }
  Error&& AtLine(std::size_t number) && {
    line = number;
    return std::move(*this);
  }
  Error&& WithErrno(int error) && {
    system_error = error;
    return std::move(*this);
  }
  Error&& About(std::string name) && {
    subject = std::move(name);
    return std::move(*this);
  }

  friend bool operator==(const Error&, const Error&) = default;
};

// A value or the Error that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { return std::get<1>(state_); }
  // kNone on success, so that a caller can compare without asking ok() first.
  ErrorCode code() const { return ok() ? ErrorCode::kNone : error().code; }

 private:
  std::variant<T, Error> state_;
};

// Success without a value, or the Error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT: implicit

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }
  ErrorCode code() const { return ok() ? ErrorCode::kNone : error_->code; }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace quenlow
