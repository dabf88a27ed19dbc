#include "windows_build.h"

std::string windowsBinary(const std::string &fileName) {
  return std::string(WINDOWS_BIN_DIR) + "/" + fileName;
}

std::string pluginSuffix() { return PLUGIN_SUFFIX; }

std::string peMagic() { return PE_MAGIC; }

std::string objdumpProgram() { return MINGW_OBJDUMP; }

std::string wineUnavailable() { return WINE_SKIPPED; }

// Runs the program under Wine's loader for the build, in the tests' own
// prefix and without Wine's diagnostics on standard error.
ProcessResult runUnderWine(const std::string &program, const std::vector<std::string> &arguments,
                           int timeoutSeconds) {
  std::vector<std::string> argv{WINE_LOADER, program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ProcessOptions options;
  options.environment = {"WINEPREFIX=" WINE_PREFIX, "WINEDEBUG=-all"};
  options.timeoutSeconds = timeoutSeconds;
  return runProcess(argv, options);
}

std::string withCrlf(const std::string &text) {
  std::string converted;
  for (char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}
