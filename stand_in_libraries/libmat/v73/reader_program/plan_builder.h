// Plans of the variables of a version 7.3 file, made with libhdf5: what each
// variable is (from its HDF5 object and MATLAB_* attributes, following cell
// and struct references) and where its data lies. Data that lies in the
// file as stored numbers (contiguous, or in chunks deflated or not) is only
// located; other data (stored types or filters the plan cannot describe,
// chunks never written) is read by libhdf5 when it is asked for: small
// blocks go inside the plan, large ones become streamed sources.
//
// This runs in the version 7.3 reader process, or, when asked for, in the
// process that builds the arrays.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V73_READER_PROGRAM_PLAN_BUILDER_H
#define STAND_IN_LIBRARIES_LIBMAT_V73_READER_PROGRAM_PLAN_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "v73/protocol/located_entries.h"
#include "v73/protocol/plan.h"

namespace mat_v73 {

class PlanBuilder {
 public:
  PlanBuilder();
  ~PlanBuilder();
  PlanBuilder(const PlanBuilder &) = delete;
  PlanBuilder &operator=(const PlanBuilder &) = delete;

  // Opens the file with libhdf5; false if libhdf5 cannot open it. Its
  // variables are listed when first asked for (directory(), plan()), so
  // that an examination can read the root group's index by hand (locate())
  // before libhdf5 has walked a damaged one. An examination opens a file
  // that is cut short, as far as it goes. A recovery has each object's
  // metadata read when the object is first read (`everyMetadataRead`,
  // file_driver.h).
  bool open(const char *path, bool forExamination = false, bool everyMetadataRead = false);
  // Closes the file; false if libhdf5 failed to (an object left open
  // counts as a failure).
  bool close();

  // The variable names, in HDF5's name order; false if the root group could
  // not be listed whole.
  bool directory(std::vector<std::string> &names);

  // For a root group that cannot be listed whole, or a file cut short: the
  // variables its index still gives, read by hand (located_members.h). From
  // then on plan() and salvage() take these, each opened by its address, and
  // salvage() knows those without a name by their made-up names. False, with
  // `why`, if the index cannot be read at all.
  bool locate(LocatedEntries &located, std::string &why);

  // The plan of variable `index`, a header or whole; false on any failure.
  // The streamed sources of the last whole plan can be read until the next
  // whole plan is made. Throws std::bad_alloc when memory runs out.
  bool plan(uint64_t index, bool whole, ArrayPlan &plan);
  // True if the last whole plan has streamed sources.
  bool hasStreams() const;

  // The piece of streamed source `stream` of the last whole plan, `bytes`
  // bytes in all, that starts at byte `from`: whole rows, a few MiB of
  // them, read with libhdf5. `from` is 0 or where the piece before ended.
  // False if the source does not exist, has another size, `from` is not
  // where a piece starts or the read fails.
  bool readStreamPiece(uint64_t stream, uint64_t bytes, uint64_t from, std::string &piece);

  // Streamed source `stream` of the last whole plan, `bytes` bytes, read
  // in pieces handed in order to `take`; false if a piece cannot be read or
  // `take` refuses it.
  bool readStream(uint64_t stream, uint64_t bytes,
                  const std::function<bool(const void *, size_t)> &take);
  // The same, read whole straight into `destination`.
  bool readStreamInto(uint64_t stream, void *destination, uint64_t bytes);

  // Why the last plan failed, in words.
  const std::string &failure() const;

  // Copies the variables `names` with everything they refer to into a new
  // file at `outPath` behind a 512-byte user block holding this file's
  // 128-byte header; false with `why` set on failure.
  bool salvage(const std::vector<std::string> &names, const char *outPath, std::string &why);

  // The open file (negative if none) and the path it was opened from, for
  // a recovery (recovery.h).
  int64_t file() const;
  const std::string &path() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace mat_v73

#endif
