/*
 * Tests the sparse index checks on small arrays held in vectors. A sound 4x3 array passes, and
 * each kind of fault yields its first message and the elements it involves. Counts that overrun
 * the stored indices make the check unreadable. withoutElements cuts removed ranges out of kept
 * ones.
 */
#include "recovery/sparse_indices.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

ReadIndices from(const std::vector<uint64_t> &values) {
  // The lambda keeps a reference, so the vector must outlive the reader. A read past the vector's
  // end returns false, as an unreadable file would.
  return [&values](uint64_t first, size_t count, uint64_t *out) {
    if (first + count > values.size()) return false;
    std::copy(values.begin() + first, values.begin() + first + count, out);
    return true;
  };
}

std::vector<std::pair<uint64_t, uint64_t>> pairs(const std::vector<ElementRange> &ranges) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (const ElementRange &r : ranges) out.emplace_back(r.first, r.last);
  return out;
}

using Pairs = std::vector<std::pair<uint64_t, uint64_t>>;

// A 4x3 array with entries (0,0) (2,0) (1,1) (3,2): each kind of fault
// names the indices it involves, and a sound array passes.
TEST(SparseIndices, NamesTheIndicesEachFailedCheckInvolves) {
  const std::vector<uint64_t> rows = {0, 2, 1, 3}, starts = {0, 2, 3, 4};
  // The counts are 4 rows, 3 columns, 4 row indices, 4 values and exact, so the last start, 4,
  // must equal the row indices.
  const SparseCounts counts{4, 3, 4, 4, true};
  EXPECT_TRUE(checkSparseIndices(counts, from(rows), from(starts)).consistent());

  // Start 3 falls below 7, naming starts 2 and 3. The last start, 3, also differs from the 4 row
  // indices, but the fall is worded first.
  std::vector<uint64_t> falling = {0, 2, 7, 3};  // a bit flipped in start 2
  SparseIndexCheck check = checkSparseIndices(counts, from(rows), from(falling));
  EXPECT_EQ(check.fault, "column starts not rising at column 2");
  EXPECT_EQ(pairs(check.columnStarts), (Pairs{{2, 3}}));

  std::vector<uint64_t> beyond = {0, 2, 1, 9}, repeated = {0, 0, 1, 3};
  check = checkSparseIndices(counts, from(beyond), from(starts));
  EXPECT_EQ(check.fault, "stored element 3 has a row index beyond the array's 4 rows");
  EXPECT_EQ(pairs(check.rowIndices), (Pairs{{3, 3}}));
  check = checkSparseIndices(counts, from(repeated), from(starts));
  EXPECT_EQ(check.fault, "row indices not rising in column 0");
  EXPECT_EQ(pairs(check.rowIndices), (Pairs{{0, 1}}));

  std::vector<uint64_t> tooMany = {0, 2, 3, 5};
  check = checkSparseIndices(counts, from(rows), from(tooMany));
  EXPECT_EQ(check.fault, "the column starts count 5 stored elements; there are 4 row indices");

  // Fewer values than stored elements; and, where the counts must be
  // exact, fewer stored elements than row indices.
  EXPECT_EQ(checkSparseIndices(SparseCounts{4, 3, 4, 2, false}, from(rows), from(starts)).fault,
            "2 values stored for 4 stored elements and 4 row indices");
  const std::vector<uint64_t> fewer = {0, 2, 3, 3};
  // A last start of 3, with 4 row indices and 3 values, passes where counts need not be exact; the
  // fourth row index goes unused.
  EXPECT_TRUE(checkSparseIndices(SparseCounts{4, 3, 4, 3, false}, from(rows), from(fewer)).consistent());
  EXPECT_FALSE(checkSparseIndices(counts, from(rows), from(fewer)).consistent());

  // Indices that cannot be read prove nothing.
  EXPECT_FALSE(checkSparseIndices(SparseCounts{4, 3, 5, 5, false}, from(rows), from(starts)).readable);
}

TEST(SparseIndices, RemovesElementsFromRanges) {
  const std::vector<ElementRange> ranges = {{0, 9}, {20, 29}};
  // [0,9] less 0, 5-6 and 9-21 keeps 1-4 and 7-8; [20,29] less 9-21 and 29-40 keeps 22-28.
  EXPECT_EQ(pairs(withoutElements(ranges, {{0, 0}, {5, 6}, {9, 21}, {29, 40}})),
            (Pairs{{1, 4}, {7, 8}, {22, 28}}));
  EXPECT_EQ(pairs(withoutElements(ranges, {})), (Pairs{{0, 9}, {20, 29}}));
}

}  // namespace
