// Reading and writing a whole file at once, for tests and benchmarks.
#pragma once

#include <filesystem>
#include <string>

namespace quenlow::testing {

// The file's bytes as they are; empty when it is missing or unreadable (tests poll for files that
// a child has yet to write).
std::string ReadTextFile(const std::filesystem::path& path);

// Replaces the file with `text` byte for byte, creating the folders above it. Throws when the file
// cannot be written, so that a test never goes on with a fixture that is not there.
void WriteTextFile(const std::filesystem::path& path, const std::string& text);

}  // namespace quenlow::testing
