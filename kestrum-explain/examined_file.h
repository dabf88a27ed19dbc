// What kestrum-explain reports on one file: the examination, the salvage
// when one was asked for, and the summary both reports end with.
#ifndef KESTRUM_EXPLAIN_EXAMINED_FILE_H
#define KESTRUM_EXPLAIN_EXAMINED_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "examination.h"

// What came of --salvage.
struct SalvageOutcome {
  std::string outPath;
  bool written = false;   // outPath holds the salvaged variables
  uint64_t salvaged = 0;  // how many: the intact ones
  std::string why;        // not written: why (nothing intact, or the writer's reason)
};

// What came of --recover.
struct RecoveryOutcome {
  std::string outPath;
  bool written = false;
  uint64_t copied = 0;   // intact variables
  uint64_t rebuilt = 0;  // damaged variables rebuilt
  std::string why;       // not written: why
};

struct ExaminedFile {
  std::string file;  // as given on the command line
  FileExamination examination;
  bool salvageAsked = false;
  SalvageOutcome salvage;
  // The damaged variables were looked at for what survives of them.
  bool recoveryAssessed = false;
  std::vector<LostRanges::Range> lost;  // bytes named lost
  std::string lostSource;               // the mapfile that named them
  bool recoverAsked = false;
  RecoveryOutcome recovery;
};

struct ExaminationSummary {
  uint64_t variables = 0;  // located
  uint64_t intact = 0;
  uint64_t verified = 0;     // intact, their data proven by a checksum
  uint64_t salvageable = 0;  // intact (or whole but for a lost name) and the first of their name
  uint64_t madeUpNames = 0;  // of those, salvaged under names made up for them
  std::vector<std::string> damaged;   // variableLabel of each damaged variable, in file order
  std::vector<std::string> repeated;  // of each variable whose name came earlier
  bool locatedToEnd = true;           // locating did not stop early
  bool fileDamaged = false;           // the file as a whole is damaged (cut short)
  // Bytes in which nothing could be located: stretches skipped before an
  // element located again, and bytes after the last variable (appended
  // zeros too: the file is not as it was written).
  uint64_t unparsedBytes = 0;
  bool allIntact() const {
    return intact == variables && repeated.empty() && locatedToEnd && !fileDamaged && unparsedBytes == 0;
  }
};

ExaminationSummary summarize(const FileExamination &examination);

// True if the variable's name was read: with the rest of its header, or
// (version 7.3) from the root group's list of names though its object was
// not read.
bool nameRead(const VariableExamination &variable);

// The variable's name; "variable N (no name read)" for one whose name was
// not read and "variable N (empty name)" for one whose name is empty, N its
// index.
std::string variableLabel(const VariableExamination &variable);

// The verdict on one variable, in the words both reports use: "damaged",
// "intact, verified by checksum" or "intact (no checksum: data not
// verifiable)".
std::string verdictText(const VariableExamination &variable);

// For a variable whose name came earlier: what a salvage does with it.
std::string repeatText(const VariableExamination &variable);

// For a variable whose name was lost and whose object reads whole: the name
// a salvage gives it.
std::string madeUpNameText(const VariableExamination &variable);

#endif
