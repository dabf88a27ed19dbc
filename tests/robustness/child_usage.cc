/*
 * Runs kestrum and kestrum-explain as child processes under a watchdog and judges what they did. A
 * kestrum report must start with the file's report opening and end either in Done with status 0 or
 * in one of the path's failure lines with status 1. kestrum-explain's status must agree with
 * kestrum's, and its output must take the form its status calls for. When CHECK_RESOURCES is set,
 * each passing run must also stay under a CPU time limit and under a peak memory limit that grows
 * with the file's size.
 */
#include "child_usage.h"

#include <vector>

#include "expected_report.h"

namespace {

// Handed to runProcess as the timeout for every child run here, kestrum and kestrum-explain alike.
constexpr int kWatchdogSeconds = 20;
constexpr double kCpuSecondsLimit = 2.0;
// 64 shifted left by 20, that is 64 MiB, the part of the peak memory limit that does not depend on
// the file.
constexpr uint64_t kBaseBytes = uint64_t(64) << 20;
constexpr uint64_t kBytesPerFileByte = 1100;

// The size check comes first so that text.size() - tail.size() cannot wrap around below zero when
// the tail is longer than the text.
bool endsWith(const std::string &text, const std::string &tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

ProcessResult runKestrumOn(const std::string &path) {
  ProcessOptions options;
  // A sanitizer build reports leaks on stderr; kestrum leaves its file
  // open when it stops at a failure.
  options.environment = {"LSAN_OPTIONS=print_suppressions=0:suppressions=" LEAK_SUPPRESSIONS};
  options.timeoutSeconds = kWatchdogSeconds;
  return runProcess({KESTRUM_PATH, path}, options);
}

ProcessResult runExplainOn(const std::string &path, const std::vector<std::string> &options) {
  ProcessOptions process;
  process.timeoutSeconds = kWatchdogSeconds;
  std::vector<std::string> command = {EXPLAIN_PATH, path};
  command.insert(command.end(), options.begin(), options.end());
  return runProcess(command, process);
}

namespace {

::testing::AssertionResult withinBounds(const ProcessResult &run, uint64_t fileBytes) {
#if CHECK_RESOURCES
  // A 1000-byte file may peak at 67,108,864 + 1100 * 1000 = 68,208,864 bytes; CPU time over 2
  // seconds fails regardless of size.
  uint64_t peakLimit = kBaseBytes + kBytesPerFileByte * fileBytes;
  if (run.cpuSeconds > kCpuSecondsLimit || run.peakBytes > peakLimit) {
    return ::testing::AssertionFailure() << run.cpuSeconds << " s of CPU time, peak of "
                                         << run.peakBytes << " bytes (limit " << peakLimit << ")";
  }
#else
  (void)run;
  (void)fileBytes;
#endif
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult explainedAlike(const ProcessResult &explain,
                                          const ProcessResult &kestrum, uint64_t fileBytes) {
  // A child that did not exit, such as one killed by the watchdog or by a signal, fails at once,
  // before its status is read at all.
  if (!explain.exited) return ::testing::AssertionFailure() << describe(explain);
  // A name that repeats is read as it stands by kestrum and flagged by
  // kestrum-explain.
  const bool repeats = explain.out.find("\nrepeated names:") != std::string::npos;
  // When kestrum finished (0), kestrum-explain must finish too, or exit 1 only having flagged a
  // repeated name; when kestrum stopped (non-zero), kestrum-explain must exit 1 or 2, never 0.
  bool agrees = kestrum.status == 0 ? explain.status == 0 || (explain.status == 1 && repeats)
                                    : explain.status == 1 || explain.status == 2;
  if (!agrees) {
    return ::testing::AssertionFailure() << "kestrum-explain exited with " << explain.status
                                         << ", kestrum with " << kestrum.status << ":\n"
                                         << explain.out;
  }
  // Status 2 must come with text on stderr and nothing on stdout; status 0 or 1 must leave stderr
  // empty and print a summary section.
  if (explain.status == 2 ? explain.err.empty() || !explain.out.empty()
                          : !explain.err.empty() || explain.out.find("\nsummary:") == std::string::npos) {
    return ::testing::AssertionFailure() << "status " << explain.status << ", out: " << explain.out
                                         << "err: " << explain.err;
  }
  return withinBounds(explain, fileBytes);
}

::testing::AssertionResult heldUp(const ProcessResult &run, const std::string &path,
                                  uint64_t fileBytes) {
  if (!run.exited) return ::testing::AssertionFailure() << describe(run);
  // Any stderr text fails the run, which is why runKestrumOn passes leak-suppression options to a
  // sanitizer build.
  if (!run.err.empty()) return ::testing::AssertionFailure() << "wrote on stderr: " << run.err;
  if (run.out.rfind(reportOpening(path), 0) != 0) {
    return ::testing::AssertionFailure() << "report starts otherwise: " << run.out.substr(0, 200);
  }
  // Done pairs only with status 0 and a failure line only with status 1, so Done with status 1, or
  // a failure line with status 0, fails.
  bool endsWell = run.status == 0 && endsWith(run.out, "\nDone\n");
  for (const std::string &failure : failureLines(path)) {
    endsWell = endsWell || (run.status == 1 && endsWith(run.out, failure));
  }
  if (!endsWell) {
    return ::testing::AssertionFailure() << "status " << run.status << " after: " << run.out;
  }
  return withinBounds(run, fileBytes);
}

::testing::AssertionResult refused(const ProcessResult &run, const std::string &path,
                                   uint64_t fileBytes) {
  ::testing::AssertionResult held = heldUp(run, path, fileBytes);
  if (!held) return held;
  // On top of heldUp, the report must have stopped at a failure; a file read through to Done
  // counts as accepted.
  if (run.status != 1) return ::testing::AssertionFailure() << "accepted: " << run.out;
  return ::testing::AssertionSuccess();
}
