// The recovery of damaged version 7.3 files, end to end. h5py writes a file
// of every storage a recovery reads (recovery_files.py), which is damaged
// here four ways: cut short at random places; 4 KiB pages scrambled and
// named lost; pages of deflated chunks scrambled and not named, or zeroed
// and assumed lost. Then:
// - every element recoverFile calls recovered equals the original's;
// - every chunk (every element, for plain data) that survives whole is
//   recovered, wherever the metadata that places it is undamaged;
// - the new file holds the intact variables and the rebuilt ones, the
//   fill value wherever nothing was recovered, and libmat, kestrum and h5py
//   read it whole.
// A cell's or struct's members are rebuilt the same way, each on its own.
// And files of cells, structs, sparse arrays and objects, cut short
// anywhere, recover into a new file that libmat reads whole, whatever
// libhdf5 makes of copying what survives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "examination.h"
#include "files.h"
#include "kestrum_run.h"
#include "mat_reading.h"
#include "run_process.h"
#include "v73_fixtures.h"

namespace {

struct Extent {
  uint64_t offset = 0;
  uint64_t bytes = 0;
  std::vector<uint64_t> origin;  // a chunk's, in HDF5's order
};

struct StoredVariable {
  std::string name;
  uint64_t header = 0;  // its object header's address
  bool chunked = false;
  bool deflated = false;
  uint64_t size = 0;                  // bytes of a stored element
  std::vector<uint64_t> dims, chunk;  // HDF5's order
  std::vector<Extent> extents;        // its chunks, or its one contiguous extent
};

struct Layout {
  std::vector<Extent> data;  // every stored data extent in the file
  std::vector<StoredVariable> variables;
};

Layout readLayout(const std::string &path) {
  Layout layout;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    Extent extent;
    if (kind == "var") {
      StoredVariable v;
      std::string storage;
      int deflated = 0;
      size_t rank = 0;
      words >> v.name >> v.header >> storage >> deflated >> v.size >> rank;
      v.chunked = storage == "chunked";
      v.deflated = deflated != 0;
      v.dims.resize(rank);
      v.chunk.resize(rank);
      for (uint64_t &d : v.dims) words >> d;
      for (uint64_t &c : v.chunk) words >> c;
      layout.variables.push_back(v);
      continue;
    }
    words >> extent.offset >> extent.bytes;
    for (uint64_t o; words >> o;) extent.origin.push_back(o);
    if (kind == "data") layout.data.push_back(extent);
    if (kind == "chunk" || kind == "extent") layout.variables.back().extents.push_back(extent);
  }
  return layout;
}

// The damage done to a copy of the original.
struct Damage {
  std::string label;
  uint64_t cut = UINT64_MAX;     // the file ends here
  std::vector<uint64_t> pages;   // scrambled
  bool named = false;            // the pages are named lost
  bool zeroed = false;           // the pages are zeroed instead, and assumed lost as such

  bool hits(uint64_t from, uint64_t to) const {
    if (to > cut) return true;
    for (uint64_t page : pages) {
      if (from < page + 4096 && page < to) return true;
    }
    return false;
  }
};

// The elements (linear, MATLAB's order) of `v` stored in `extent` whose
// bytes `damage` leaves whole: all of a deflated chunk or none.
void addSurviving(const StoredVariable &v, const Extent &extent, const Damage &damage,
                  std::vector<bool> &surviving) {
  size_t rank = v.dims.size();
  uint64_t size = v.size;
  if (v.deflated && damage.hits(extent.offset, extent.offset + extent.bytes)) return;
  std::vector<uint64_t> origin = v.chunked ? extent.origin : std::vector<uint64_t>(rank, 0);
  std::vector<uint64_t> at(rank, 0);  // within the chunk
  uint64_t inChunk = 0;
  for (;;) {
    bool inside = true;
    uint64_t index = 0;
    for (size_t i = 0; i < rank; ++i) {
      inside = inside && origin[i] + at[i] < v.dims[i];
      index = index * v.dims[i] + origin[i] + at[i];
    }
    uint64_t from = extent.offset + inChunk * size;
    if (inside && (v.deflated || !damage.hits(from, from + size))) surviving[index] = true;
    ++inChunk;
    size_t i = rank;
    while (i > 0 && ++at[i - 1] == v.chunk[i - 1]) at[--i] = 0;
    if (i == 0) return;
  }
}

