#include "v73/recover.h"

#include <limits>
#include <memory>
#include <vector>

#include "common/checked_arithmetic.h"
#include "v73/client/new_file_room.h"
#include "v73/client/plan_source.h"

namespace mat_v73 {

namespace {

// A reader process that ends on a variable is started again without it,
// this many times at most.
constexpr int kMostRestarts = 4;


// The variables a recovery asks about, and what it does with each.
struct Asked {
  Request request;
  std::vector<VariableExamination *> variables;  // one for each of request.names
};

Asked ask(FileExamination &examination, const RecoveryOptions &options, const char *outPath) {
  Asked asked;
  asked.request.path = outPath != nullptr ? outPath : "";
  asked.request.lost = options.lost.ranges();
  asked.request.assumeZeroPagesLost = options.assumeZeroPagesLost;
  asked.request.writeUnverified = options.writeUnverified;
  for (VariableExamination &v : examination.variables) {
    Handling handling = Handling::Copy;
    if (v.fault.found && !isSalvageable(v)) {
      v.recovery = VariableRecovery();
      v.recovery.assessed = true;
      if (!v.described) {
        v.recovery.why = "its header cannot be read: its class and size are not known";
        continue;
      }
      if (v.fault.what == kReaderEndedOnIt) {
        // libhdf5 would crash or loop on it again.
        v.recovery.why = "the reader process ended on it when it was examined: it is not read again";
        continue;
      }
      handling = Handling::Rebuild;
    } else if (v.repeatsName) {
      continue;
    } else if (!options.lost.empty()) {
      handling = v.verified ? Handling::CheckMetadata : Handling::Check;
    }
    // One whose name is lost is copied or rebuilt under the name made up for it.
    asked.request.names.push_back(v.unnamed ? v.madeUpName : v.name);
    asked.request.handling.push_back(handling);
    asked.variables.push_back(&v);
  }
  return asked;
}

// The elements a part of `v` holds.
uint64_t elementsOf(const VariableExamination &v) {
  uint64_t count = 0;
  return checked::product(v.dims, count) ? count : 0;
}

// A variable to check that holds lost bytes is damaged, and rebuilt, not
// copied (whole but for its name, it was to be copied).
void markLost(VariableExamination &v, uint64_t firstLost) {
  v.salvageName.clear();
  v.fault = Fault();
  v.fault.found = true;
  v.fault.what = "bytes it is read from are named as lost, and no checksum proves them";
  v.fault.placed = firstLost != std::numeric_limits<uint64_t>::max();
  v.fault.at = v.fault.placed ? firstLost : 0;
}

// An intact variable that is not in the new file after all.
void notCopied(VariableExamination &v, const std::string &why) {
  markLost(v, std::numeric_limits<uint64_t>::max());
  v.fault.what = why;
  v.recovery = VariableRecovery();
  v.recovery.assessed = true;
  v.recovery.why = why;
}

// A variable the reader wrote under a name made up from where it lies:
// the names libhdf5 read hold bytes named lost, so its own is not proven.
void nameLost(VariableExamination &v, const std::string &writtenAs) {
  v.unnamed = true;
  v.name.clear();
  v.madeUpName = writtenAs;
  if (v.fault.found) return;
  // Whole but for its name: copied under the made-up one.
  v.fault = Fault();
  v.fault.found = true;
  v.fault.what = "its name cannot be proven: the root group's list of names holds bytes named lost";
  v.salvageName = writtenAs;
}

// What the reader has said of each variable asked about.
struct Progress {
  explicit Progress(size_t variables) : found(variables, false), copied(variables, false) {}
  std::vector<bool> found;   // its findings, when checked or rebuilt
  std::vector<bool> copied;  // copied whole into the new file
};

// Takes the reader's findings into the examination; false if they do not
// answer what was asked.
bool take(Asked &asked, std::vector<RecoveredVariable> &found, Progress &progress) {
  for (RecoveredVariable &variable : found) {
    uint64_t at = variable.position;
    if (at >= asked.variables.size()) return false;
    Handling handling = asked.request.handling[at];
    VariableExamination &v = *asked.variables[at];
    if (variable.copied || variable.notCopied) {
      // Intact, and found so where it was checked.
      if (progress.copied[at] || handling == Handling::Rebuild ||
          (isChecked(handling) && (!progress.found[at] || v.fault.found))) {
        return false;
      }
      progress.copied[at] = true;
      if (variable.notCopied) notCopied(v, variable.recovery.why);
      if (variable.copied && !variable.writtenAs.empty()) nameLost(v, variable.writtenAs);
      continue;
    }
    if (progress.found[at] || handling == Handling::Copy ||
        (variable.lostBytes && !isChecked(handling))) {
      return false;
    }
    progress.found[at] = true;
    for (const PartRecovery &part : variable.recovery.parts) {
      // A dense array's values are as many as its elements; cells, structs
      // and sparse arrays count their members and stored values.
      bool dense = !v.sparse && part.part != "members";
      if (dense && part.elements != elementsOf(v)) return false;
    }
    if (variable.lostBytes) markLost(v, variable.firstLost);
    if (v.fault.found) v.recovery = std::move(variable.recovery);
    if (v.fault.found && !variable.writtenAs.empty()) nameLost(v, variable.writtenAs);
    if (v.unnamed && v.recovery.rebuilt) {
      v.recovery.notes.insert(v.recovery.notes.begin(),
                              "its name is lost: rebuilt under the name made up for it, " + v.madeUpName);
    }
  }
  return true;
}

// The variable the reader was at when it ended: it rebuilds the damaged
// variables first, in order, then checks the others, then copies the
// intact ones in order. Null if it had done them all.
VariableExamination *unanswered(const Asked &asked, const Progress &progress, bool &copying) {
  copying = false;
  for (bool checking : {false, true}) {
    for (size_t i = 0; i < asked.variables.size(); ++i) {
      Handling handling = asked.request.handling[i];
      bool asks = checking ? isChecked(handling) : handling == Handling::Rebuild;
      if (asks && !progress.found[i]) return asked.variables[i];
    }
  }
  copying = !asked.request.path.empty();
  for (size_t i = 0; copying && i < asked.variables.size(); ++i) {
    if (!progress.copied[i] && !asked.variables[i]->fault.found) return asked.variables[i];
  }
  return nullptr;
}

}  // namespace

bool recover(const char *path, const FileBytes &file, FileExamination &examination,
             const RecoveryOptions &options, const char *outPath, std::string &why) {
  std::string missing;
  if (!readerAvailable(missing)) {
    why = "version 7.3 files cannot be read by this installation: " + missing;
    return false;
  }
  Asked asked = ask(examination, options, outPath);
  for (int restarts = 0;; ++restarts) {
    std::unique_ptr<PlanSource> source = openInReaderProcess(path, file.size(), examination.fileFault.found);
    if (!source) {
      why = "libhdf5 cannot open the file examined";
      return false;
    }
    std::vector<RecoveredVariable> found;
    Progress progress(asked.variables.size());
    bool recovered = source->recover(asked.request, found, why);
    bool ended = !source->alive();
    bool closed = source->close();
    if (!take(asked, found, progress)) {
      why = "the reader process answered what was not asked";
      return false;
    }
    // Names written under made-up ones are not proven: no name listed with
    // them is, even of a variable not written.
    for (const RecoveredVariable &variable : found) {
      if (variable.writtenAs.empty()) continue;
      for (VariableExamination &v : examination.variables) {
        if (v.unnamed) continue;
        v.unnamed = true;
        v.name.clear();
      }
      break;
    }
    if (recovered) {
      why = closed ? "" : "the reader process did not end cleanly";
      return closed;
    }
    if (ended && outOfRoom(asked.request.path, why)) return false;
    bool copying = false;
    VariableExamination *culprit = unanswered(asked, progress, copying);
    if (!ended || culprit == nullptr || restarts == kMostRestarts) return false;
    // Asked again without it: it is neither rebuilt nor copied. (A reader
    // process that ends while copying may have ended on what it read of the
    // variable, in a file cut short say, as well as on the writing: with
    // room left to write, the variable is taken for the cause, and the new
    // file is made again without it.)
    if (copying) {
      notCopied(*culprit, "the reader process ended while copying it (libhdf5 crashed, or overran its limits)");
    } else if (!culprit->recovery.assessed) {
      notCopied(*culprit, "it cannot be read again to check it");
    }
    culprit->recovery = VariableRecovery();
    culprit->recovery.assessed = true;
    culprit->recovery.why = kReaderEndedOnIt;
    size_t at = 0;
    while (asked.variables[at] != culprit) ++at;
    asked.request.names.erase(asked.request.names.begin() + at);
    asked.request.handling.erase(asked.request.handling.begin() + at);
    asked.variables.erase(asked.variables.begin() + at);
  }
}

}  // namespace mat_v73
