// Reading the text of a hive file: the layout of a Windows .reg export (version 5.00).
#pragma once

#include <string_view>

#include "common/error.h"
#include "platform/registry/hive_tree.h"
#include "platform/registry/registry.h"

namespace quenlow::registry {

// The tree (its top named after `root`) that `text` holds. A zero-length text is an empty hive.
// Accepts a UTF-8 BOM, CRLF or LF line ends, ';' comment lines, blank lines and hex lists continued
// with a trailing backslash. Sections and values that occur twice merge: a value keeps the
// spelling and position of its first occurrence and the data of its last one. A text that does
// not parse is an Error with one of the kHive... codes, the 1-based line (counted in the file as
// it is: a BOM does not count) and, when it can be shown, the short piece at fault as `subject`;
// the caller names the file.
Result<HiveKey> ParseHive(std::string_view text, Root root);

}  // namespace quenlow::registry