// True if the metadata that describes `v` and places its data is
// undamaged: its object header (and the 512 bytes libhdf5 reads there at
// first), and every byte between it and the end of its data that holds no
// data (its chunk index, whose nodes lie among its chunks).
bool metadataWhole(const Layout &layout, const StoredVariable &v, const Damage &damage) {
  if (damage.hits(v.header, v.header + 512)) return false;
  uint64_t end = 0;
  for (const Extent &extent : v.extents) end = std::max(end, extent.offset + extent.bytes);
  std::vector<Extent> data = layout.data;
  std::sort(data.begin(), data.end(), [](const Extent &a, const Extent &b) { return a.offset < b.offset; });
  uint64_t at = v.header;
  for (const Extent &extent : data) {
    if (extent.offset >= end) break;
    if (extent.offset > at && damage.hits(at, extent.offset)) return false;
    at = std::max(at, extent.offset + extent.bytes);
  }
  return true;
}

std::vector<bool> recoveredOf(const PartRecovery &part) {
  std::vector<bool> recovered(part.elements, false);
  for (const ElementRange &range : part.recovered) {
    for (uint64_t i = range.first; i <= range.last && i < recovered.size(); ++i) recovered[i] = true;
  }
  return recovered;
}

std::string rangesText(const PartRecovery &part) {
  std::string text;
  for (const ElementRange &range : part.recovered) {
    text += " " + std::to_string(range.first) + " " + std::to_string(range.last);
  }
  return text;
}

struct Original {
  std::vector<size_t> dims;
  ArrayClass cls = ArrayClass::Double;
  std::vector<double> real, imag;
  std::vector<Original> members;  // a cell's or a struct's

  explicit Original(const mxArray &array) : dims(array.dims), cls(array.cls) {
    real = valuesOf(array);
    imag = valuesOf(array, true);
    for (const mxArray *child : array.children) members.emplace_back(*child);
  }
  bool container() const { return cls == ArrayClass::Cell || cls == ArrayClass::Struct; }
};

struct Tally {
  uint64_t recoveredChecked = 0;  // recovered elements compared with the original
  uint64_t idealChecked = 0;      // variables whose surviving chunks were required
  uint64_t partial = 0;           // rebuilt variables partly recovered
  uint64_t containers = 0;        // cells and structs rebuilt
};

