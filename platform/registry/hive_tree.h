// The in-memory form of one hive: a tree of keys, each holding named, typed values.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace quenlow::registry {

// Key and value names match without regard to ASCII letter case; every other character, letters
// beyond ASCII included, has to match exactly.
bool NamesEqual(std::string_view a, std::string_view b);
// The name with ASCII letters in lower case: equal for exactly the names NamesEqual matches.
std::string FoldedName(std::string_view name);
// The order in which subkeys are kept and written: by ASCII-folded name, then byte by byte.
bool NameLess(std::string_view a, std::string_view b);

// Windows allows 512 levels of keys; the limit also keeps every walk over the tree shallow.
inline constexpr std::size_t kMaxKeyDepth = 512;

// A name or a string the file can hold: UTF-8 without line breaks and NUL characters.
bool IsStorableLine(std::string_view text);

struct HiveValue {
  std::string name;  // empty for the default value, written as @
  Value value;

  friend bool operator==(const HiveValue&, const HiveValue&) = default;
};

struct HiveKey {
  std::string name;               // spelled as it was first created
  std::vector<HiveValue> values;  // in the order they were first stored
  // Kept ordered by NameLess. Each key is held on its own so that it keeps its address while
  // keys are added beside it, which lets a reader of a large file index keys by address.
  std::vector<std::unique_ptr<HiveKey>> subkeys;

  HiveKey* FindSubkey(std::string_view subkey_name);
  const HiveKey* FindSubkey(std::string_view subkey_name) const;
  // The subkey of that name; a missing one is created with this spelling.
  HiveKey& SubkeyOrCreate(std::string_view subkey_name, bool& created);
  bool EraseSubkey(std::string_view subkey_name);
  // For building a tree in bulk: adds a subkey, not yet in order, without looking for an existing
  // one. SortTree() restores the order afterwards.
  HiveKey& AppendSubkey(std::string_view subkey_name);
  void SortTree();

  const HiveValue* FindValue(std::string_view value_name) const;
  // An existing value keeps its position and spelling. Returns false when nothing changed.
  bool SetValue(std::string_view value_name, const Value& value);
  bool EraseValue(std::string_view value_name);

  // Same names, values and subkeys, all the way down.
  friend bool operator==(const HiveKey& a, const HiveKey& b);
};

// The key at the end of `names` below `top`, or null.
HiveKey* FindKey(HiveKey& top, std::span<const std::string_view> names);
const HiveKey* FindKey(const HiveKey& top, std::span<const std::string_view> names);

// Splits "A\\B\\C" into its key names. An empty path names the top key itself; an empty name
// between backslashes, one the file cannot hold, or more than kMaxKeyDepth names is kInvalidName.
Status SplitKeyPath(std::string_view key_path, std::vector<std::string_view>& names);

}  // namespace quenlow::registry
