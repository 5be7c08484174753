/*
 * Searches, edits, sorts and compares the in-memory key tree, and turns a backslash path into the
 * names that FindKey walks. Subkey lookup is a binary search, so it relies on the NameLess order
 * that SubkeyOrCreate keeps at each insertion and SortTree restores after AppendSubkey. Values
 * stay in insertion order and are searched one by one.
 */
#include "platform/registry/hive_tree.h"

#include <algorithm>

#include "common/text.h"
#include "platform/registry/text_encoding.h"

namespace quenlow::registry {
namespace {

using text::FoldAscii;

bool FoldedLess(std::string_view a, std::string_view b) {
  return text::LessIgnoringAsciiCase(a, b);
}

// Subkeys are sorted by folded name first and no two of them fold alike, so a search by folded
// name alone finds the one match.
template <typename Keys>
auto FindIn(Keys& keys, std::string_view name) -> decltype(keys.begin()) {
  const auto it =
      std::lower_bound(keys.begin(), keys.end(), name,
                       [](const std::unique_ptr<HiveKey>& key, std::string_view wanted) {
                         return FoldedLess(key->name, wanted);
                       });
  // lower_bound stops at the first key not less than the name, which may be a different one: a
  // search for "beta" among "Alpha" and "Gamma" stops at "Gamma", so equality is checked too.
  return (it != keys.end() && NamesEqual((*it)->name, name)) ? it : keys.end();
}

}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) {
  return text::EqualsIgnoringAsciiCase(a, b);
}

std::string FoldedName(std::string_view name) { return text::AsciiLower(name); }

bool NameLess(std::string_view a, std::string_view b) {
  if (FoldedLess(a, b)) return true;
  if (FoldedLess(b, a)) return false;
  return a < b;
}

bool IsStorableLine(std::string_view text) {
  // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
  // would end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos &&
         text::IsValidUtf8(text);
}

HiveKey* HiveKey::FindSubkey(std::string_view subkey_name) {
  const auto it = FindIn(subkeys, subkey_name);
  return it == subkeys.end() ? nullptr : it->get();
}

const HiveKey* HiveKey::FindSubkey(std::string_view subkey_name) const {
  const auto it = FindIn(subkeys, subkey_name);
  return it == subkeys.end() ? nullptr : it->get();
}

HiveKey& HiveKey::SubkeyOrCreate(std::string_view subkey_name, bool& created) {
  if (HiveKey* existing = FindSubkey(subkey_name)) {
    created = false;
    return *existing;
  }
  created = true;
  // No sibling folds like the new name at this point, so inserting at the NameLess position keeps
  // FindIn's search valid.
  const auto it =
      std::lower_bound(subkeys.begin(), subkeys.end(), subkey_name,
                       [](const std::unique_ptr<HiveKey>& key, std::string_view wanted) {
                         return NameLess(key->name, wanted);
                       });
  return **subkeys.insert(it, std::make_unique<HiveKey>(HiveKey{
                                  .name = std::string(subkey_name), .values = {}, .subkeys = {}}));
}

bool HiveKey::EraseSubkey(std::string_view subkey_name) {
  const auto it = FindIn(subkeys, subkey_name);
  if (it == subkeys.end()) return false;
  subkeys.erase(it);
  return true;
}

// Until SortTree() has run, FindSubkey, SubkeyOrCreate and EraseSubkey may miss keys added here. A
// name added twice stays twice, since sorting does not merge.
HiveKey& HiveKey::AppendSubkey(std::string_view subkey_name) {
  subkeys.push_back(std::make_unique<HiveKey>(
      HiveKey{.name = std::string(subkey_name), .values = {}, .subkeys = {}}));
  return *subkeys.back();
}

void HiveKey::SortTree() {
  // Sorting moves only the owning pointers, so references returned by AppendSubkey stay valid.
  std::sort(subkeys.begin(), subkeys.end(),
            [](const std::unique_ptr<HiveKey>& a, const std::unique_ptr<HiveKey>& b) {
              return NameLess(a->name, b->name);
            });
  for (const std::unique_ptr<HiveKey>& subkey : subkeys) subkey->SortTree();
}

// Names compare exactly here, case included, and the order of the values counts. Subkeys are
// compared through their pointers, since comparing the unique_ptrs themselves would compare
// addresses.
bool operator==(const HiveKey& a, const HiveKey& b) {
  return a.name == b.name && a.values == b.values &&
         std::equal(a.subkeys.begin(), a.subkeys.end(), b.subkeys.begin(), b.subkeys.end(),
                    [](const std::unique_ptr<HiveKey>& x, const std::unique_ptr<HiveKey>& y) {
                      return *x == *y;
                    });
}

// The returned pointer lies inside `values`, so adding or erasing a value can invalidate it.
const HiveValue* HiveKey::FindValue(std::string_view value_name) const {
  const auto it = std::find_if(values.begin(), values.end(), [value_name](const HiveValue& v) {
    return NamesEqual(v.name, value_name);
  });
  return it == values.end() ? nullptr : &*it;
}

bool HiveKey::SetValue(std::string_view value_name, const Value& value) {
  const auto it = std::find_if(values.begin(), values.end(), [value_name](const HiveValue& v) {
    return NamesEqual(v.name, value_name);
  });
  if (it == values.end()) {
    values.push_back(HiveValue{.name = std::string(value_name), .value = value});
    return true;
  }
  // Value's equality covers every field, also those its type does not use, so leftover data in an
  // unused field counts as a change.
  if (it->value == value) return false;
  it->value = value;
  return true;
}

bool HiveKey::EraseValue(std::string_view value_name) {
  const auto it = std::find_if(values.begin(), values.end(), [value_name](const HiveValue& v) {
    return NamesEqual(v.name, value_name);
  });
  if (it == values.end()) return false;
  values.erase(it);
  return true;
}

HiveKey* FindKey(HiveKey& top, std::span<const std::string_view> names) {
  HiveKey* key = &top;
  for (const std::string_view name : names) {
    key = key->FindSubkey(name);
    if (key == nullptr) return nullptr;
  }
  return key;
}

const HiveKey* FindKey(const HiveKey& top, std::span<const std::string_view> names) {
  const HiveKey* key = &top;
  for (const std::string_view name : names) {
    key = key->FindSubkey(name);
    if (key == nullptr) return nullptr;
  }
  return key;
}

// The names are views into `key_path`, whose characters must outlive them. On failure the list is
// left empty.
Status SplitKeyPath(std::string_view key_path, std::vector<std::string_view>& names) {
  names.clear();
  if (key_path.empty()) return Status();
  std::size_t start = 0;
  while (true) {
    // The minimum turns "not found" into the end of the path. A\B gives A from 0 to 1, then B from
    // 2 to 3; a trailing backslash, as in A\, leaves an empty last name, which is refused.
    const std::size_t end = std::min(key_path.find('\\', start), key_path.size());
    const std::string_view name = key_path.substr(start, end - start);
    // The depth test comes before the push, so 512 names pass and a 513th fails.
    if (name.empty() || !IsStorableLine(name) || names.size() == kMaxKeyDepth) {
      names.clear();
      return Error(ErrorCode::kInvalidKeyPath).About(std::string(key_path));
    }
    names.push_back(name);
    if (end == key_path.size()) return Status();
    start = end + 1;
  }
}

}  // namespace quenlow::registry