class Recovery : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HAVE_H5PY) GTEST_SKIP() << "h5py (Debian python3-h5py) was not found when the build was configured";
    ProcessResult written = runProcess({RECOVERY_PYTHON, RECOVERY_SCRIPT, "write", directory_.path()});
    ASSERT_TRUE(written.exited && written.status == 0) << describe(written);
    original_ = directory_.path() + "/original.mat";
    layout_ = readLayout(directory_.path() + "/layout.txt");
    ASSERT_EQ(layout_.variables.size(), 15u);
    for (standin::ArrayPtr &array : readEachVariable(original_, true)) {
      ASSERT_TRUE(array) << "the original reads whole";
      originals_.emplace(array->name, Original(*array));
    }
    ASSERT_EQ(originals_.size(), 11u);
    bytes_ = readFile(original_);
    dataStart_ = UINT64_MAX;
    for (const Extent &extent : layout_.data) dataStart_ = std::min(dataStart_, extent.offset);
  }

  // Recovers a copy of the original damaged by `damage` into a new file,
  // checks the report against the original, and adds what h5py is to check
  // of the new file to `expected`.
  void recoverDamaged(const Damage &damage, int trial, std::string &expected, Tally &tally) {
    SCOPED_TRACE(damage.label);
    std::string bytes = bytes_.substr(0, std::min<uint64_t>(damage.cut, bytes_.size()));
    std::mt19937 random(trial);
    RecoveryOptions options;
    for (uint64_t page : damage.pages) {
      for (uint64_t i = page; i < page + 4096 && i < bytes.size(); ++i) {
        bytes[i] = damage.zeroed ? '\0' : static_cast<char>(bytes[i] ^ (1 + random() % 255));
      }
      if (damage.named) options.lost.add(page, page + 4096);
    }
    options.assumeZeroPagesLost = damage.zeroed;
    std::string path = directory_.path() + "/damaged" + std::to_string(trial) + ".mat";
    std::string out = directory_.path() + "/recovered" + std::to_string(trial) + ".mat";
    writeFile(path, bytes);
    FileExamination examination, reportOnly;
    std::string why;
    ASSERT_TRUE(examineFile(path.c_str(), examination, why)) << why;
    reportOnly = examination;
    ASSERT_TRUE(recoverFile(path.c_str(), examination, options, out.c_str(), false, why)) << why;
    ASSERT_TRUE(recoverFile(path.c_str(), reportOnly, options, nullptr, false, why)) << why;

    std::map<std::string, const StoredVariable *> stored;
    for (const StoredVariable &v : layout_.variables) stored[v.name] = &v;
    std::vector<std::string> inNewFile;
    expected += "file " + out + "\n";
    for (size_t n = 0; n < examination.variables.size(); ++n) {
      const VariableExamination &v = examination.variables[n];
      SCOPED_TRACE(v.name);
      EXPECT_EQ(v.recovery.rebuilt, reportOnly.variables[n].recovery.rebuilt);
      if (isSalvageable(v)) {
        inNewFile.push_back(v.name);
        expected += "intact " + v.name + "\n";
        continue;
      }
      ASSERT_TRUE(v.recovery.assessed);
      if (!v.recovery.rebuilt) {
        EXPECT_FALSE(v.recovery.why.empty());
        EXPECT_TRUE(v.recovery.parts.empty());
        continue;
      }
      inNewFile.push_back(v.name);
      const Original &original = originals_.at(v.name);
      if (original.container()) {
        // One part: the members recovered whole.
        ASSERT_EQ(v.recovery.parts.size(), 1u);
        EXPECT_EQ(v.recovery.parts[0].part, "members");
        EXPECT_EQ(v.recovery.parts[0].elements, original.members.size());
        ASSERT_EQ(reportOnly.variables[n].recovery.parts.size(), 1u);
        EXPECT_EQ(rangesText(v.recovery.parts[0]), rangesText(reportOnly.variables[n].recovery.parts[0]));
        ++tally.containers;
        expected += "members " + v.name + "\n";
        continue;
      }
      ASSERT_EQ(v.recovery.parts.size(), original.imag.empty() ? 1u : 2u);
      const PartRecovery &real = v.recovery.parts[0];
      ASSERT_EQ(real.elements, original.real.size());
      std::vector<bool> recovered = recoveredOf(real);
      // A recovery that writes no file says the same.
      ASSERT_EQ(reportOnly.variables[n].recovery.parts.size(), v.recovery.parts.size());
      for (size_t p = 0; p < v.recovery.parts.size(); ++p) {
        const PartRecovery &part = v.recovery.parts[p];
        // Named as version 5 names them: "values" (or "characters") unless complex.
        const char *first = !original.imag.empty() ? "real" : v.className == "char" ? "characters" : "values";
        EXPECT_EQ(part.part, p == 0 ? first : "imaginary");
        ASSERT_EQ(rangesText(part), rangesText(reportOnly.variables[n].recovery.parts[p]));
        ASSERT_EQ(rangesText(part), rangesText(real));  // a complex element is recovered whole
      }
      uint64_t count = elementCount(real.recovered);
      if (count > 0 && count < real.elements) ++tally.partial;
      EXPECT_EQ(count == 0, !v.recovery.why.empty());
      // Complete: what survives whole, where its metadata does, is recovered.
      auto found = stored.find(v.name);
      if (found != stored.end() && metadataWhole(layout_, *found->second, damage)) {
        ++tally.idealChecked;
        std::vector<bool> surviving(recovered.size(), false);
        for (const Extent &extent : found->second->extents) {
          addSurviving(*found->second, extent, damage, surviving);
        }
        for (size_t i = 0; i < surviving.size(); ++i) {
          ASSERT_TRUE(!surviving[i] || recovered[i]) << "element " << i << " survives, not recovered";
        }
      }
      expected += "rebuilt " + v.name + rangesText(real) + "\n";
    }
    checkNewFile(out, examination, inNewFile, damage, tally);
  }

  // libmat and kestrum read the new file whole: the intact variables as
  // they were, the rebuilt ones with the original's shape and class, their
  // recovered elements as the original holds them (what is called recovered
  // is what was written) and the fill value elsewhere.
  void checkNewFile(const std::string &out, const FileExamination &examination,
                    std::vector<std::string> names, const Damage &damage, Tally &tally) {
    std::map<std::string, const VariableExamination *> examined;
    for (const VariableExamination &v : examination.variables) examined[v.name] = &v;
    std::vector<standin::ArrayPtr> arrays = readEachVariable(out, true);
    std::vector<std::string> read;
    for (standin::ArrayPtr &array : arrays) {
      ASSERT_TRUE(array) << "the new file reads whole";
      read.push_back(array->name);
      SCOPED_TRACE(array->name);
      const Original &original = originals_.at(array->name);
      const VariableExamination &v = *examined.at(array->name);
      EXPECT_EQ(array->dims, original.dims);
      EXPECT_EQ(array->cls, original.cls);
      if (isSalvageable(v)) {
        EXPECT_EQ(valuesOf(*array), original.real);
        EXPECT_EQ(valuesOf(*array, true), original.imag);
        continue;
      }
      if (original.container()) {
        checkMembers(*array, original, v.recovery.parts[0], damage, tally);
        continue;
      }
      std::vector<bool> recovered = recoveredOf(v.recovery.parts[0]);
      bool nan = original.cls == ArrayClass::Double || original.cls == ArrayClass::Single;
      for (bool imaginary : {false, true}) {
        std::vector<double> values = valuesOf(*array, imaginary);
        const std::vector<double> &was = imaginary ? original.imag : original.real;
        ASSERT_EQ(values.size(), was.size());
        for (size_t i = 0; i < values.size(); ++i) {
          if (recovered[i]) {
            ++tally.recoveredChecked;
            ASSERT_EQ(values[i], was[i]) << "element " << i;
          } else {
            ASSERT_TRUE(nan ? std::isnan(values[i]) : values[i] == 0) << "element " << i << " not filled";
          }
        }
      }
    }
    std::sort(read.begin(), read.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(read, names);
    ProcessResult kestrum = runKestrum({out}, 60);
    EXPECT_TRUE(kestrum.exited && kestrum.status == 0 && kestrum.err.empty()) << describe(kestrum);
  }

  // A rebuilt cell or struct: member i is recovered whole where the report
  // says so, and else holds the original's values or NaN, or is empty;
  // a member whose bytes and metadata survive whole, in a container
  // whose own do, is recovered where its data survives.
  void checkMembers(const mxArray &array, const Original &original, const PartRecovery &whole,
                    const Damage &damage, Tally &tally) {
    ASSERT_EQ(array.children.size(), original.members.size());
    const StoredVariable &container = stored(array.name);
    bool containerWhole = !damage.hits(container.header, container.header + 512);
    for (const Extent &extent : container.extents) containerWhole &= !damage.hits(extent.offset, extent.offset + extent.bytes);
    std::vector<bool> recoveredWhole = recoveredOf(whole);
    for (size_t i = 0; i < original.members.size(); ++i) {
      SCOPED_TRACE("member " + std::to_string(i));
      const mxArray &got = *array.children[i];
      const Original &was = original.members[i];
      if (got.dims != was.dims) {
        ASSERT_FALSE(recoveredWhole[i]);
        ASSERT_EQ(got.dims, (std::vector<size_t>{0, 0})) << "written empty, or as the original";
        continue;
      }
      const StoredVariable &member = stored(array.name + "/" + std::to_string(i));
      std::vector<bool> surviving(was.real.size(), false);
      if (containerWhole && metadataWhole(layout_, member, damage)) {
        for (const Extent &extent : member.extents) addSurviving(member, extent, damage, surviving);
        ++tally.idealChecked;
      }
      std::vector<double> values = valuesOf(got);
      ASSERT_EQ(values.size(), was.real.size());
      for (size_t e = 0; e < values.size(); ++e) {
        if (values[e] == was.real[e]) {
          ++tally.recoveredChecked;
          continue;
        }
        ASSERT_FALSE(recoveredWhole[i] || surviving[e]) << "element " << e << " is not the original's";
        ASSERT_TRUE(std::isnan(values[e])) << "element " << e << " is neither the original's nor NaN";
      }
    }
  }

  const StoredVariable &stored(const std::string &name) const {
    for (const StoredVariable &v : layout_.variables) {
      if (v.name == name) return v;
    }
    throw std::runtime_error("not in the layout: " + name);
  }

  ScratchDirectory directory_;
  std::string original_;
  std::string bytes_;
  Layout layout_;
  std::map<std::string, Original> originals_;
  uint64_t dataStart_ = 0;
};

