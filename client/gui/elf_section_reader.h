// Reads one named section of an ELF file: how the about box finds the version resource in the
// running program file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quenlow::gui {

// Sections larger than this are not taken for a version resource.
inline constexpr std::size_t kMaxSectionBytes = std::size_t{64} * 1024;

// The bytes of the section named `name`. Nothing when the file cannot be read, is not an ELF
// file of this machine's byte order, is damaged, or has no such section (or one larger than
// kMaxSectionBytes). A section without file contents (.bss-like) gives an empty string.
std::optional<std::string> ReadElfSection(const std::filesystem::path& file, std::string_view name);

}  // namespace quenlow::gui
