// Building arrays from plans checks each plan against the file: a plan that
// decodes but does not fit the file builds nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_bytes.h"
#include "v73/client/array_from_plan.h"
#include "v73/protocol/test_plans.h"

namespace {

using namespace mat_v73;
using test_plans::numericPlan;

// A plan source whose streams must never be asked for.
class NoStreams : public PlanSource {
 public:
  // Every query fails; stream and streamPieces also count their calls, so the test can show that
  // each bad plan is refused before any streamed data is asked for.
  bool directory(std::vector<std::string> &) override { return false; }
  bool plan(uint64_t, bool, ArrayPlan &) override { return false; }
  bool stream(uint64_t, void *, uint64_t) override {
    ++asked;
    return false;
  }
  bool streamPieces(uint64_t, uint64_t, const std::function<bool(const void *, size_t)> &) override {
    ++asked;
    return false;
  }
  std::string lastFailure() const override { return std::string(); }
  bool salvage(const std::vector<std::string> &, const char *, std::string &) override {
    return false;
  }
  bool recover(const Request &, std::vector<RecoveredVariable> &, std::string &) override {
    return false;
  }
  bool close() override { return true; }
  // Calls made to stream or streamPieces; it must stay 0 to the end of the test.
  int asked = 0;
};

TEST(V73PlanFromReader, PlansThatDoNotFitTheFileBuildNothing) {
  std::string path = ::testing::TempDir() + "v73_plan_file.bin";
  std::string content(4096, '\0');
  // Each 8-byte slot starts with its own index, i / 8, cast to char, so that the 4096 bytes hold
  // 512 doubles that are not all alike.
  for (size_t i = 0; i < content.size(); i += 8) content[i] = static_cast<char>(i / 8);
  FILE *file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);
  FileBytes bytes;
  ASSERT_TRUE(bytes.open(path.c_str()));
  NoStreams streams;

  // 512 doubles take 8 × 512 = 4096 bytes, exactly the file's size.
  ArrayPlan fits = numericPlan(SourceKind::Extent, 512);
  standin::ArrayPtr array = buildArray(fits, bytes, streams);
  ASSERT_TRUE(array);
  // Element 511 is compared with the file's last eight bytes, at 511 × 8 = 4088.
  EXPECT_EQ(static_cast<const double *>(array->real)[511], [&] {
    double value;
    std::memcpy(&value, content.data() + 511 * 8, 8);
    return value;
  }());

  struct Case {
    const char *what;
    ArrayPlan plan;
  };
  std::vector<Case> cases;
  // 513 doubles need 4104 bytes, 8 more than the file holds.
  cases.push_back({"extent beyond the file", numericPlan(SourceKind::Extent, 513)});
  cases.push_back({"streamed beyond what the file inflates to",
                   numericPlan(SourceKind::Streamed, uint64_t(1) << 40)});
  ArrayPlan noData = numericPlan(SourceKind::Extent, 4);
  noData.sources.clear();
  cases.push_back({"data without a source", noData});
  ArrayPlan twice = numericPlan(SourceKind::Extent, 4);
  // A second copy of the only source makes two sources fill the same block.
  twice.sources.push_back(twice.sources[0]);
  cases.push_back({"a block filled twice", twice});
  ArrayPlan outside = numericPlan(SourceKind::Extent, 4);
  outside.sources[0].targets[0].number.offset = 4;
  cases.push_back({"a number beyond its element", outside});
  ArrayPlan cell;
  cell.kind = ArrayKind::Cell;
  cell.cls = ArrayClass::Cell;
  // 10^12 elements with no children given for any of them.
  cell.dims = {1000000, 1000000};
  cases.push_back({"a cell of more elements than children", cell});
  // 2^40 columns need 2^40 + 1 column starts of 8 bytes each, far beyond the 4096-byte file.
  ArrayPlan sparse = numericPlan(SourceKind::Extent, (uint64_t(1) << 40) + 1);
  sparse.kind = ArrayKind::Sparse;
  sparse.dims = {10, uint64_t(1) << 40};
  sparse.sources[0].targets[0].role = BlockRole::ColumnStart;
  sparse.sources[0].targets[0].number.cls = ArrayClass::Uint64;
  cases.push_back({"sparse column starts the file cannot hold", sparse});
  ArrayPlan empty;
  empty.kind = ArrayKind::Empty;
  empty.cls = ArrayClass::Double;
  empty.sparse = true;
  // This plan has no sources at all, yet its 2^40 columns must still be refused.
  empty.dims = {0, uint64_t(1) << 40};
  cases.push_back({"an empty sparse array of 2^40 columns", empty});
  for (const Case &c : cases) {
    EXPECT_FALSE(buildArray(c.plan, bytes, streams)) << c.what;
  }
  EXPECT_EQ(streams.asked, 0);
  std::remove(path.c_str());
}

}  // namespace
