/*
 * Finds the hive file of a root and reads or edits keys and values in it. A RegistryKey holds just
 * the file, the root and the key path, with no tree or lock kept between calls. A read splits the
 * path, loads the file with LoadHive and walks to the key; a write hands ChangeHive a function
 * that finds the key again in the tree it is given and reports through `changed` whether it
 * altered anything. The typed reads and writes go through ReadValue and WriteValue.
 */
#include "platform/registry/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/registry/hive_file.h"
#include "platform/registry/hive_tree.h"
#include "platform/registry/text_encoding.h"

namespace quenlow::registry {
namespace {

// Returns an empty string when neither HOME nor the account database gives a folder; an empty HOME
// counts as unset.
std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  // No HOME (a service started without one): the account database knows the folder.
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no limit, hence the fallback size.
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 also when there is no such account, and then only a null `found` tells.
  // The strings of `entry` lie in `buffer`, so the folder is copied out before the buffer goes
  // away.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

std::string FullKeyName(Root root, std::string_view key_path) {
  std::string name(RootName(root));
  if (!key_path.empty()) name.append("\\").append(key_path);
  return name;
}

Error KeyNotFound(const std::filesystem::path& hive_file, Root root, std::string_view key_path) {
  return Error(ErrorCode::kKeyNotFound)
      .InFile(hive_file.string())
      .About(FullKeyName(root, key_path));
}

Error ValueNotFound(const std::filesystem::path& hive_file, std::string_view name) {
  return Error(ErrorCode::kValueNotFound).InFile(hive_file.string()).About(std::string(name));
}

Error WrongType(const std::filesystem::path& hive_file, std::string_view name, ErrorCode wanted) {
  return Error(wanted).InFile(hive_file.string()).About(std::string(name));
}

Error UnknownHome() { return Error(ErrorCode::kHomeUnknown).WithErrno(ENOENT); }

// Used when `hive_file_` is empty, as in a default-constructed key, so there is no file name to
// attach.
Error NotOpen() { return Error(ErrorCode::kKeyNotFound); }

// Only the fields of the value's own type are kept, so that what is stored equals what a later
// read of the file gives back.
Status StorableValue(std::string_view name, const Value& value, Value& stored) {
  if (!IsStorableLine(name)) return Error(ErrorCode::kInvalidName).About(std::string(name));
  // Starting from an empty Value drops leftovers: a kDword that also carries text is stored
  // without it, so writing the same number again compares equal in SetValue.
  stored = Value{};
  stored.type = value.type;
  switch (value.type) {
    case ValueType::kString:
      if (!IsStorableLine(value.text)) {
        return Error(ErrorCode::kInvalidString).About(std::string(name));
      }
      stored.text = value.text;
      break;
    case ValueType::kExpandString:
      // Line breaks are allowed here, unlike in kString, because the writer puts this type out as
      // hex bytes and not as a quoted line. NUL stays refused, as it ends such a string.
      if (value.text.find('\0') != std::string::npos || !text::IsValidUtf8(value.text)) {
        return Error(ErrorCode::kInvalidString).About(std::string(name));
      }
      stored.text = value.text;
      break;
    case ValueType::kDword:
      stored.dword = value.dword;
      break;
    case ValueType::kBinary:
      stored.bytes = value.bytes;
      break;
    case ValueType::kOther:
      stored.bytes = value.bytes;
      stored.other_type = value.other_type;
      break;
  }
  return Status();
}

}  // namespace

// The result is empty only for the current user, when no home folder is found; callers test for
// that before using it.
std::filesystem::path HivePath(Root root) {
  if (root == Root::kLocalMachine) {
    const char* prefix = std::getenv("QUENLOW_ROOT");
    // The prefix is joined as text: the / operator of std::filesystem::path would drop it, since
    // the right side is an absolute path. With QUENLOW_ROOT=/tmp/t the result is
    // /tmp/t/var/lib/quenlow/machine.reg.
    return std::string(prefix != nullptr ? prefix : "") + "/var/lib/quenlow/machine.reg";
  }
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0') {
    return std::string(config) + "/quenlow/user.reg";
  }
  const std::string home = HomeDirectory();
  if (home.empty()) return {};
  return home + "/.config/quenlow/user.reg";
}

