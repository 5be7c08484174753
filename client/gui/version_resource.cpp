/*
 * Writes version string tables as one block of NUL-terminated strings and reads such a block back.
 * After the magic, each table is its key, its name and value pairs and an empty string, and one
 * more empty string closes the block. QueryValue then searches the parsed tables.
 */
#include "client/gui/version_resource.h"

#include <algorithm>

#include "common/text.h"

namespace quenlow::gui {
namespace {

using text::EqualsIgnoringAsciiCase;

// Hands out the block's NUL-terminated strings one by one.
class StringReader {
 public:
  // Keeps only a view, so the block must outlive the reader and the views it hands out.
  explicit StringReader(std::string_view block) : rest_(block) {}

  std::optional<std::string_view> Next() {
    const std::size_t end = rest_.find('\0');
    // A tail without its NUL counts as no string, so Parse refuses a truncated block.
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view text = rest_.substr(0, end);
    rest_.remove_prefix(end + 1);
    return text;
  }

 private:
  std::string_view rest_;
};

}  // namespace

std::string EncodeVersionResource(const std::vector<VersionStringTable>& tables) {
  std::string block;
  const auto append = [&block](std::string_view text) {
    block.append(text);
    block.push_back('\0');
  };
  append(kVersionResourceMagic);
  for (const VersionStringTable& table : tables) {
    append(table.key);
    for (const VersionValue& value : table.values) {
      append(value.name);
      append(value.value);
    }
    // An empty string ends the table, so an empty key or name in the input would be read back as
    // an end mark.
    append({});
  }
  append({});
  return block;
}

std::optional<VersionResource> VersionResource::Parse(std::string_view block) {
  StringReader reader(block);
  // An empty optional never equals the magic, so an empty block fails here too.
  if (reader.Next() != kVersionResourceMagic) return std::nullopt;
  VersionResource resource;
  for (;;) {
    const std::optional<std::string_view> key = reader.Next();
    if (!key) return std::nullopt;
    if (key->empty()) return resource;
    VersionStringTable& table = resource.tables_.emplace_back();
    table.key = *key;
    for (;;) {
      const std::optional<std::string_view> name = reader.Next();
      if (!name) return std::nullopt;
      if (name->empty()) break;
      // Only names are tested for emptiness; an empty value is valid.
      const std::optional<std::string_view> value = reader.Next();
      if (!value) return std::nullopt;
      table.values.push_back({std::string(*name), std::string(*value)});
    }
  }
}

std::optional<std::string> VersionResource::QueryValue(std::string_view sub_block) const {
  // Splits at the last backslash: "a\b\c" gives key "a\b" and name "c".
  const std::size_t split = sub_block.rfind('\\');
  if (split == std::string_view::npos) return std::nullopt;
  const std::string_view key = sub_block.substr(0, split);
  const std::string_view name = sub_block.substr(split + 1);
  for (const VersionStringTable& table : tables_) {
    if (!EqualsIgnoringAsciiCase(table.key, key)) continue;
    for (const VersionValue& value : table.values) {
      if (EqualsIgnoringAsciiCase(value.name, name)) return value.value;
    }
  }
  return std::nullopt;
}

}  // namespace quenlow::gui
