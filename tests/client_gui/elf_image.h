// Minimal ELF files made in memory, to give the version-resource reader files with and without
// the section it looks for.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quenlow::gui::testing {

enum class ElfClass { k32, k64 };

struct ElfSection {
  std::string name;
  std::string contents;
};

// An ELF file of this machine's byte order holding `sections` (plus the section-name table),
// without program headers: enough for a reader of section headers.
std::string BuildElfImage(ElfClass elf_class, const std::vector<ElfSection>& sections);

}  // namespace quenlow::gui::testing
