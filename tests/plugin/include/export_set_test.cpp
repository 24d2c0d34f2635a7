// The built plug-in makes visible exactly the exports of its list: every listed export
// is a defined dynamic symbol of the module, and no other symbol is defined there
// (anything else the linker let through could clash with the engine's own symbols).
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "support/temp_dir.h"

namespace {

std::set<std::string> listedExports() {
  return {
#define KOBAL_FRAMES_EXPORT(name, member, returnType, parameters) #name,
#include "KobalFramesExports.def"
#undef KOBAL_FRAMES_EXPORT
  };
}

// The names of the symbols the module's dynamic symbol table defines with global or
// weak binding: what dlsym can find in it.
std::set<std::string> definedDynamicSymbols(const std::string& bytes) {
  std::set<std::string> names;
  const char* base = bytes.data();
  EXPECT_GE(bytes.size(), sizeof(Elf64_Ehdr));
  if (bytes.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr header;
  std::memcpy(&header, base, sizeof header);
  EXPECT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
  EXPECT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
  const auto section = [&](std::size_t index) {
    Elf64_Shdr s;
    std::memcpy(&s, base + header.e_shoff + index * sizeof(Elf64_Shdr), sizeof s);
    return s;
  };
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr table = section(i);
    if (table.sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr strings = section(table.sh_link);
    for (std::size_t offset = 0; offset + sizeof(Elf64_Sym) <= table.sh_size;
         offset += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, base + table.sh_offset + offset, sizeof symbol);
      const unsigned binding = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) {
        continue;
      }
      names.insert(base + strings.sh_offset + symbol.st_name);
    }
  }
  return names;
}

TEST(ExportSet, ThePluginDefinesExactlyItsListedExports) {
  const std::string bytes = test::readFile(KOBAL_PLUGIN_PATH);
  EXPECT_EQ(definedDynamicSymbols(bytes), listedExports());
}

}  // namespace
