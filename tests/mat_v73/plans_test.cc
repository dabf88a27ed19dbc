// The reader process against the plan builder called directly: for every
// variable of every h5py file, the same names, the same header and whole
// plans, and the same arrays built from them (streamed data included,
// which comes over the socket from the one and straight from libhdf5 from
// the other).
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/file_bytes.h"
#include "v73/client/array_from_plan.h"
#include "v73/client/plan_builder_source.h"
#include "v73/protocol/messages.h"
#include "v73_fixtures.h"

namespace {

using namespace mat_v73;

// True if the two arrays hold the same: class, shape, flags, data and what
// they contain; `where` says where they first differ.
bool sameArray(const mxArray &a, const mxArray &b, std::string &where) {
  if (a.cls != b.cls || a.dims != b.dims || a.isComplex != b.isComplex || a.isSparse != b.isSparse ||
      a.nzmax != b.nzmax || a.fieldNames != b.fieldNames || a.objectClassName != b.objectClassName ||
      a.children.size() != b.children.size()) {
    where = "class, shape, flags or members";
    return false;
  }
  size_t values = a.nzmax;
  if (!a.isSparse) {
    values = 1;
    for (size_t dim : a.dims) values *= dim;
  }
  size_t bytes = values * elementSize(a.cls);
  auto same = [&](const void *x, const void *y, size_t length) {
    return length == 0 || (x != nullptr && y != nullptr && std::memcmp(x, y, length) == 0);
  };
  if (!same(a.real, b.real, bytes) || (a.isComplex && !same(a.imag, b.imag, bytes))) {
    where = "data";
    return false;
  }
  if (a.isSparse && (!same(a.rowIndex, b.rowIndex, a.nzmax * sizeof(size_t)) ||
                     !same(a.columnStart, b.columnStart, (a.dims[1] + 1) * sizeof(size_t)))) {
    where = "sparse indices";
    return false;
  }
  for (size_t i = 0; i < a.children.size(); ++i) {
    if (!sameArray(*a.children[i], *b.children[i], where)) {
      where = "child " + std::to_string(i) + ": " + where;
      return false;
    }
  }
  return true;
}

std::vector<std::string> h5pyFiles() {
  std::vector<std::string> files;
  DIR *directory = opendir(H5PY_FIXTURE_DIR);
  if (directory == nullptr) return files;
  while (dirent *entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mat") == 0) {
      files.push_back(std::string(H5PY_FIXTURE_DIR) + "/" + name);
    }
  }
  closedir(directory);
  return files;
}

TEST(V73ReaderProcess, MakesThePlansOfThePlanBuilder) {
  std::string missing = missingH5pyFixtures();
  if (!missing.empty()) GTEST_SKIP() << missing;
  std::vector<std::string> files = h5pyFiles();
  ASSERT_FALSE(files.empty());
  for (const std::string &path : files) {
    SCOPED_TRACE(path);
    FileBytes file;
    ASSERT_TRUE(file.open(path.c_str()));
    std::unique_ptr<PlanSource> process = openInReaderProcess(path.c_str(), file.size());
    PlanBuilderSource direct;
    ASSERT_TRUE(process);
    ASSERT_TRUE(direct.open(path.c_str(), false));
    std::vector<std::string> names, directNames;
    ASSERT_TRUE(process->directory(names) && direct.directory(directNames));
    EXPECT_EQ(names, directNames);
    for (uint64_t i = 0; i < names.size(); ++i) {
      for (bool whole : {false, true}) {
        SCOPED_TRACE(names[i] + (whole ? " whole" : " header"));
        ArrayPlan fromProcess, fromBuilder;
        bool planned = process->plan(i, whole, fromProcess);
        EXPECT_EQ(planned, direct.plan(i, whole, fromBuilder));
        EXPECT_EQ(process->lastFailure(), direct.lastFailure());
        if (!planned) continue;
        EXPECT_EQ(encodePlan(fromProcess), encodePlan(fromBuilder));
        if (!whole) continue;
        standin::ArrayPtr a = buildArray(fromProcess, file, *process);
        standin::ArrayPtr b = buildArray(fromBuilder, file, direct);
        ASSERT_EQ(a != nullptr, b != nullptr);
        std::string where;
        if (a) {
          EXPECT_TRUE(sameArray(*a, *b, where)) << where;
        }
      }
    }
    EXPECT_TRUE(process->close());
    EXPECT_TRUE(direct.close());
  }
}

}  // namespace
