#include "v73/client/installed_beside_libmat.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

namespace mat_v73 {

namespace {

struct CodePlace {
  std::string directory;  // empty if not known
  bool inProgram = false;  // linked into the program, not a shared library
};

// Where libmat's code lies: the shared library it was loaded from, or the
// program it is linked into (whose link map entry has no name; dladdr
// would give the name the program was started by).
const CodePlace &codePlace() {
  static const CodePlace place = [] {
    CodePlace found;
    Dl_info info;
    link_map *map = nullptr;
    if (dladdr1(reinterpret_cast<void *>(&findHelper), &info, reinterpret_cast<void **>(&map),
                RTLD_DL_LINKMAP) == 0) {
      return found;
    }
    found.inProgram = map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0';
    char resolved[PATH_MAX];
    if (realpath(found.inProgram ? "/proc/self/exe" : map->l_name, resolved) == nullptr) return found;
    std::string file = resolved;
    found.directory = file.substr(0, file.rfind('/'));
    return found;
  }();
  return place;
}

// `name` beside libmat's code, and where it is installed relative to
// libmat's directory or to the programs' (null: beside libmat).
HelperPlaces placesOf(const char *name, const char *fromLibmat, const char *fromPrograms) {
  HelperPlaces places;
  places.name = name;
  const CodePlace &code = codePlace();
  if (code.directory.empty()) return places;
  places.beside = code.directory + "/" + name;
  const char *installed = code.inProgram ? fromPrograms : fromLibmat;
  if (installed != nullptr) places.installed = code.directory + "/" + installed + "/" + name;
  return places;
}

}  // namespace

HelperPlaces readerProgramPlaces() {
  return placesOf("mat_v73_reader", MAT_V73_READER_DIR_FROM_LIBMAT, MAT_V73_READER_DIR_FROM_PROGRAMS);
}

std::string findHelper(const HelperPlaces &places, int mode) {
  for (const std::string *place : {&places.beside, &places.installed}) {
    if (!place->empty() && access(place->c_str(), mode) == 0) return *place;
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