std::string_view RootName(Root root) {
  return root == Root::kLocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// Like the three factories below, this sets the type and its own field; the rest keep their
// defaults, so two values built from the same data compare equal.
Value Value::String(std::string utf8) {
  Value value;
  value.type = ValueType::kString;
  value.text = std::move(utf8);
  return value;
}

Value Value::ExpandString(std::string utf8) {
  Value value;
  value.type = ValueType::kExpandString;
  value.text = std::move(utf8);
  return value;
}

Value Value::Dword(std::uint32_t number) {
  Value value;
  value.type = ValueType::kDword;
  value.dword = number;
  return value;
}

Value Value::Binary(std::vector<std::uint8_t> data) {
  Value value;
  value.type = ValueType::kBinary;
  value.bytes = std::move(data);
  return value;
}

Status RegistryKey::Open(Root root, std::string_view key_path, bool create, RegistryKey& key) {
  const std::filesystem::path hive_file = HivePath(root);
  if (hive_file.empty()) return UnknownHome();
  return OpenFile(hive_file, root, key_path, create, key);
}

// `key` is assigned after everything else succeeded, so a failed call leaves it as it was. An
// empty path names the top key, which FindKey always finds, so nothing is created for it.
Status RegistryKey::OpenFile(const std::filesystem::path& hive_file, Root root,
                             std::string_view key_path, bool create, RegistryKey& key) {
  std::vector<std::string_view> names;
  if (Status split = SplitKeyPath(key_path, names); !split.ok()) return split;
  HiveKey top;
  if (Status loaded = LoadHive(hive_file, root, top); !loaded.ok()) return loaded;
  if (FindKey(top, names) == nullptr) {
    if (!create) return KeyNotFound(hive_file, root, key_path);
    Status created =
        ChangeHive(hive_file, root, [&names](HiveKey& current, bool& changed) -> Status {
          // This tree is not the one loaded above: another process may have added some of the keys
          // meanwhile. SubkeyOrCreate takes those as they are, and `changed` is set only if one
          // was missing.
          HiveKey* walk = &current;
          for (const std::string_view name : names) {
            bool added = false;
            walk = &walk->SubkeyOrCreate(name, added);
            changed = changed || added;
          }
          return Status();
        });
    if (!created.ok()) return created;
  }
  key.hive_file_ = hive_file;
  key.root_ = root;
  key.key_path_ = std::string(key_path);
  return Status();
}

Status RegistryKey::ReadValue(std::string_view name, Value& value) const {
  if (hive_file_.empty()) return NotOpen();
  std::vector<std::string_view> names;
  if (Status split = SplitKeyPath(key_path_, names); !split.ok()) return split;
  HiveKey top;
  if (Status loaded = LoadHive(hive_file_, root_, top); !loaded.ok()) return loaded;
  const HiveKey* key = FindKey(top, names);
  if (key == nullptr) return KeyNotFound(hive_file_, root_, key_path_);
  const HiveValue* found = key->FindValue(name);
  if (found == nullptr) return ValueNotFound(hive_file_, name);
  // Copied, because `found` points into `top`, which ends with this call. On the failing paths
  // above, `value` is left untouched.
  value = found->value;
  return Status();
}

Status RegistryKey::ReadString(std::string_view name, std::string& utf8) const {
  Value value;
  if (Status read = ReadValue(name, value); !read.ok()) return read;
  // Both string types read as text, the expandable one unexpanded.
  if (value.type != ValueType::kString && value.type != ValueType::kExpandString) {
    return WrongType(hive_file_, name, ErrorCode::kValueNotString);
  }
  utf8 = std::move(value.text);
  return Status();
}

Status RegistryKey::ReadDword(std::string_view name, std::uint32_t& number) const {
  Value value;
  if (Status read = ReadValue(name, value); !read.ok()) return read;
  if (value.type != ValueType::kDword) {
    return WrongType(hive_file_, name, ErrorCode::kValueNotInteger);
  }
  number = value.dword;
  return Status();
}

Status RegistryKey::ReadBinary(std::string_view name, std::vector<std::uint8_t>& data) const {
  Value value;
  if (Status read = ReadValue(name, value); !read.ok()) return read;
  // kOther is refused as well, though it too holds raw bytes; ReadValue gives access to those.
  if (value.type != ValueType::kBinary) {
    return WrongType(hive_file_, name, ErrorCode::kValueNotBinary);
  }
  data = std::move(value.bytes);
  return Status();
}

// Only a missing value counts as an answer; a missing key or a hive that does not load stays an
// error and leaves `exists` untouched.
Status RegistryKey::ValueExists(std::string_view name, bool& exists) const {
  Value value;
  Status read = ReadValue(name, value);
  if (read.code() == ErrorCode::kValueNotFound) {
    exists = false;
    return Status();
  }
  if (read.ok()) exists = true;
  return read;
}

Status RegistryKey::WriteValue(std::string_view name, const Value& value) {
  if (hive_file_.empty()) return NotOpen();
  Value stored;
  // Checked before ChangeHive, so a value that cannot be stored fails without involving the file.
  if (Status storable = StorableValue(name, value, stored); !storable.ok()) return storable;
  std::vector<std::string_view> names;
  if (Status split = SplitKeyPath(key_path_, names); !split.ok()) return split;
  return ChangeHive(hive_file_, root_, [&](HiveKey& top, bool& changed) -> Status {
    HiveKey* key = FindKey(top, names);
    // The key was deleted since it was opened; like a Windows key handle, it stays deleted.
    if (key == nullptr) return KeyNotFound(hive_file_, root_, key_path_);
    // Writing the data that is already there leaves `changed` false.
    changed = key->SetValue(name, stored);
    return Status();
  });
}

Status RegistryKey::WriteString(std::string_view name, std::string_view utf8) {
  return WriteValue(name, Value::String(std::string(utf8)));
}

Status RegistryKey::WriteExpandString(std::string_view name, std::string_view utf8) {
  return WriteValue(name, Value::ExpandString(std::string(utf8)));
}

Status RegistryKey::WriteDword(std::string_view name, std::uint32_t number) {
  return WriteValue(name, Value::Dword(number));
}

Status RegistryKey::WriteBinary(std::string_view name, const std::vector<std::uint8_t>& data) {
  return WriteValue(name, Value::Binary(data));
}

Status RegistryKey::DeleteValue(std::string_view name) {
  if (hive_file_.empty()) return NotOpen();
  std::vector<std::string_view> names;
  if (Status split = SplitKeyPath(key_path_, names); !split.ok()) return split;
  return ChangeHive(hive_file_, root_, [&](HiveKey& top, bool& changed) -> Status {
    HiveKey* key = FindKey(top, names);
    if (key == nullptr) return KeyNotFound(hive_file_, root_, key_path_);
    // A missing value is an error, so deleting the same value twice fails the second time.
    if (!key->EraseValue(name)) return ValueNotFound(hive_file_, name);
    changed = true;
    return Status();
  });
}

Status DeleteKey(Root root, std::string_view key_path) {
  const std::filesystem::path hive_file = HivePath(root);
  if (hive_file.empty()) return UnknownHome();
  return DeleteKeyInFile(hive_file, root, key_path);
}

Status DeleteKeyInFile(const std::filesystem::path& hive_file, Root root,
                       std::string_view key_path) {
  std::vector<std::string_view> names;
  if (Status split = SplitKeyPath(key_path, names); !split.ok()) return split;
  // Besides keeping the top key, this protects `names.size() - 1` below, which would wrap around
  // on an empty list.
  if (names.empty()) {
    return Error(ErrorCode::kRootKeyNotDeletable).About(FullKeyName(root, {}));
  }
  return ChangeHive(hive_file, root, [&](HiveKey& top, bool& changed) -> Status {
    // Erasing goes through the parent: for A\B\C the walk follows A and B, then C is erased with
    // its whole subtree. For A alone the walked list is empty and the parent is the top key.
    HiveKey* parent = FindKey(top, std::span(names).first(names.size() - 1));
    if (parent == nullptr || !parent->EraseSubkey(names.back())) {
      return KeyNotFound(hive_file, root, key_path);
    }
    changed = true;
    return Status();
  });
}

}  // namespace quenlow::registry
