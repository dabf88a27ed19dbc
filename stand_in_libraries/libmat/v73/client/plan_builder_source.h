// Plans made by libhdf5 in this process: a plan builder called directly,
// behind the plan source interface. libmat never does this (its plans come
// from the reader process); the fuzz target runs it so that its coverage
// reaches libhdf5, and the tests compare the reader process with it.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V73_CLIENT_PLAN_BUILDER_SOURCE_H
#define STAND_IN_LIBRARIES_LIBMAT_V73_CLIENT_PLAN_BUILDER_SOURCE_H

#include "v73/client/plan_source.h"
#include "v73/reader_program/plan_builder.h"
#include "v73/reader_program/recovery.h"

namespace mat_v73 {

class PlanBuilderSource : public PlanSource {
 public:
  bool open(const char *path, bool forExamination) { return builder_.open(path, forExamination); }
  bool directory(std::vector<std::string> &names) override { return builder_.directory(names); }
  bool locate(LocatedEntries &located, std::string &why) override {
    return builder_.locate(located, why);
  }
  bool plan(uint64_t index, bool whole, ArrayPlan &plan) override {
    return builder_.plan(index, whole, plan);
  }
  bool stream(uint64_t stream, void *destination, uint64_t bytes) override {
    return builder_.readStreamInto(stream, destination, bytes);
  }
  bool streamPieces(uint64_t stream, uint64_t bytes,
                    const std::function<bool(const void *, size_t)> &take) override {
    return builder_.readStream(stream, bytes, take);
  }
  std::string lastFailure() const override { return builder_.failure(); }
  bool salvage(const std::vector<std::string> &names, const char *outPath,
               std::string &why) override {
    return builder_.salvage(names, outPath, why);
  }
  bool recover(const Request &request, std::vector<RecoveredVariable> &found,
               std::string &why) override {
    return recoverVariables(
        builder_, request,
        [&](const RecoveredVariable &variable) {
          found.push_back(variable);
          return true;
        },
        [] {}, why);
  }
  bool close() override { return builder_.close(); }

 private:
  PlanBuilder builder_;
};

}  // namespace mat_v73

#endif