// Pages that lie wholly inside the stored chunks of deflated variables.
std::vector<uint64_t> deflatedPages(const Layout &layout) {
  std::vector<Extent> chunks;
  for (const StoredVariable &v : layout.variables) {
    if (v.deflated) chunks.insert(chunks.end(), v.extents.begin(), v.extents.end());
  }
  std::sort(chunks.begin(), chunks.end(), [](const Extent &a, const Extent &b) { return a.offset < b.offset; });
  std::vector<uint64_t> pages;
  for (size_t i = 0; i < chunks.size();) {
    uint64_t from = chunks[i].offset, to = from + chunks[i].bytes;
    for (++i; i < chunks.size() && chunks[i].offset == to; ++i) to += chunks[i].bytes;
    for (uint64_t page = (from + 4095) / 4096 * 4096; page + 4096 <= to; page += 4096) pages.push_back(page);
  }
  return pages;
}

TEST_F(Recovery, RecoversWhatSurvivesOfDamagedFiles) {
  std::mt19937_64 random(2026);
  std::vector<Damage> damages;
  for (int i = 0; i < 6; ++i) {
    Damage cut;
    cut.cut = dataStart_ + random() % (bytes_.size() - dataStart_);
    cut.label = "cut at " + std::to_string(cut.cut);
    damages.push_back(cut);
  }
  uint64_t firstPage = (dataStart_ + 4095) / 4096, pages = bytes_.size() / 4096;
  for (int i = 0; i < 5; ++i) {
    Damage named;
    named.named = true;
    named.label = "named pages";
    for (int p = 0; p < 3; ++p) {
      named.pages.push_back((firstPage + random() % (pages - firstPage)) * 4096);
      named.label += " " + std::to_string(named.pages.back());
    }
    damages.push_back(named);
  }
  std::vector<uint64_t> deflated = deflatedPages(layout_);
  ASSERT_GT(deflated.size(), 20u);
  for (int i = 0; i < 6; ++i) {
    Damage unnamed;
    unnamed.zeroed = i >= 4;
    unnamed.label = unnamed.zeroed ? "pages zeroed, assumed lost" : "pages not named";
    for (int p = 0; p < 2; ++p) {
      unnamed.pages.push_back(deflated[random() % deflated.size()]);
      unnamed.label += " " + std::to_string(unnamed.pages.back());
    }
    damages.push_back(unnamed);
  }
  std::string expected;
  Tally tally;
  for (size_t trial = 0; trial < damages.size(); ++trial) {
    recoverDamaged(damages[trial], static_cast<int>(trial), expected, tally);
    if (HasFatalFailure()) return;
  }
  // Not vacuous: values were compared, surviving chunks required, and
  // variables recovered in part.
  EXPECT_GT(tally.recoveredChecked, 100000u);
  EXPECT_GE(tally.idealChecked, 10u);
  EXPECT_GE(tally.partial, 10u);
  EXPECT_GE(tally.containers, 4u);
  std::string expectedPath = directory_.path() + "/expected.txt";
  writeFile(expectedPath, expected);
  ProcessResult checked =
      runProcess({RECOVERY_PYTHON, RECOVERY_SCRIPT, "check", original_, expectedPath}, {{}, 120});
  EXPECT_TRUE(checked.exited && checked.status == 0) << checked.out << describe(checked);
}

