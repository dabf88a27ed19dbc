#include "windows_build.h"

#include <cstdio>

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
  ProcessResult result = runProcess(argv, options);
  // On a loaded machine Wine now and then ends a program at its start, with
  // status 1 and not a byte written (seen once in some thousand runs, never
  // again on the same input): such a run is made once more, and said so.
  // Every program run here writes something whenever it fails.
  if (result.exited && result.status != 0 && result.out.empty() && result.err.empty()) {
    std::fprintf(stderr, "note: %s ended with status %d and wrote nothing under Wine; run again\n",
                 program.c_str(), result.status);
    result = runProcess(argv, options);
  }
  return result;
}

std::string withCrlf(const std::string &text) {
  std::string converted;
  for (char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}
