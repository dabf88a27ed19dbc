// Whether the recovered row indices and column starts of a damaged sparse
// array make one: the checks a read of a sound file makes (the first column
// start 0, none falling, none past the row indices, each row below the row
// count and rising within its column), made on indices read a batch at a
// time, so that memory stays bounded whatever their count; and that the
// values are as many as the indices say. Where they fail,
// the elements each failed check involves are named: either of two column
// starts that fall may be the wrong one, and the values a wrong index
// places are not known to be placed right, so none of them is recovered.
#ifndef STAND_IN_LIBRARIES_LIBMAT_RECOVERY_SPARSE_INDICES_H
#define STAND_IN_LIBRARIES_LIBMAT_RECOVERY_SPARSE_INDICES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/examination_report.h"

// Reads `count` indices from index `first` on into `out`, 0-based as the
// array holds them; false if they cannot be read.
using ReadIndices = std::function<bool(uint64_t first, size_t count, uint64_t *out)>;

struct SparseIndexCheck {
  bool readable = true;   // every index could be read
  std::string fault;      // the first check that fails, in words; empty if none does
  std::vector<ElementRange> rowIndices;    // involved in a failed check
  std::vector<ElementRange> columnStarts;  // involved in a failed check
  bool consistent() const { return readable && fault.empty(); }
};

// What a sparse array's parts say of its size.
struct SparseCounts {
  uint64_t rows = 0, columns = 0;
  uint64_t rowIndices = 0;  // stored
  uint64_t values = 0;      // stored (of the real part, and of the imaginary one)
  // The stored row indices and values are exactly as many as the last
  // column start says (version 7.3); else at least that many values, and
  // at least as many row indices as values (versions 4 to 7).
  bool exact = false;
};

// Checks the row indices and column starts of an array of `counts`.
SparseIndexCheck checkSparseIndices(const SparseCounts &counts, const ReadIndices &rowIndices,
                                    const ReadIndices &columnStarts);

// `ranges` without the elements of `removed` (both in rising order).
std::vector<ElementRange> withoutElements(const std::vector<ElementRange> &ranges,
                                          const std::vector<ElementRange> &removed);

// What a damaged sparse array whose indices fail the checks is reported with.
std::string inconsistentSparseWhy(const SparseIndexCheck &check);

#endif
