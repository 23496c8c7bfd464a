// Reads the dynamic symbol table of libhalvern.so and compares the defined,
// globally visible symbols with the list of exports.
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/exported_symbols.h"

namespace {

// Answers an empty set for a file that is missing, shorter than the header or not 64-bit ELF; the
// test asserts on that first, so a wrong path does not read as a list of missing exports.
std::set<std::string> DefinedDynamicSymbols(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  if (bytes.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return names;
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    // Copied out because the bytes need not be aligned for the struct; the stride is the file's
    // own entry size.
    std::memcpy(&sections[i], bytes.data() + header.e_shoff + i * header.e_shentsize, sizeof(Elf64_Shdr));
  }
  for (const auto& section : sections) {
    if (section.sh_type != SHT_DYNSYM) continue;
    // For a symbol table, sh_link is the index of the string section that holds its names.
    const Elf64_Shdr& strings = sections.at(section.sh_link);
    for (std::size_t off = 0; off + sizeof(Elf64_Sym) <= section.sh_size; off += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      std::memcpy(&sym, bytes.data() + section.sh_offset + off, sizeof sym);
      const int bind = ELF64_ST_BIND(sym.st_info);
      // Undefined entries are imports; the null symbol at index 0 drops out here too.
      if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      if (ELF64_ST_VISIBILITY(sym.st_other) != STV_DEFAULT) continue;
      names.insert(std::string(bytes.data() + strings.sh_offset + sym.st_name));
    }
  }
  return names;
}

TEST(ExportedSymbols, ExactlyTheHvExports) {
  const std::set<std::string> found = DefinedDynamicSymbols(HALVERN_TEST_LIBRARY);
  ASSERT_FALSE(found.empty());
  // A name listed twice would collapse in the set and show here.
  EXPECT_EQ(halvern::test::ExpectedExports().size(), 38u);
  EXPECT_EQ(found, halvern::test::ExpectedExports());
}

}  // namespace
