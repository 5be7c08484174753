// The registry stand-in: two hives, each a UTF-8 text file in the layout of a .reg export.
//
// Keys compare without regard to letter case and keep their case; a backslash in a key path
// nests. Every change locks the hive file, re-reads it, applies the change and replaces the file
// atomically and durably, so that two processes never lose each other's writes. A hive that
// cannot be parsed is reported, never replaced.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace quenlow::registry {

enum class Root { kLocalMachine, kCurrentUser };

// HKEY_LOCAL_MACHINE: $QUENLOW_ROOT/var/lib/quenlow/machine.reg
// HKEY_CURRENT_USER:  ${XDG_CONFIG_HOME:-$HOME/.config}/quenlow/user.reg
std::filesystem::path HivePath(Root root);
std::string_view RootName(Root root);  // "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER"

enum class ValueType {
  kString,        // "name"="text"
  kExpandString,  // "name"=hex(2):... UTF-16LE with terminator
  kDword,         // "name"=dword:0000001f
  kBinary,        // "name"=hex:0a,0b
  kOther,         // "name"=hex(N):... any other type, kept as raw bytes
};

struct Value {
  ValueType type = ValueType::kString;
  std::string text;                 // kString, kExpandString: UTF-8
  std::uint32_t dword = 0;          // kDword
  std::vector<std::uint8_t> bytes;  // kBinary, kOther: raw data
  std::uint32_t other_type = 0;     // kOther: the N of hex(N)

  static Value String(std::string utf8);
  static Value ExpandString(std::string utf8);
  static Value Dword(std::uint32_t number);
  static Value Binary(std::vector<std::uint8_t> data);

  friend bool operator==(const Value&, const Value&) = default;
};

// One open key, like a registry object with a key open: every read loads the current hive file,
// every write is a locked read-modify-write of it.
class RegistryKey {
 public:
  // Opens `key_path` (for example "Software\\OrrindaleSoftware\\QuenlowClient") under `root`.
  // With `create`, the key and every missing key above it are created; without it a missing key
  // gives kKeyNotFound.
  static Status Open(Root root, std::string_view key_path, bool create, RegistryKey& key);
  // The same, on an explicit hive file (tests, tools).
  static Status OpenFile(const std::filesystem::path& hive_file, Root root,
                         std::string_view key_path, bool create, RegistryKey& key);

  RegistryKey() = default;

  const std::string& path() const { return key_path_; }

  // Reads of a typed value: kValueNotFound when absent, kValueNotString / kValueNotInteger /
  // kValueNotBinary when stored with another type. Every failure is an Error of common/error.h
  // naming the hive file; a hive that does not parse gives one of the kHive... codes and the line.
  Status ReadValue(std::string_view name, Value& value) const;
  Status ReadString(std::string_view name, std::string& utf8) const;
  Status ReadDword(std::string_view name, std::uint32_t& number) const;
  Status ReadBinary(std::string_view name, std::vector<std::uint8_t>& data) const;
  Status ValueExists(std::string_view name, bool& exists) const;

  Status WriteValue(std::string_view name, const Value& value);
  Status WriteString(std::string_view name, std::string_view utf8);
  Status WriteExpandString(std::string_view name, std::string_view utf8);
  Status WriteDword(std::string_view name, std::uint32_t number);
  Status WriteBinary(std::string_view name, const std::vector<std::uint8_t>& data);
  Status DeleteValue(std::string_view name);

 private:
  std::filesystem::path hive_file_;
  Root root_ = Root::kCurrentUser;
  std::string key_path_;
};

// Deletes a key with everything below it. kKeyNotFound when it does not exist.
Status DeleteKey(Root root, std::string_view key_path);
Status DeleteKeyInFile(const std::filesystem::path& hive_file, Root root,
                       std::string_view key_path);

// How long a change waits for another writer's lock on the hive before it gives up with
// kFileLockTimeout (10 seconds unless set), so that a stuck writer cannot stall this process for
// good.
void SetLockWaitLimit(std::chrono::milliseconds limit);

}  // namespace quenlow::registry
