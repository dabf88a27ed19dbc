// kestrum-explain: examines a MAT-file closely and reports, as text or as
// JSON, where it is damaged and what survives; with --salvage, copies the
// intact variables into a new file. See kUsageText for the command line.
#include <csignal>
#include <cstdio>
#include <new>
#include <string>

#include "command_line.h"
#include "escaping.h"
#include "examination.h"
#include "examined_file.h"
#include "json_report.h"
#include "project_version.h"
#include "salvage.h"
#include "text_report.h"

namespace {

constexpr int kAllIntact = 0;
constexpr int kDamageFound = 1;
constexpr int kCannotExamine = 2;

const char kVersionText[] = "kestrum-explain " PROJECT_VERSION_TEXT "\n" PROJECT_LICENCE_TEXT;

// A message for exit status 2, on standard error. Its text may hold bytes
// of the command line or of the file: they are written as data.
int fail(const std::string &message) {
  std::fputs(("kestrum-explain: " + escapedText(message) + "\n").c_str(), stderr);
  return kCannotExamine;
}

int usageError(const std::string &message) {
  fail(message);
  std::fputs("Try 'kestrum-explain --help'.\n", stderr);
  return kCannotExamine;
}

bool writeOut(const std::string &text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

// Status 2 for FILE: the message on standard error and, with --json, a
// document that says why, so that every file of a scan has one.
int cannotExamine(const ExaminationRequest &request, const std::string &why) {
  if (request.json) writeOut(unreadableJsonReport(request.file, why));
  return fail(why);
}

int examine(const ExaminationRequest &request) {
  std::string why = refusedEnvironmentSwitches();
  if (!why.empty()) return cannotExamine(request, why);
  // Refused before the examination, which may take long on a large file.
  if (request.salvage && !salvageTargetAllowed(request.file, request.salvagePath, request.force, why)) {
    return cannotExamine(request, why);
  }
  if (request.recover && !salvageTargetAllowed(request.file, request.recoverPath, request.force, why, "recover")) {
    return cannotExamine(request, why);
  }
  RecoveryOptions options;
  options.assumeZeroPagesLost = request.assumeZeroPagesLost;
  options.writeUnverified = request.writeUnverified;
  if (!request.badRangesPath.empty() && !readLostRanges(request.badRangesPath.c_str(), options.lost, why)) {
    return cannotExamine(request, why);
  }
  ExaminedFile examined;
  examined.file = request.file;
  if (!examineFile(request.file.c_str(), examined.examination, why)) {
    return cannotExamine(request, request.file + ": " + why);
  }
  examined.lost = options.lost.ranges();
  examined.lostSource = request.badRangesPath;
  bool recoveryFailed = false;
  bool anyDamaged = false;
  for (const VariableExamination &v : examined.examination.variables) anyDamaged = anyDamaged || v.fault.found;
  if (request.recover) {
    examined.recoverAsked = true;
    examined.recoveryAssessed = true;
    RecoveryOutcome &outcome = examined.recovery;
    outcome.outPath = request.recoverPath;
    outcome.written = recoverFile(request.file.c_str(), examined.examination, options, request.recoverPath.c_str(),
                                  request.force, outcome.why);
    for (const VariableExamination &v : examined.examination.variables) {
      if (!outcome.written) break;
      if (isSalvageable(v)) ++outcome.copied;
      if (v.fault.found && v.recovery.rebuilt) ++outcome.rebuilt;
    }
    recoveryFailed = !outcome.written;
  } else if (anyDamaged || !options.lost.empty()) {
    // What a recovery would give back, so that a scan can tell.
    examined.recoveryAssessed = recoverFile(request.file.c_str(), examined.examination, options, nullptr, false, why);
  }
  const ExaminationSummary summary = summarize(examined.examination);
  bool salvageFailed = false;
  if (request.salvage) {
    examined.salvageAsked = true;
    examined.salvage =
        salvageIntactVariables(request.file, examined.examination, request.salvagePath, request.force);
    salvageFailed = summary.salvageable != 0 && !examined.salvage.written;
  }
  if (!writeOut(request.json ? jsonReport(examined) : textReport(examined))) {
    return fail("cannot write the report to standard output");
  }
  if (salvageFailed) return fail("cannot salvage into " + request.salvagePath + ": " + examined.salvage.why);
  if (recoveryFailed) return fail("cannot recover into " + request.recoverPath + ": " + examined.recovery.why);
  return summary.allIntact() ? kAllIntact : kDamageFound;
}

// Ended by a signal while writing a new file (Ctrl-C): the incomplete file
// goes first, then the signal takes its usual course.
extern "C" void endWithoutIncompleteFile(int signal) {
  removeIncompleteNewFile();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

int main(int argc, char *argv[]) {
#if defined(SIGXFSZ)
  // A new file past the size limit set for this process fails to write,
  // and is reported, rather than ending the process half written.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  for (int signal : {SIGINT, SIGTERM}) std::signal(signal, endWithoutIncompleteFile);
#if defined(SIGHUP)
  std::signal(SIGHUP, endWithoutIncompleteFile);
#endif
  ExaminationRequest request;
  std::string error;
  if (!parseCommandLine(argc - 1, argv + 1, request, error)) return usageError(error);
  if (request.help) return writeOut(kUsageText) ? 0 : kCannotExamine;
  if (request.version) return writeOut(kVersionText) ? 0 : kCannotExamine;
  try {
    return examine(request);
  } catch (const std::bad_alloc &) {
    return fail("out of memory");
  }
}
