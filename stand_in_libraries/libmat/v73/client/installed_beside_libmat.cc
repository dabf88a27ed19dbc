#include "v73/client/installed_beside_libmat.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#endif

#include "v73/client/child_process.h"

namespace mat_v73 {

namespace {

struct CodePlace {
  std::string directory;  // empty if not known
  bool inProgram = false;  // linked into the program, not a shared library
};

#if defined(_WIN32)
// The module (libmat.dll, or the program it is linked into) that holds
// this code, from its own handle: never the current directory or PATH. Its
// directory is given in UTF-8, as child_process.h takes programs.
CodePlace findCodePlace() {
  CodePlace found;
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&findCodePlace), &module)) {
    return found;
  }
  found.inProgram = module == GetModuleHandleW(nullptr);
  std::wstring file(32768, L'\0');
  DWORD length = GetModuleFileNameW(module, &file[0], static_cast<DWORD>(file.size()));
  if (length == 0 || length >= file.size()) return found;
  file.resize(length);
  file.resize(file.find_last_of(L"\\/") == std::wstring::npos ? 0 : file.find_last_of(L"\\/"));
  int bytes = WideCharToMultiByte(CP_UTF8, 0, file.data(), static_cast<int>(file.size()), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return found;
  found.directory.resize(static_cast<size_t>(bytes));
  WideCharToMultiByte(CP_UTF8, 0, file.data(), static_cast<int>(file.size()), &found.directory[0], bytes, nullptr,
                      nullptr);
  return found;
}
#else
// The shared library libmat's code was loaded from, or the program it is
// linked into (whose link map entry has no name; dladdr would give the
// name the program was started by).
CodePlace findCodePlace() {
  CodePlace found;
  Dl_info info;
  link_map *map = nullptr;
  if (dladdr1(reinterpret_cast<void *>(&findCodePlace), &info, reinterpret_cast<void **>(&map),
              RTLD_DL_LINKMAP) == 0) {
    return found;
  }
  found.inProgram = map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0';
  char resolved[PATH_MAX];
  if (realpath(found.inProgram ? "/proc/self/exe" : map->l_name, resolved) == nullptr) return found;
  std::string file = resolved;
  found.directory = file.substr(0, file.rfind('/'));
  return found;
}
#endif

const CodePlace &codePlace() {
  static const CodePlace place = findCodePlace();
  return place;
}

// `name` beside libmat's code, and where it is installed relative to
// libmat's directory or to the programs' (null: beside libmat).
HelperPlaces placesOf(const char *name, const char *fromLibmat, const char *fromPrograms) {
#if defined(_WIN32)
  const char *separator = "\\";
#else
  const char *separator = "/";
#endif
  HelperPlaces places;
  places.name = name;
  const CodePlace &code = codePlace();
  if (code.directory.empty()) return places;
  places.beside = code.directory + separator + name;
  const char *installed = code.inProgram ? fromPrograms : fromLibmat;
  if (installed != nullptr && installed[0] != '\0') {
    places.installed = code.directory + separator + installed + separator + name;
  }
  return places;
}

}  // namespace

HelperPlaces readerProgramPlaces() {
  return placesOf(readerProgramName(), MAT_V73_READER_DIR_FROM_LIBMAT, MAT_V73_READER_DIR_FROM_PROGRAMS);
}

std::string findHelper(const HelperPlaces &places) {
  for (const std::string *place : {&places.beside, &places.installed}) {
    if (!place->empty() && isProgram(*place)) return *place;
  }
  return std::string();
}

std::string missingHelperText(const HelperPlaces &places) {
  if (places.beside.empty()) return places.name + " cannot be looked for: libmat's own place is not known";
  std::string text = places.name + " is not at " + places.beside;
  if (!places.installed.empty()) text += " nor at " + places.installed;
  return text;
}

}  // namespace mat_v73
