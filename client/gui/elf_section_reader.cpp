/*
 * Looks a section up by name in an ELF file, reading only the pieces it needs. ReadElfSection
 * checks the identification bytes and picks the 32-bit or 64-bit layout; FindSection then goes
 * from the file header to the section name table, and walks the section headers until a name
 * matches. Each read goes through ReadAt, and sizes taken from the file are checked against a
 * limit before memory is allocated for them.
 */
#include "client/gui/elf_section_reader.h"

#include <elf.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

namespace quenlow::gui {
namespace {

constexpr unsigned char kNativeByteOrder =
    std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

// Reads `size` bytes at `offset`; false when the file is shorter.
bool ReadAt(std::ifstream& file, std::uint64_t offset, void* into, std::size_t size) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max())) return false;
  // Clears the state a short read leaves behind, which would make the seek fail.
  file.clear();
  file.seekg(static_cast<std::streamoff>(offset));
  if (!file) return false;
  file.read(static_cast<char*>(into), static_cast<std::streamsize>(size));
  return file.gcount() == static_cast<std::streamsize>(size);
}

struct ElfClass32 {
  using Header = Elf32_Ehdr;
  using SectionHeader = Elf32_Shdr;
};
struct ElfClass64 {
  using Header = Elf64_Ehdr;
  using SectionHeader = Elf64_Shdr;
};

template <typename Class>
std::optional<std::string> FindSection(std::ifstream& file, std::string_view name) {
  using Header = typename Class::Header;
  using SectionHeader = typename Class::SectionHeader;
  Header header{};
  if (!ReadAt(file, 0, &header, sizeof header)) return std::nullopt;
  // A zero offset means there is no section table; another entry size would not fit the struct
  // that is read.
  if (header.e_shoff == 0 || header.e_shentsize != sizeof(SectionHeader)) return std::nullopt;

  const auto read_section_header = [&](std::uint64_t index, SectionHeader& section) {
    return ReadAt(file, header.e_shoff + index * sizeof(SectionHeader), &section, sizeof section);
  };
  // With many sections the real count and string-table index live in section header 0.
  std::uint64_t count = header.e_shnum;
  // Either escape can occur alone: a count of 0 takes sh_size of section 0, an index of SHN_XINDEX
  // takes its sh_link.
  std::uint64_t names_index = header.e_shstrndx;
  if (count == 0 || names_index == SHN_XINDEX) {
    SectionHeader first{};
    if (!read_section_header(0, first)) return std::nullopt;
    if (count == 0) count = first.sh_size;
    if (names_index == SHN_XINDEX) names_index = first.sh_link;
  }
  // Bounds the walk below when a damaged file claims a huge count.
  if (count == 0 || count > 0xFFFFFF || names_index >= count) return std::nullopt;

  SectionHeader names{};
  if (!read_section_header(names_index, names) || names.sh_type == SHT_NOBITS) return std::nullopt;
  // The limit is 1 MiB (64 KiB times 16).
  if (names.sh_size > kMaxSectionBytes * 16) return std::nullopt;
  std::vector<char> name_table(names.sh_size);
  if (!ReadAt(file, names.sh_offset, name_table.data(), name_table.size())) return std::nullopt;

  for (std::uint64_t index = 0; index < count; ++index) {
    SectionHeader section{};
    if (!read_section_header(index, section)) return std::nullopt;
    // Skips just this section, and keeps the subtraction for `room` from wrapping.
    if (section.sh_name >= name_table.size()) continue;
    const char* section_name = name_table.data() + section.sh_name;
    const std::size_t room = name_table.size() - section.sh_name;
    const std::size_t length = strnlen(section_name, room);
    // A length equal to `room` means the name has no terminator inside the table: at offset 15 of
    // 20 bytes, five non-zero bytes are no match.
    if (length == room || std::string_view(section_name, length) != name) continue;
    if (section.sh_type == SHT_NOBITS) return std::string();
    if (section.sh_size > kMaxSectionBytes) return std::nullopt;
    std::string contents(section.sh_size, '\0');
    if (!ReadAt(file, section.sh_offset, contents.data(), contents.size())) return std::nullopt;
    return contents;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadElfSection(const std::filesystem::path& file_path,
                                          std::string_view name) {
  std::ifstream file(file_path, std::ios::binary);
  if (!file) return std::nullopt;
  unsigned char ident[EI_NIDENT] = {};
  if (!ReadAt(file, 0, ident, sizeof ident)) return std::nullopt;
  // Headers are read straight into structs without swapping bytes, so the other byte order would
  // give wrong numbers.
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != kNativeByteOrder) {
    return std::nullopt;
  }
  switch (ident[EI_CLASS]) {
    case ELFCLASS32:
      return FindSection<ElfClass32>(file, name);
    case ELFCLASS64:
      return FindSection<ElfClass64>(file, name);
    default:
      return std::nullopt;
  }
}

}  // namespace quenlow::gui
