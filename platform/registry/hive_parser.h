// Reading the text of a hive file: the layout of a Windows .reg export (version 5.00).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/registry/hive_tree.h"
#include "platform/registry/registry.h"

namespace quenlow::registry {

struct HiveParseError {
  std::size_t line = 0;  // 1-based, counted in the file as it is (a BOM does not count)
  ErrorCode problem = ErrorCode::kNone;  // one of the kHive... codes
  std::string subject;                   // the short piece at fault, when it can be shown
};

// Fills `top` (named after `root`) from `text`. A zero-length text is an empty hive. Accepts a
// UTF-8 BOM, CRLF or LF line ends, ';' comment lines, blank lines and hex lists continued with a
// trailing backslash. Sections and values that occur twice merge: a value keeps the spelling and
// position of its first occurrence and the data of its last one.
bool ParseHive(std::string_view text, Root root, HiveKey& top, HiveParseError& error);

}  // namespace quenlow::registry