// References that lead back to the cell that holds them, or to one array
// from two cells and twice from one: the rebuild ends, writes the array
// once, and the new file reads.
TEST(RecoveryOfReferences, EndsInCirclesAndWritesSharedMembersOnce) {
  if (!HAVE_H5PY) GTEST_SKIP() << "h5py (Debian python3-h5py) was not found when the build was configured";
  ScratchDirectory directory;
  ProcessResult written = runProcess({RECOVERY_PYTHON, RECOVERY_SCRIPT, "write-references", directory.path()});
  ASSERT_TRUE(written.exited && written.status == 0) << describe(written);
  std::istringstream chunk(written.out);
  uint64_t offset = 0, bytes = 0;
  ASSERT_TRUE(chunk >> offset >> bytes);
  std::string path = directory.path() + "/references.mat", out = directory.path() + "/recovered.mat";
  std::string file = readFile(path);
  file[offset + bytes / 2] = static_cast<char>(~file[offset + bytes / 2]);  // the shared array damaged
  writeFile(path, file);
  FileExamination examination;
  std::string why;
  ASSERT_TRUE(examineFile(path.c_str(), examination, why)) << why;
  ASSERT_TRUE(recoverFile(path.c_str(), examination, RecoveryOptions(), out.c_str(), false, why)) << why;
  std::map<std::string, const VariableExamination *> byName;
  for (const VariableExamination &v : examination.variables) byName[v.name] = &v;
  ASSERT_EQ(byName.size(), 2u);
  for (const VariableExamination *v : {byName.at("loop"), byName.at("shared")}) {
    SCOPED_TRACE(v->name);
    ASSERT_TRUE(v->recovery.rebuilt) << v->recovery.why;
    ASSERT_EQ(v->recovery.parts.size(), 1u);
    EXPECT_EQ(elementCount(v->recovery.parts[0].recovered), 0u) << "no member is recovered whole";
  }
  const std::vector<std::string> &loopNotes = byName.at("loop")->recovery.notes;
  EXPECT_NE(std::find(loopNotes.begin(), loopNotes.end(),
                      "member 1 written empty: it refers back to a cell or struct that holds it"),
            loopNotes.end());
  std::vector<standin::ArrayPtr> arrays = readEachVariable(out, true);
  ASSERT_EQ(arrays.size(), 2u);
  for (standin::ArrayPtr &array : arrays) ASSERT_TRUE(array) << "the new file reads whole";
  // The 200x200 array is written once, however often it is referred to.
  EXPECT_LT(readFile(out).size(), 200u * 200u * 8u * 3u / 2u);
  EXPECT_GT(readFile(out).size(), 200u * 200u * 8u * 3u / 4u);
}

