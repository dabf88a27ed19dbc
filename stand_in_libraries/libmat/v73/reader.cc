// Version 7.3 behind the reader interface: plans come from libhdf5 in the
// reader process, and arrays are built from them here.
#include "v73/reader.h"

#include <cstdio>
#include <string>

#include "v73/client/array_from_plan.h"
#include "v73/examine.h"
#include "v73/first_bytes.h"
#include "v73/client/plan_source.h"
#include "v73/recover.h"

namespace mat_v73 {

namespace {

class Reader : public VariableReader {
 public:
  Reader(std::unique_ptr<FileBytes> file, std::unique_ptr<PlanSource> source)
      : file_(std::move(file)), source_(std::move(source)) {}

  bool directory(std::vector<std::string> &names) override { return source_->directory(names); }
  standin::ArrayPtr nextHeader() override { return next(false); }
  standin::ArrayPtr nextWhole() override { return next(true); }

  bool close() override {
    bool closed = source_->close();
    return file_->close() && closed;
  }

 private:
  // Each read moves on to the next variable, whether it succeeds or not.
  standin::ArrayPtr next(bool whole) {
    ArrayPlan plan;
    if (!source_->plan(next_++, whole, plan)) return nullptr;
    standin::ArrayPtr array = buildArray(plan, *file_, *source_);
    if (!array) return nullptr;
    array->name = plan.name;
    array->isGlobal = plan.global;
    return array;
  }

  std::unique_ptr<FileBytes> file_;  // the data that plans locate is read from here
  std::unique_ptr<PlanSource> source_;
  uint64_t next_ = 0;
};

// The installation lacks what reads version 7.3 files: the caller's own
// message can only say the file was not opened, so libmat says why on
// standard error, once.
bool readerMissing() {
  static const bool missing = [] {
    std::string why;
    if (readerAvailable(why)) return false;
    std::fprintf(stderr, "libmat: version 7.3 files cannot be read by this installation: %s\n", why.c_str());
    return true;
  }();
  return missing;
}

std::unique_ptr<VariableReader> open(const char *path, std::unique_ptr<FileBytes> file) {
  if (readerMissing()) return nullptr;
  std::unique_ptr<PlanSource> source = openInReaderProcess(path, file->size());
  if (!source) return nullptr;
  return std::unique_ptr<VariableReader>(new Reader(std::move(file), std::move(source)));
}

}  // namespace

const FileVersion kVersion = {"7.3", hasVersion73Header, open, examine, nullptr, salvage, recover, true};

}  // namespace mat_v73
