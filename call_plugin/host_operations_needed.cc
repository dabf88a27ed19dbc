/*
 * Reads a plug-in file whole and checks that it is a 64-bit ELF file of this machine's byte order.
 * It then walks every dynamic symbol section and keeps the undefined global symbols whose names
 * start with mx, mex or mat followed by an uppercase letter. Of those, it reports the ones that
 * dlsym cannot find in the running process. Every offset and count taken from the file passes
 * through holds before any bytes are copied out. A file that cannot be read or parsed gives an
 * empty list, not an error.
 */
#include "host_operations_needed.h"

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Plug-ins are small; a larger file is not read.
constexpr std::streamoff kLargestFile = std::streamoff(1) << 30;

// The letter after the prefix must be uppercase, so "mxGetPr" and "mexPrintf" match but "matrix"
// does not. "mexPrintf" fails the "mx" prefix at its second letter and matches only "mex".
bool isHostOperationName(const char *name) {
  for (const char *prefix : {"mx", "mex", "mat"}) {
    size_t length = std::strlen(prefix);
    if (std::strncmp(name, prefix, length) == 0 && name[length] >= 'A' && name[length] <= 'Z') return true;
  }
  return false;
}

// The bytes [offset, offset + count * size) lie in `file`.
bool holds(const std::string &file, uint64_t offset, uint64_t count, uint64_t size) {
  // __builtin_mul_overflow rejects a count * size that wraps. offset is compared with the size
  // before the subtraction, so file.size() - offset cannot wrap either.
  uint64_t bytes = 0;
  return !__builtin_mul_overflow(count, size, &bytes) && offset <= file.size() &&
         bytes <= file.size() - offset;
}

bool readFile(const std::string &path, std::string &bytes) {
  // The file is opened at its end (ios::ate) so that tellg gives its size before the whole file is
  // read into memory.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  std::streamoff size = in.tellg();
  if (size < 0 || size > kLargestFile) return false;
  bytes.resize(static_cast<size_t>(size));
  in.seekg(0);
  return static_cast<bool>(in.read(&bytes[0], size));
}

bool isNativeElf64(const Elf64_Ehdr &header) {
  // The e_shentsize test makes the file's header stride equal sizeof(Elf64_Shdr), which the
  // section lambda below assumes when it computes e_shoff + index * sizeof shdr.
  const unsigned char native = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
         header.e_ident[EI_DATA] == native && header.e_shentsize == sizeof(Elf64_Shdr);
}

}  // namespace

std::vector<std::string> hostOperationsMissing(const std::string &path) {
  std::vector<std::string> missing;
  std::string file;
  Elf64_Ehdr header;
  // A file shorter than an ELF header, or one that cannot be read, reports nothing missing.
  if (!readFile(path, file) || file.size() < sizeof header) return missing;
  std::memcpy(&header, file.data(), sizeof header);
  if (!isNativeElf64(header) || !holds(file, header.e_shoff, header.e_shnum, sizeof(Elf64_Shdr))) {
    return missing;
  }
  // Copies a section header out with memcpy, so the file's bytes need no alignment. Indexes below
  // e_shnum are in bounds because of the holds check just above.
  auto section = [&](uint64_t index) {
    Elf64_Shdr shdr;
    std::memcpy(&shdr, file.data() + header.e_shoff + index * sizeof shdr, sizeof shdr);
    return shdr;
  };
  for (uint64_t index = 0; index < header.e_shnum; ++index) {
    const Elf64_Shdr symbols = section(index);
    // sh_link names the string table that holds the symbol names, so it must itself be a section
    // index below e_shnum.
    if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= header.e_shnum) continue;
    const Elf64_Shdr names = section(symbols.sh_link);
    // A trailing partial entry is ignored because the symbol count is sh_size / sizeof(Elf64_Sym).
    if (!holds(file, symbols.sh_offset, symbols.sh_size / sizeof(Elf64_Sym), sizeof(Elf64_Sym)) ||
        !holds(file, names.sh_offset, names.sh_size, 1)) {
      continue;
    }
    for (uint64_t n = 0; n < symbols.sh_size / sizeof(Elf64_Sym); ++n) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, file.data() + symbols.sh_offset + n * sizeof symbol, sizeof symbol);
      // Only undefined (SHN_UNDEF) symbols with global binding count, so weak references are
      // skipped. st_name must lie inside the string table before it is used as an offset.
      if (symbol.st_shndx != SHN_UNDEF || ELF64_ST_BIND(symbol.st_info) != STB_GLOBAL ||
          symbol.st_name >= names.sh_size) {
        continue;
      }
      const char *name = file.data() + names.sh_offset + symbol.st_name;
      // memchr looks for the terminator only up to the end of the string table, so an unterminated
      // name is skipped rather than read past the table.
      if (std::memchr(name, '\0', names.sh_size - symbol.st_name) == nullptr || !isHostOperationName(name)) {
        continue;
      }
      // RTLD_DEFAULT searches the symbols already loaded into the process. The linear find keeps
      // each name once, in the order it is first seen.
      if (dlsym(RTLD_DEFAULT, name) == nullptr &&
          std::find(missing.begin(), missing.end(), name) == missing.end()) {
        missing.push_back(name);
      }
    }
  }
  return missing;
}
