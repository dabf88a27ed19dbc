// libhdf5 in this process, on request: the module libmat_v73_in_process,
// found beside libmat and loaded the first time a file is opened this way.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/environment_switches.h"
#include "v73/client/installed_beside_libmat.h"
#include "v73/client/plan_source.h"

namespace mat_v73 {

namespace {

using OpenInProcess = PlanSource *(*)(const char *path, int forExamination);

struct Module {
  OpenInProcess entry = nullptr;
  std::string failure;  // why there is no entry
};

// The module's entry, or why there is none: it is missing or cannot be
// loaded.
const Module &module() {
  static const Module loaded = [] {
    Module module;
    const HelperPlaces places = inProcessModulePlaces();
    std::string path = findHelper(places, R_OK);
    if (path.empty()) {
      module.failure = missingHelperText(places);
      return module;
    }
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) {
      module.entry = reinterpret_cast<OpenInProcess>(dlsym(handle, "mat_v73_open_in_process"));
    }
    if (module.entry == nullptr) {
      const char *error = dlerror();
      module.failure = path + " cannot be loaded" + (error != nullptr ? std::string(": ") + error : "");
    }
    return module;
  }();
  return loaded;
}

}  // namespace

bool readsInThisProcess() { return environmentSwitches().v73InProcess; }

bool readerAvailable(std::string &why) {
  if (readsInThisProcess()) {
    why = module().failure;
  } else {
    const HelperPlaces places = readerProgramPlaces();
    why = findHelper(places, X_OK).empty() ? missingHelperText(places) : std::string();
  }
  return why.empty();
}

std::unique_ptr<PlanSource> openInThisProcess(const char *path, bool forExamination) {
  OpenInProcess entry = module().entry;
  if (entry == nullptr) return nullptr;
  return std::unique_ptr<PlanSource>(entry(path, forExamination ? 1 : 0));
}

}  // namespace mat_v73
