#include "plugin_loader.h"

#include <dlfcn.h>

#include "host_operations_needed.h"

namespace {

const char *const kGatewayNames[] = {"mexFunction", "_mexFunction"};

}  // namespace

bool loadPlugin(const std::string &path, LoadedPlugin &plugin, std::string &error) {
  // A name without a slash would be searched for on the library path; the
  // caller means a file.
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char *reason = dlerror();
    error = "cannot load plug-in " + path + ": " + (reason != nullptr ? reason : "unknown reason");
    // dlopen names the first undefined symbol it met; the plug-in's author
    // wants every host operation this host lacks, at once.
    std::vector<std::string> missing = hostOperationsMissing(file);
    if (!missing.empty()) {
      error = "cannot load plug-in " + path + ": it needs host operations this host does not provide:";
      for (size_t i = 0; i < missing.size(); ++i) error += (i == 0 ? " " : ", ") + missing[i];
      error += " (call_plugin --help lists those it provides)";
    }
    return false;
  }
  for (const char *name : kGatewayNames) {
    void *symbol = dlsym(handle, name);
    if (symbol != nullptr) {
      plugin.handle = handle;
      plugin.gateway = reinterpret_cast<mexGateway *>(symbol);
      plugin.gatewayName = name;
      return true;
    }
  }
  dlclose(handle);
  error = "plug-in " + path + " exports neither mexFunction nor _mexFunction";
  return false;
}

void unloadPlugin(LoadedPlugin &plugin) {
  if (plugin.handle != nullptr) dlclose(plugin.handle);
  plugin = LoadedPlugin();
}
