#include "v73/examine.h"

#include <sys/resource.h>

#include <memory>
#include <vector>

#include "common/text_format.h"
#include "v73/client/array_from_plan.h"
#include "v73/client/plan_source.h"
#include "v73/first_bytes.h"
#include "v73/protocol/reader_limits.h"

namespace mat_v73 {

namespace {

// A reader process that crashes on a damaged variable is started again for
// the next one, this many times at most, and only while the reader
// processes together have used less than half the CPU time one may use. A
// reader stopped by its CPU limit has used all of it, so the examination
// stops there whatever the kernel counted of its last tick, and the readers
// of one examination use at most one and a half times one reader's time.
constexpr int kMostRestarts = 8;

// CPU seconds used by the reader processes that have ended.
double readersCpuSeconds() {
  rusage usage;
  if (getrusage(RUSAGE_CHILDREN, &usage) != 0) return 0;
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// `cutShort`: libhdf5 opens the file as far as it goes, as if the bytes
// beyond its end were there.
std::unique_ptr<PlanSource> openSource(const char *path, uint64_t fileSize, bool cutShort) {
  return openInReaderProcess(path, fileSize, cutShort);
}

// True if the plan's data lies in deflated chunks alone, each with the
// Adler-32 of its stream, and there is some: data that passed the
// examination is then proven to be what was written.
bool dataChecked(const ArrayPlan &plan, bool &anyData) {
  for (const DataSource &source : plan.sources) {
    if (source.elements == 0) continue;
    if (source.kind != SourceKind::Chunks) return false;
    for (const StoredChunk &chunk : source.chunks.chunks) {
      if (!chunk.deflated || chunk.bytes == 0) return false;
      anyData = true;
    }
  }
  for (const ArrayPlan &child : plan.children) {
    if (!dataChecked(child, anyData)) return false;
  }
  return true;
}

void describe(const ArrayPlan &plan, VariableExamination &v) {
  v.described = true;
  v.className = plan.className.empty() ? className(plan.cls) : plan.className;
  std::vector<size_t> dims(plan.dims.begin(), plan.dims.end());
  standin::normalizeDims(dims);
  v.dims.assign(dims.begin(), dims.end());
  v.global = plan.global;
  v.complex = plan.complex;
  v.logical = plan.cls == ArrayClass::Logical;
  v.sparse = plan.sparse;
  v.offset = plan.address;
  v.storedBytes = plan.storedBytes;
  v.storage = plan.storage;
}

void setFault(VariableExamination &v, const std::string &why, bool placed, uint64_t at) {
  v.fault.found = true;
  v.fault.what = why.empty() ? std::string("libhdf5 cannot describe it") : why;
  v.fault.placed = placed;
  v.fault.at = at;
}

void examineVariable(PlanSource &source, const FileBytes &file, uint64_t index,
                     VariableExamination &v) {
  ArrayPlan header, whole;
  if (!source.plan(index, false, header)) {
    setFault(v, source.lastFailure(), false, 0);
    return;
  }
  describe(header, v);
  if (!source.plan(index, true, whole)) {
    setFault(v, source.lastFailure(), v.offset != 0, v.offset);
    return;
  }
  DataFault fault;
  if (!examineArray(whole, file, source, fault)) {
    setFault(v, fault.why, fault.placed || v.offset != 0, fault.placed ? fault.at : v.offset);
    return;
  }
  if (whole.sparse) v.storedValues = whole.storedValues;
  bool anyData = false;
  v.verified = dataChecked(whole, anyData) && anyData;
}

std::string cutShortText(const FileExamination &examination, const FileBytes &file) {
  uint64_t declared = 0;
  if (declaredFileBytes(file, declared) && declared > examination.fileBytes) {
    return formatText("cut short, or its superblock damaged: the file has %llu bytes where its HDF5 "
                      "superblock says %llu; libhdf5 opens it only with its end-of-file check skipped",
                      ull(examination.fileBytes), ull(declared));
  }
  return "libhdf5 opens it only with its end-of-file check skipped: the file is shorter than its "
         "HDF5 superblock says, or the superblock is damaged";
}

}  // namespace

bool examine(const char *path, const FileBytes &file, FileExamination &examination,
             std::string &why) {
  examineHeader(file, examination);
  std::string missing;
  if (!readerAvailable(missing)) {
    why = "version 7.3 files cannot be read by this installation: " + missing;
    return false;
  }
  // A file libhdf5 opens only as far as it goes is cut short: its variables
  // are examined all the same, and the file is damaged whatever they hold.
  std::unique_ptr<PlanSource> source = openSource(path, file.size(), false);
  if (!source && (source = openSource(path, file.size(), true))) {
    examination.fileFault.found = true;
    examination.fileFault.what = cutShortText(examination, file);
  }
  // Bytes after the end the superblock gives are no part of the HDF5 file
  // (two files joined, or bytes appended); libhdf5 does not look at them.
  uint64_t declared = 0;
  if (source && !examination.fileFault.found && declaredFileBytes(file, declared) &&
      declared < file.size()) {
    examination.fileFault.found = true;
    examination.fileFault.what = formatText(
        "%llu bytes after the end of the HDF5 file, from offset 0x%llX, which its superblock does not count",
        ull(file.size() - declared), ull(declared));
    examination.fileFault.placed = true;
    examination.fileFault.at = declared;
  }
  if (!source) {
    why = "libhdf5 cannot open it as an HDF5 file";
    return false;
  }
  std::vector<std::string> names;
  if (!source->directory(names)) {
    examination.stop.found = true;
    examination.stop.what = "the root group cannot be listed whole; no variable can be located";
    return true;
  }
  int restarts = 0;
  double cpuBefore = readersCpuSeconds();
  double cpuAllowed = static_cast<double>(readerCpuSeconds(file.size()));
  for (uint64_t index = 0; index < names.size(); ++index) {
    VariableExamination v;
    v.index = index;
    v.name = names[index];
    v.storage = "HDF5";
    examineVariable(*source, file, index, v);
    examination.variables.push_back(v);
    if (source->alive()) continue;
    source.reset();  // ends and waits for the reader process
    if (++restarts > kMostRestarts || readersCpuSeconds() - cpuBefore >= cpuAllowed / 2 ||
        !(source = openSource(path, file.size(), examination.fileFault.found))) {
      examination.stop.found = true;
      examination.stop.what = formatText(
          "libhdf5 ended %d times on damaged variables; the variables after %s are not examined",
          restarts, names[index].c_str());
      return true;
    }
  }
  source->close();
  return true;
}

bool salvage(const char *path, const FileBytes &file, const FileExamination &examination,
             const char *outPath, std::string &why) {
  std::vector<std::string> names;
  for (const VariableExamination &v : examination.variables) {
    if (isSalvageable(v)) names.push_back(v.name);
  }
  std::unique_ptr<PlanSource> source = openSource(path, file.size(), examination.fileFault.found);
  if (!source) {
    why = "libhdf5 cannot open the file examined";
    return false;
  }
  bool salvaged = source->salvage(names, outPath, why);
  return source->close() && salvaged;
}

}  // namespace mat_v73