TEST(RecoveryOfCutFiles, WritesNewFilesThatReadWhole) {
  std::string missing = missingH5pyFixtures();
  if (!missing.empty()) GTEST_SKIP() << missing;
  ScratchDirectory directory;
  std::string path = directory.path() + "/cut.mat", out = directory.path() + "/recovered.mat";
  for (const char *name : {"h5py_objects", "h5py_containers", "h5py_kinds"}) {
    std::string bytes = readFile(h5pyFixture(name));
    int recovered = 0;
    for (size_t cut = 512; cut < bytes.size(); cut += 97) {
      SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
      writeFile(path, bytes.substr(0, cut));
      FileExamination examination;
      std::string why;
      if (!examineFile(path.c_str(), examination, why)) continue;
      ASSERT_TRUE(recoverFile(path.c_str(), examination, RecoveryOptions(), out.c_str(), true, why)) << why;
      std::vector<std::string> expected, read;
      for (const VariableExamination &v : examination.variables) {
        if (isSalvageable(v) || v.recovery.rebuilt) expected.push_back(v.unnamed ? v.madeUpName : v.name);
      }
      for (standin::ArrayPtr &array : readEachVariable(out, true)) {
        ASSERT_TRUE(array) << "the new file reads whole";
        read.push_back(array->name);
      }
      std::sort(expected.begin(), expected.end());
      std::sort(read.begin(), read.end());
      ASSERT_EQ(read, expected);
      ++recovered;
    }
    EXPECT_GT(recovered, 100) << name;
  }
}

}  // namespace
