// Where the reader of a version 7.3 file gets its plans from: libhdf5 in a
// reader process of its own, since libhdf5 can crash or run away on a
// damaged file. (The fuzz target and the tests run a plan builder in their
// own process behind the same interface: plan_builder_source.h.)
#ifndef STAND_IN_LIBRARIES_LIBMAT_V73_CLIENT_PLAN_SOURCE_H
#define STAND_IN_LIBRARIES_LIBMAT_V73_CLIENT_PLAN_SOURCE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "v73/protocol/located_entries.h"
#include "v73/protocol/messages.h"
#include "v73/protocol/plan.h"

namespace mat_v73 {

// Why a plan failed when the reader process ended on it: libhdf5 crashed,
// or ran past a request's limits, reading that variable.
extern const char *const kReaderEndedOnIt;

class PlanSource {
 public:
  virtual ~PlanSource() = default;
  // The variable names; false if the directory cannot be read whole.
  virtual bool directory(std::vector<std::string> &names) = 0;
  // When the directory cannot be read whole: the root group's entries its
  // index still gives, read by hand; plans and salvages are then of these.
  // False, with `why` when the source can say, if none can be located.
  virtual bool locate(LocatedEntries &, std::string &why) {
    why.clear();
    return false;
  }
  // The plan of variable `index`, a header or whole; false on failure.
  virtual bool plan(uint64_t index, bool whole, ArrayPlan &plan) = 0;
  // Streamed source `stream` of the last plan: exactly `bytes` bytes into
  // `destination`, or in pieces handed in order to `take`.
  virtual bool stream(uint64_t stream, void *destination, uint64_t bytes) = 0;
  virtual bool streamPieces(uint64_t stream, uint64_t bytes,
                            const std::function<bool(const void *, size_t)> &take) = 0;
  // Why the last plan failed, when the source can say.
  virtual std::string lastFailure() const = 0;
  // Copies the variables `names`, with everything they refer to, into a
  // new version 7.3 file at `outPath`; false with `why` set on failure.
  virtual bool salvage(const std::vector<std::string> &names, const char *outPath,
                       std::string &why) = 0;
  // Carries out the recovery `request` asks for (RequestKind::Recover):
  // `found` gets the findings as they come, also when the recovery then
  // fails. False with `why` set on failure.
  virtual bool recover(const Request &request, std::vector<RecoveredVariable> &found,
                       std::string &why) = 0;
  // Closes the file; false if closing failed.
  virtual bool close() = 0;
  // False once the reader process has been lost: every request fails.
  virtual bool alive() const { return true; }
};

// True if the reader program is there. If not, `why` names what is
// missing from the installation and where it was looked for: a fault of
// the installation, not of any file.
bool readerAvailable(std::string &why);

// libhdf5 in a reader process started for the file; null if the process
// cannot be started or cannot open the file. A reader process that crashes
// or overruns its limits fails the request it was serving and every later
// one. `forExamination`: libhdf5 opens a file cut short, as far as it goes.
std::unique_ptr<PlanSource> openInReaderProcess(const char *path, uint64_t fileSize,
                                                bool forExamination = false);

}  // namespace mat_v73

#endif
