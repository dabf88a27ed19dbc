#include "v73/recover.h"

#include <limits>
#include <memory>
#include <vector>

#include "common/checked_arithmetic.h"
#include "v73/client/plan_source.h"

namespace mat_v73 {

namespace {

// A reader process that ends on a variable is started again without it,
// this many times at most.
constexpr int kMostRestarts = 4;

const char *const kReaderEnded =
    "the reader process ended on it (libhdf5 crashed, or overran its limits)";

// The variables a recovery asks about, and what it does with each.
struct Asked {
  Request request;
  std::vector<VariableExamination *> variables;  // one for each of request.names
};

Asked ask(FileExamination &examination, const RecoveryOptions &options, const char *outPath) {
  Asked asked;
  asked.request.path = outPath != nullptr ? outPath : "";
  asked.request.lost = options.lost.ranges();
  for (VariableExamination &v : examination.variables) {
    Handling handling = Handling::Copy;
    if (v.fault.found) {
      v.recovery = VariableRecovery();
      v.recovery.assessed = true;
      if (!v.described) {
        v.recovery.why = "its header cannot be read: its class and size are not known";
        continue;
      }
      handling = Handling::Rebuild;
    } else if (v.repeatsName) {
      continue;
    } else if (!v.verified && !options.lost.empty()) {
      handling = Handling::Check;
    }
    asked.request.names.push_back(v.name);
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

// A variable to check that holds lost bytes is damaged.
void markLost(VariableExamination &v, uint64_t firstLost) {
  v.fault = Fault();
  v.fault.found = true;
  v.fault.what = "bytes it is read from are named as lost, and no checksum proves them";
  v.fault.placed = firstLost != std::numeric_limits<uint64_t>::max();
  v.fault.at = v.fault.placed ? firstLost : 0;
}

// Takes the reader's findings into the examination; false if they do not
// answer what was asked.
bool take(Asked &asked, std::vector<RecoveredVariable> &found, std::vector<bool> &answered) {
  for (RecoveredVariable &variable : found) {
    uint64_t at = variable.position;
    if (at >= asked.variables.size() || answered[at] ||
        asked.request.handling[at] == Handling::Copy ||
        (variable.lostBytes && asked.request.handling[at] != Handling::Check)) {
      return false;
    }
    answered[at] = true;
    VariableExamination &v = *asked.variables[at];
    for (const PartRecovery &part : variable.recovery.parts) {
      if (part.elements != elementsOf(v)) return false;
    }
    if (variable.lostBytes) markLost(v, variable.firstLost);
    if (v.fault.found) v.recovery = std::move(variable.recovery);
  }
  return true;
}

// The variable the reader was looking at when it ended: damaged ones are
// rebuilt first, in order, then the others checked.
uint64_t unanswered(const Asked &asked, const std::vector<bool> &answered) {
  for (Handling handling : {Handling::Rebuild, Handling::Check}) {
    for (uint64_t i = 0; i < answered.size(); ++i) {
      if (!answered[i] && asked.request.handling[i] == handling) return i;
    }
  }
  return answered.size();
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
    std::vector<bool> answered(asked.variables.size(), false);
    bool recovered = source->recover(asked.request, found, why);
    bool ended = !source->alive();
    bool closed = source->close();
    if (!take(asked, found, answered)) {
      why = "the reader process answered what was not asked";
      return false;
    }
    if (recovered) {
      if (!closed) why = "the reader process did not end cleanly";
      return closed;
    }
    uint64_t culprit = unanswered(asked, answered);
    if (!ended || culprit == answered.size() || restarts == kMostRestarts) return false;
    // Asked again without it: it is neither rebuilt nor copied.
    VariableExamination &v = *asked.variables[culprit];
    if (!v.fault.found) markLost(v, std::numeric_limits<uint64_t>::max());
    if (asked.request.handling[culprit] == Handling::Check) v.fault.what = "it cannot be read again to check it";
    v.recovery = VariableRecovery();
    v.recovery.assessed = true;
    v.recovery.why = kReaderEnded;
    asked.request.names.erase(asked.request.names.begin() + culprit);
    asked.request.handling.erase(asked.request.handling.begin() + culprit);
    asked.variables.erase(asked.variables.begin() + culprit);
  }
}

}  // namespace mat_v73
