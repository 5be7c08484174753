/*
 * Reads and writes typed values on one registry key, turning the callers' CP932 into the hive's
 * UTF-8 and back. Both ways of opening go through OpenKey, which fills key_; the reads and writes
 * then fetch it through OpenKeyOrThrow, so an open must have succeeded first. Registry failures
 * pass through WithHive on their way out, so that they name a file. Passwords take their own route
 * through SecretString and the sealing functions instead of the plain string conversions.
 */
#include "client/core/settings_store.h"

#include <stdexcept>

#include "client/core/protected_secret.h"
#include "client/core/secret_text.h"
#include "common/codepage.h"

namespace quenlow::client {
namespace {

using registry::Root;

constexpr std::string_view kPasswordValue = "Password";

std::string HiveFileName() { return registry::HivePath(Root::kCurrentUser).string(); }

// An entry "Office" gives the settings path followed by "\Office". The name is converted before it
// is joined because the second byte of a CP932 character can be 0x5C, the backslash (ソ is 83 5C),
// which would otherwise look like a separator.
std::string KeyPathUtf8(std::string_view entry_cp932) {
  std::string path(kSettingsKeyPath);
  if (!entry_cp932.empty()) {
    path += '\\';
    path += codepage::Cp932ToUtf8(entry_cp932);
  }
  return path;
}

// A failure always names the hive, even where the registry had no file to name (a bad name).
Error WithHive(Error error) {
  // A file already named is kept, so an error about the password's key file is not blamed on the
  // hive.
  if (error.file.empty()) error.file = HiveFileName();
  return error;
}

}  // namespace

Status SettingsStore::OpenKey(std::string_view entry_cp932, bool create) {
  // Closing first means that a failed open leaves nothing open, and later reads cannot land on the
  // previous entry's key.
  CloseSettingsKey();
  const std::string path = KeyPathUtf8(entry_cp932);
  registry::RegistryKey key;
  const Status status = registry::RegistryKey::Open(Root::kCurrentUser, path, create, key);
  if (!status.ok()) return WithHive(status.error());
  key_ = std::move(key);
  return {};
}

Status SettingsStore::OpenSettingsKey(std::string_view entry_cp932) {
  return OpenKey(entry_cp932, /*create=*/true);
}

Result<bool> SettingsStore::OpenExistingEntryKey(std::string_view entry_cp932) {
  // An empty name would make KeyPathUtf8 give the settings key itself, which is no entry. The old
  // key is still closed, so false means "nothing open" here too.
  if (entry_cp932.empty()) {
    CloseSettingsKey();
    return false;
  }
  const Status opened = OpenKey(entry_cp932, /*create=*/false);
  // Damage is sorted out first; any other failure, such as a missing key, becomes a plain false.
  if (IsHiveDamage(opened.code())) return opened.error();
  return opened.ok();
}

void SettingsStore::CloseSettingsKey() { key_.reset(); }

registry::RegistryKey& SettingsStore::OpenKeyOrThrow() {
  if (!key_) throw std::logic_error("SettingsStore: no settings key is open");
  return *key_;
}

Result<std::string> SettingsStore::ReadString(std::string_view name) {
  registry::RegistryKey& key = OpenKeyOrThrow();
  const std::string name_utf8 = codepage::Cp932ToUtf8(name);
  registry::Value value;
  const Status status = key.ReadValue(name_utf8, value);
  // Has to come before the general check, which would turn a missing value into an error.
  if (status.code() == ErrorCode::kValueNotFound) return std::string();
  if (!status.ok()) return WithHive(status.error());
  if (value.type != registry::ValueType::kString &&
      value.type != registry::ValueType::kExpandString) {
    return WithHive(Error(ErrorCode::kValueNotString).About(name_utf8));
  }
  // Characters outside CP932 come back as '?', so writing back a string just read can change what
  // is stored.
  return codepage::Utf8ToCp932(value.text);
}

Status SettingsStore::WriteString(std::string_view name, std::string_view cp932) {
  registry::RegistryKey& key = OpenKeyOrThrow();
  const std::string name_utf8 = codepage::Cp932ToUtf8(name);
  const Status status = key.WriteString(name_utf8, codepage::Cp932ToUtf8(cp932));
  if (!status.ok()) return WithHive(status.error());
  return {};
}

Result<bool> SettingsStore::ValueExists(std::string_view name) {
  registry::RegistryKey& key = OpenKeyOrThrow();
  const std::string name_utf8 = codepage::Cp932ToUtf8(name);
  bool exists = false;
  const Status status = key.ValueExists(name_utf8, exists);
  if (!status.ok()) return WithHive(status.error());
  return exists;
}

Result<std::int32_t> SettingsStore::ReadInteger(std::string_view name) {
  registry::RegistryKey& key = OpenKeyOrThrow();
  const std::string name_utf8 = codepage::Cp932ToUtf8(name);
  registry::Value value;
  const Status status = key.ReadValue(name_utf8, value);
  // A missing value stays an error here, unlike in ReadString: no integer is free to mean
  // "missing".
  if (!status.ok()) return WithHive(status.error());
  if (value.type != registry::ValueType::kDword) {
    return WithHive(Error(ErrorCode::kValueNotInteger).About(name_utf8));
  }
  // Undoes the cast in WriteInteger: a stored 0xFFFFFFFF reads as -1.
  return static_cast<std::int32_t>(value.dword);
}

Status SettingsStore::WriteInteger(std::string_view name, std::int32_t value) {
  registry::RegistryKey& key = OpenKeyOrThrow();
  const std::string name_utf8 = codepage::Cp932ToUtf8(name);
  const Status status = key.WriteDword(name_utf8, static_cast<std::uint32_t>(value));
  if (!status.ok()) return WithHive(status.error());
  return {};
}

Result<SecretString> SettingsStore::ReadPassword() {
  registry::RegistryKey& key = OpenKeyOrThrow();
  registry::Value value;
  const Status status = key.ReadValue(kPasswordValue, value);
  // Only a value that is absent gives the empty password; the other failures below are returned as
  // errors.
  if (status.code() == ErrorCode::kValueNotFound) return SecretString();
  if (!status.ok()) return WithHive(status.error());
  switch (value.type) {
    case registry::ValueType::kString:
    case registry::ValueType::kExpandString: {
      // Stored before protection: the password itself, in the open in the file and so in the
      // value read; that copy is wiped at least.
      SecretString password = SecretUtf8ToCp932(value.text);
      // Must follow the conversion, which still reads this text.
      Wipe(value.text);
      return Result<SecretString>(std::move(password));
    }
    case registry::ValueType::kBinary: {
      Result<SecretString> plain = UnprotectSecret(value.bytes);
      if (!plain.ok()) {
        Error error = plain.error();
        // Only this code is about the stored value, so only it gets the value's name; other errors
        // keep their own subject.
        if (error.code == ErrorCode::kStoredPasswordUnreadable) error.subject = kPasswordValue;
        return WithHive(std::move(error));  // the settings file is named where the key file is not
      }
      // The sealed bytes are UTF-8, as WritePassword made them, hence the second conversion.
      return SecretUtf8ToCp932(plain->view());
    }
    case registry::ValueType::kDword:
    case registry::ValueType::kOther:
      break;
  }
  // Stored as something no password is: said, never taken for "no password".
  return WithHive(Error(ErrorCode::kStoredPasswordUnreadable).About(std::string(kPasswordValue)));
}

Status SettingsStore::WritePassword(std::string_view cp932) {
  registry::RegistryKey& key = OpenKeyOrThrow();
  // The view points into a temporary SecretString, which lives until the end of this statement and
  // so outlasts the ProtectSecret call. Do not keep the view in a variable of its own.
  const Result<std::vector<std::uint8_t>> blob = ProtectSecret(SecretCp932ToUtf8(cp932).view());
  // Sealing comes before the write, so when it fails the stored password is left as it was. The
  // error is not passed through WithHive, since the hive had no part in it.
  if (!blob) return blob.error();
  const Status status = key.WriteBinary(kPasswordValue, *blob);
  if (!status.ok()) return WithHive(status.error());
  return {};
}

}  // namespace quenlow::client
