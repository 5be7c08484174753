// The program's version resource: string tables keyed by language and code page, embedded in
// the program file as the ELF section ".quenlow_version" and read back from the file.
//
// Layout of the section: a sequence of NUL-terminated strings. The magic "QVR1"; then per table
// its key ("\StringFileInfo\041103A4": language 0x0411, code page 932 = 0x03A4), name and value
// strings alternating, and an empty string closing the table; an empty string in place of a
// table key closes the resource. Values are bytes in the table's code page.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenlow::gui {

inline constexpr std::string_view kVersionSectionName = ".quenlow_version";
inline constexpr std::string_view kVersionResourceMagic = "QVR1";
inline constexpr std::string_view kStringFileInfoJapanese = "\\StringFileInfo\\041103A4";

// Bytes of `parts`, each followed by a NUL: the section's contents at compile time.
constexpr std::size_t JoinedSize(std::span<const std::string_view> parts) {
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size() + 1;
  return size;
}

template <std::size_t kSize>
constexpr std::array<char, kSize> JoinWithNuls(std::span<const std::string_view> parts) {
  std::array<char, kSize> joined{};
  std::size_t at = 0;
  for (const std::string_view part : parts) {
    for (const char byte : part) joined[at++] = byte;
    joined[at++] = '\0';
  }
  return joined;
}

struct VersionValue {
  std::string name;
  std::string value;  // in the table's code page
};

struct VersionStringTable {
  std::string key;  // for example "\StringFileInfo\041103A4"
  std::vector<VersionValue> values;
};

// The section contents for `tables`.
std::string EncodeVersionResource(const std::vector<VersionStringTable>& tables);

class VersionResource {
 public:
  // Nothing when `block` does not hold a well-formed resource.
  static std::optional<VersionResource> Parse(std::string_view block);

  // The value at `sub_block`, a table key followed by "\" and the value name, for example
  // "\StringFileInfo\041103A4\ProductName". Keys and names compare without regard to letter
  // case. Nothing when the table or the value is missing.
  std::optional<std::string> QueryValue(std::string_view sub_block) const;

 private:
  std::vector<VersionStringTable> tables_;
};

}  // namespace quenlow::gui
