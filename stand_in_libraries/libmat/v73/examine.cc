#include "v73/examine.h"

#include <memory>
#include <vector>

#include "common/text_format.h"
#include "v73/client/array_from_plan.h"
#include "v73/client/child_process.h"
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

// `cutShort`: libhdf5 opens the file as far as it goes, as if the bytes
// beyond its end were there.
std::unique_ptr<PlanSource> openSource(const char *path, uint64_t fileSize, bool cutShort) {
  return openInReaderProcess(path, fileSize, cutShort);
}

// Opens the file, as far as it goes if libhdf5 opens it only so: then
// `cutShort`.
std::unique_ptr<PlanSource> openExamined(const char *path, uint64_t fileSize, bool &cutShort) {
  std::unique_ptr<PlanSource> source = openSource(path, fileSize, false);
  cutShort = !source && (source = openSource(path, fileSize, true));
  return source;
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
    setFault(v, source.lastFailure(), v.offset != 0, v.offset);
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

// A variable located by reading the root group's index by hand: where its
// entry says its object lies, and, when its name is lost, why. Damage to its
// object comes first; one whose object reads whole is damaged for its name
// alone, and a salvage copies it under the name made up for it.
void noteLocated(const LocatedEntry &entry, VariableExamination &v) {
  if (entry.named) return;
  v.unnamed = true;
  v.name.clear();
  v.madeUpName = entry.salvageName;
  if (v.fault.found && !v.described) {
    // Nothing tells it from the writer's own groups, which are not variables.
    v.fault.what += "; its name cannot be read either (" + entry.nameLost +
                    "), so it may be the writer's #refs# or #subsystem# group and not a variable";
  }
  if (v.fault.found) return;
  v.verified = false;
  setFault(v, "its name cannot be read: " + entry.nameLost, entry.nameLostAt != 0, entry.nameLostAt);
  v.salvageName = entry.salvageName;
}

// Adds why locating stopped to what was said before.
void addStop(FileExamination &examination, const std::string &why) {
  Fault &stop = examination.stop;
  stop.what = stop.found ? stop.what + "; " + why : why;
  stop.found = true;
}

// The root group's entries read by hand, into a source whose directory
// cannot be read whole.
bool locateEntries(PlanSource &source, LocatedEntries &located, std::string &why) {
  return source.alive() && source.locate(located, why);
}

// The root group's variables: as libhdf5 lists them, or as what is left of
// its index gives them, read by hand (`byHand`, with `located`). libhdf5
// reads a file cut short as if the bytes past its end were there, and a
// listing takes what it can of them: with zeros there, the index's last
// entries had empty names and objects at address 0, and lookups by name
// failed for the entries beside them. So the index of such a file is read
// by hand too, from the bytes that are there, unless it is of the newer
// kind, which cannot be.
bool listVariables(PlanSource &source, bool cutShort, std::vector<std::string> &names,
                   LocatedEntries &located, bool &byHand, std::string &why) {
  names.clear();
  byHand = cutShort || !source.directory(names);
  if (!byHand) return true;
  if (locateEntries(source, located, why)) {
    for (const LocatedEntry &entry : located.entries) names.push_back(entry.name);
    return true;
  }
  byHand = false;
  return cutShort && source.alive() && source.directory(names);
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
  bool cutShort = false;
  std::unique_ptr<PlanSource> source = openExamined(path, file.size(), cutShort);
  if (cutShort) {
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
  // A root group that cannot be listed whole (the file cut before its index,
  // or the index damaged): the variables that what is left of its index
  // gives are examined one by one, by where their objects lie.
  std::vector<std::string> names;
  LocatedEntries located;
  bool byHand = false;
  std::string unlisted;
  if (!listVariables(*source, cutShort, names, located, byHand, unlisted)) {
    addStop(examination, "the root group cannot be listed whole; no variable can be located" +
                             (unlisted.empty() ? std::string() : ": " + unlisted));
    return true;
  }
  if (!located.lost.empty()) addStop(examination, located.lost);
  if (!located.damage.empty() && !examination.fileFault.found) {
    examination.fileFault.found = true;
    examination.fileFault.what = located.damage;
    examination.fileFault.placed = true;
    examination.fileFault.at = located.damageAt;
  }
  int restarts = 0;
  double cpuBefore = endedChildrenCpuSeconds();
  double cpuAllowed = static_cast<double>(readerCpuSeconds(file.size()));
  for (uint64_t index = 0; index < names.size(); ++index) {
    VariableExamination v;
    v.index = index;
    v.name = names[index];
    v.storage = "HDF5";
    if (byHand) v.offset = located.entries[index].address;
    if (byHand && v.offset >= file.size()) {
      setFault(v, "its object header lies past the end of the file", true, v.offset);
    } else {
      examineVariable(*source, file, index, v);
    }
    if (byHand) noteLocated(located.entries[index], v);
    examination.variables.push_back(v);
    if (source->alive()) continue;
    source.reset();  // ends and waits for the reader process
    LocatedEntries again;
    std::string why;
    if (++restarts > kMostRestarts || endedChildrenCpuSeconds() - cpuBefore >= cpuAllowed / 2 ||
        !(source = openSource(path, file.size(), cutShort)) ||
        (byHand && !locateEntries(*source, again, why))) {
      addStop(examination, formatText(
          "libhdf5 ended %d times on damaged variables; the variables after %s are not examined",
          restarts, byHand ? formatText("variable %llu", ull(index)).c_str() : names[index].c_str()));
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
    if (isSalvageable(v)) names.push_back(v.salvageName.empty() ? v.name : v.salvageName);
  }
  bool cutShort = false;
  std::unique_ptr<PlanSource> source = openExamined(path, file.size(), cutShort);
  if (!source) {
    why = "libhdf5 cannot open the file examined";
    return false;
  }
  // The variables located by hand are copied from where their objects lie.
  std::vector<std::string> listed;
  LocatedEntries located;
  bool byHand = false;
  if (!listVariables(*source, cutShort, listed, located, byHand, why)) {
    if (why.empty()) why = "the root group of the file examined can no longer be read";
    return false;
  }
  bool salvaged = source->salvage(names, outPath, why);
  return source->close() && salvaged;
}

}  // namespace mat_v73
