// The command line of kestrum-explain.
#ifndef KESTRUM_EXPLAIN_COMMAND_LINE_H
#define KESTRUM_EXPLAIN_COMMAND_LINE_H

#include <string>

struct ExaminationRequest {
  bool help = false;
  bool version = false;
  bool json = false;
  std::string file;
  bool salvage = false;
  std::string salvagePath;
  bool force = false;  // write over an existing salvagePath or recoverPath
  bool recover = false;
  std::string recoverPath;
  std::string badRangesPath;  // empty: no bytes named lost
  bool assumeZeroPagesLost = false;
  bool writeUnverified = false;
};

// Reads the arguments after the program's name; false with `error` set for
// a command line that does not fit the usage.
bool parseCommandLine(int argc, const char *const argv[], ExaminationRequest &request, std::string &error);

extern const char kUsageText[];

#endif
