// Writing a hive in the layout of a Windows .reg export (version 5.00), as regedit writes it.
#pragma once

#include <string>

#include "platform/registry/hive_tree.h"

namespace quenlow::registry {

// Every key gets its own section, also one without values, so that it still exists when read
// back. Lines end in LF; hex lists wrap after about 77 columns with a backslash, and continuation
// lines start with two spaces.
std::string FormatHive(const HiveKey& top);

}  // namespace quenlow::registry
