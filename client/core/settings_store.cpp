#include "client/core/settings_store.h"

#include <stdexcept>
#include <system_error>

#include "client/core/protected_secret.h"
#include "common/codepage.h"

namespace quenlow::client {
namespace {

using registry::ErrorCode;
using registry::Root;
using registry::Status;

constexpr std::string_view kPasswordValue = "Password";

std::string HiveFileName() { return registry::HivePath(Root::kCurrentUser).string(); }

// These append piece by piece: GCC 12 at -O2 warns falsely (-Wrestrict) about "..." + a
// temporary std::string.
std::string KeyPathUtf8(std::string_view entry_cp932) {
  std::string path(kSettingsKeyPath);
  if (!entry_cp932.empty()) {
    path += '\\';
    path += codepage::Cp932ToUtf8(entry_cp932);
  }
  return path;
}

std::string KeyLabel(const std::string& key_path_utf8) {
  std::string label = "[";
  label += registry::RootName(Root::kCurrentUser);
  label += '\\';
  label += key_path_utf8;
  label += ']';
  return label;
}

std::string Reason(const Status& status) {
  if (!status.detail.empty()) return status.detail;
  if (status.system_error != 0) return std::generic_category().message(status.system_error);
  return "詳細不明";
}

// The registry's detail (it says what to do), or the system error and general advice.
std::string DetailOrAdvice(const Status& status) {
  if (!status.detail.empty()) return status.detail;
  return "（" + Reason(status) + "）。設定ファイルを確かめてから、もう一度操作してください。";
}

// The texts of the failures a user can meet with the hive itself. The registry's own detail
// already names the file, the line or the system error, and what to do; it is used as it is.
std::string HiveFailureText(const Status& status) {
  if (!status.detail.empty()) return status.detail;
  if (status.code == ErrorCode::kHiveDamaged) {
    return "設定ファイル「" + HiveFileName() +
           "」が壊れているため読めません。このファイルは変更していません。ファイルを直すか別の"
           "名前に変えてから、もう一度操作してください（別の名前に変えると設定は最初からに"
           "なります）。";
  }
  return "設定ファイル「" + HiveFileName() + "」を読み書きできません（" + Reason(status) +
         "）。ファイルとフォルダーの権限や空き容量を確かめてから、もう一度操作してください。";
}

bool IsHiveFailure(const Status& status) {
  return status.code == ErrorCode::kHiveDamaged || status.code == ErrorCode::kIoError;
}

[[noreturn]] void ThrowWrongType(const std::string& key_path, std::string_view name_utf8,
                                 std::string_view expected) {
  throw SettingsError("設定の値「" + std::string(name_utf8) +
                      "」の種類が正しくないため読めません（" + std::string(expected) +
                      "であるはずです）。設定ファイル「" + HiveFileName() + "」の " +
                      KeyLabel(key_path) + " にある「" + std::string(name_utf8) +
                      "」の行を直すか削除してから、もう一度操作してください。");
}

[[noreturn]] void ThrowValueFailure(const Status& status, const std::string& key_path,
                                    std::string_view name_utf8) {
  if (IsHiveFailure(status)) throw SettingsError(HiveFailureText(status));
  throw SettingsError("設定の値「" + std::string(name_utf8) + "」を設定ファイル「" +
                      HiveFileName() + "」の " + KeyLabel(key_path) + " で読み書きできません。" +
                      DetailOrAdvice(status));
}

}  // namespace

bool SettingsStore::OpenKey(std::string_view entry_cp932, bool create) {
  CloseSettingsKey();
  open_failure_text_.clear();
  const std::string path = KeyPathUtf8(entry_cp932);
  registry::RegistryKey key;
  const Status status = registry::RegistryKey::Open(Root::kCurrentUser, path, create, key);
  if (status.code == ErrorCode::kHiveDamaged) throw SettingsError(HiveFailureText(status));
  if (!status.ok()) {
    if (status.code == ErrorCode::kIoError) {
      open_failure_text_ = HiveFailureText(status);
    } else if (status.code == ErrorCode::kKeyNotFound) {
      open_failure_text_ =
          "設定ファイル「" + HiveFileName() + "」に " + KeyLabel(path) + " がありません。";
    } else {
      open_failure_text_ = "キー " + KeyLabel(path) + " を設定ファイル「" + HiveFileName() +
                           "」に作れません。" + DetailOrAdvice(status);
    }
    return false;
  }
  key_ = std::move(key);
  return true;
}

bool SettingsStore::OpenSettingsKey(std::string_view entry_cp932) {
  return OpenKey(entry_cp932, /*create=*/true);
}

bool SettingsStore::OpenExistingEntryKey(std::string_view entry_cp932) {
  if (entry_cp932.empty()) {
    CloseSettingsKey();
    return false;
  }
  return OpenKey(entry_cp932, /*create=*/false);
}

void SettingsStore::CloseSettingsKey() { key_.reset(); }

registry::RegistryKey& SettingsStore::OpenKeyOrThrow() {
  if (!key_) throw std::logic_error("SettingsStore: no settings key is open");
  return *key_;
}

std::string SettingsStore::ReadString(std::string_view name) {
  registry::RegistryKey& key = OpenKeyOrThrow();
  const std::string name_utf8 = codepage::Cp932ToUtf8(name);
  registry::Value value;
  const Status status = key.ReadValue(name_utf8, value);
  if (status.code == ErrorCode::kValueNotFound) return {};
  if (!status.ok()) ThrowValueFailure(status, key.path(), name_utf8);
  if (value.type != registry::ValueType::kString &&
      value.type != registry::ValueType::kExpandString) {
    ThrowWrongType(key.path(), name_utf8, "文字列");
  }
  return codepage::Utf8ToCp932(value.text);
}

void SettingsStore::WriteString(std::string_view name, std::string_view cp932) {
  registry::RegistryKey& key = OpenKeyOrThrow();
  const std::string name_utf8 = codepage::Cp932ToUtf8(name);
  const Status status = key.WriteString(name_utf8, codepage::Cp932ToUtf8(cp932));
  if (!status.ok()) ThrowValueFailure(status, key.path(), name_utf8);
}

bool SettingsStore::ValueExists(std::string_view name) {
  registry::RegistryKey& key = OpenKeyOrThrow();
  const std::string name_utf8 = codepage::Cp932ToUtf8(name);
  bool exists = false;
  const Status status = key.ValueExists(name_utf8, exists);
  if (!status.ok()) ThrowValueFailure(status, key.path(), name_utf8);
  return exists;
}

std::int32_t SettingsStore::ReadInteger(std::string_view name) {
  registry::RegistryKey& key = OpenKeyOrThrow();
  const std::string name_utf8 = codepage::Cp932ToUtf8(name);
  registry::Value value;
  const Status status = key.ReadValue(name_utf8, value);
  if (status.code == ErrorCode::kValueNotFound) {
    throw SettingsError("設定の値「" + name_utf8 + "」が設定ファイル「" + HiveFileName() + "」の " +
                        KeyLabel(key.path()) +
                        " にありません。プログラムを終了して、もう一度起動してください。");
  }
  if (!status.ok()) ThrowValueFailure(status, key.path(), name_utf8);
  if (value.type != registry::ValueType::kDword) {
    ThrowWrongType(key.path(), name_utf8, "32 ビット整数 (dword)");
  }
  return static_cast<std::int32_t>(value.dword);
}

void SettingsStore::WriteInteger(std::string_view name, std::int32_t value) {
  registry::RegistryKey& key = OpenKeyOrThrow();
  const std::string name_utf8 = codepage::Cp932ToUtf8(name);
  const Status status = key.WriteDword(name_utf8, static_cast<std::uint32_t>(value));
  if (!status.ok()) ThrowValueFailure(status, key.path(), name_utf8);
}

std::string SettingsStore::ReadPassword() {
  registry::RegistryKey& key = OpenKeyOrThrow();
  registry::Value value;
  const Status status = key.ReadValue(kPasswordValue, value);
  if (status.code == ErrorCode::kValueNotFound) return {};
  if (!status.ok()) ThrowValueFailure(status, key.path(), kPasswordValue);
  switch (value.type) {
    case registry::ValueType::kString:
    case registry::ValueType::kExpandString:
      return codepage::Utf8ToCp932(value.text);  // stored before protection: the password itself
    case registry::ValueType::kBinary: {
      const std::optional<std::string> plain = UnprotectSecret(value.bytes);
      return plain ? codepage::Utf8ToCp932(*plain) : std::string();
    }
    case registry::ValueType::kDword:
    case registry::ValueType::kOther:
      break;
  }
  return {};
}

void SettingsStore::WritePassword(std::string_view cp932) {
  registry::RegistryKey& key = OpenKeyOrThrow();
  std::vector<std::uint8_t> blob;
  try {
    blob = ProtectSecret(codepage::Cp932ToUtf8(cp932));
  } catch (const ProtectionError& e) {
    throw SettingsError(e.what());
  }
  const Status status = key.WriteBinary(kPasswordValue, blob);
  if (!status.ok()) ThrowValueFailure(status, key.path(), kPasswordValue);
}

}  // namespace quenlow::client
