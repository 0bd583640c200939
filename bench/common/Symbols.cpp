/*
 * Finds a function in a loaded library by reading the symbol table of the library's file, which
 * also lists local functions that dlsym does not see. FunctionInLibrary asks the dynamic linker
 * for the load address through FindLibrary, then has SymbolValue search the file's bytes, and adds
 * the two results. Loaded takes the wanted path into that walk and brings the base address out.
 */
#include "bench/common/Symbols.h"

#include <elf.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace kvtbench {
namespace {

struct Loaded {
  std::string path;  // the library's file, its real path
  ElfW(Addr) base = 0;
  bool found = false;
};

std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  // Both sides of the comparison in FindLibrary pass through here, so a symbolic link and its
  // target match; a path that cannot be resolved is compared as it stands.
  return realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

int FindLibrary(dl_phdr_info* info, size_t, void* data) {
  auto* loaded = static_cast<Loaded*>(data);
  // The main program is listed with an empty name. Answering 0 continues the walk over the
  // modules, 1 ends it.
  if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
  if (RealPath(info->dlpi_name) != loaded->path) return 0;
  loaded->base = info->dlpi_addr;
  loaded->found = true;
  return 1;
}

// The value of the function symbol of that name in the ELF file, or 0.
ElfW(Addr) SymbolValue(const std::vector<char>& file, const std::string& name) {
  if (file.size() < sizeof(ElfW(Ehdr))) return 0;
  ElfW(Ehdr) header;
  std::memcpy(&header, file.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_shentsize != sizeof(ElfW(Shdr)) ||
      header.e_shoff + header.e_shnum * sizeof(ElfW(Shdr)) > file.size())
    return 0;
  std::vector<ElfW(Shdr)> sections(header.e_shnum);
  std::memcpy(sections.data(), file.data() + header.e_shoff, header.e_shnum * sizeof(ElfW(Shdr)));
  for (const ElfW(Shdr) & table : sections) {
    // Only the full table is searched, not the dynamic one. Its sh_link is the index of the
    // section that holds its names.
    if (table.sh_type != SHT_SYMTAB || table.sh_link >= sections.size() ||
        table.sh_offset + table.sh_size > file.size())
      continue;
    const ElfW(Shdr)& names = sections[table.sh_link];
    if (names.sh_offset + names.sh_size > file.size()) continue;
    const size_t count = table.sh_size / sizeof(ElfW(Sym));
    for (size_t i = 0; i < count; ++i) {
      ElfW(Sym) symbol;
      // Copied out, since an entry's place in the byte buffer need not be aligned for the struct.
      std::memcpy(&symbol, file.data() + table.sh_offset + i * sizeof symbol, sizeof symbol);
      // A function the library only imports has the value 0 and is passed over.
      if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_value == 0 ||
          symbol.st_name >= names.sh_size)
        continue;
      const char* symbolName = file.data() + names.sh_offset + symbol.st_name;
      if (strnlen(symbolName, names.sh_size - symbol.st_name) == name.size() && name == symbolName)
        return symbol.st_value;
    }
  }
  return 0;
}

}  // namespace

void* FunctionInLibrary(const std::string& file, const std::string& name) {
  Loaded loaded;
  loaded.path = RealPath(file);
  dl_iterate_phdr(&FindLibrary, &loaded);
  if (!loaded.found) return nullptr;
  // A file that cannot be opened leaves the contents empty, which SymbolValue answers with 0.
  std::ifstream in(loaded.path, std::ios::binary);
  const std::vector<char> contents((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  const ElfW(Addr) value = SymbolValue(contents, name);
  if (value == 0) return nullptr;
  // The value counts from the load base: base 0x7f0000000000 and value 0x1a40 give 0x7f0000001a40.
  return reinterpret_cast<void*>(loaded.base + value);
}

}  // namespace kvtbench
