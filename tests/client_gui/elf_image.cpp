/*
 * Lays out a whole ELF file in one string: file header, section contents in the given order,
 * section-name table and, last, the section header table. BuildElfImage only picks the 32-bit or
 * 64-bit pair of structs, and Build does the work for both. Each offset is read from the string's
 * length just before the append it describes, so the order of the steps is the layout.
 */
#include "tests/client_gui/elf_image.h"

#include <elf.h>

#include <bit>
#include <cstring>

namespace quenlow::gui::testing {
namespace {

template <typename Header, typename SectionHeader>
std::string Build(unsigned char elf_class, const std::vector<ElfSection>& sections) {
  // Holds the place of the file header, which is copied in at the end because the table's offset
  // and count are known only then.
  std::string image(sizeof(Header), '\0');
  std::vector<SectionHeader> headers(1);  // the null section
  // The leading NUL makes name offset 0 the empty name, as the null section needs. A first section
  // ".a" thus gets offset 1 and the next one offset 4.
  std::string names(1, '\0');

  const auto add = [&](const std::string& name, const std::string& contents, std::uint32_t type) {
    SectionHeader header{};
    header.sh_name = static_cast<std::uint32_t>(names.size());
    names += name;
    names += '\0';
    header.sh_type = type;
    header.sh_offset = image.size();
    header.sh_size = contents.size();
    image += contents;
    headers.push_back(header);
  };
  for (const ElfSection& section : sections) add(section.name, section.contents, SHT_PROGBITS);
  // The name table names itself too, so its own name goes in before its contents are taken.
  SectionHeader names_header{};
  names_header.sh_name = static_cast<std::uint32_t>(names.size());
  names += ".shstrtab";
  names += '\0';
  names_header.sh_type = SHT_STRTAB;
  names_header.sh_offset = image.size();
  names_header.sh_size = names.size();
  image += names;
  headers.push_back(names_header);

  Header header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = elf_class;
  header.e_ident[EI_DATA] = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_EXEC;
  header.e_version = EV_CURRENT;
  header.e_ehsize = sizeof(Header);
  header.e_shentsize = sizeof(SectionHeader);
  header.e_shnum = static_cast<std::uint16_t>(headers.size());
  // The name table's header was pushed last, so its index is the count less one.
  header.e_shstrndx = static_cast<std::uint16_t>(headers.size() - 1);
  header.e_shoff = image.size();
  image.append(reinterpret_cast<const char*>(headers.data()),
               headers.size() * sizeof(SectionHeader));
  std::memcpy(image.data(), &header, sizeof header);
  return image;
}

}  // namespace

std::string BuildElfImage(ElfClass elf_class, const std::vector<ElfSection>& sections) {
  if (elf_class == ElfClass::k32) return Build<Elf32_Ehdr, Elf32_Shdr>(ELFCLASS32, sections);
  return Build<Elf64_Ehdr, Elf64_Shdr>(ELFCLASS64, sections);
}

}  // namespace quenlow::gui::testing
