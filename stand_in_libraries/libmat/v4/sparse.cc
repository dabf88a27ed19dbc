/*
 * Reads and checks version 4 sparse records, whose stored matrix is column-major, with stored
 * columns of row numbers, column numbers, real values and, for four columns, imaginary values. The
 * last stored row gives the sparse matrix's row and column counts. Both examineSparse and
 * readSparse first take those counts from readSparseDimensions and bound the columns with
 * columnStartsFit. examineSparse then streams the index columns in pieces and reports the first
 * fault's offset. readSparse builds the array, filling row indices before column starts, since the
 * order check reads the row indices already stored.
 */
#include "v4/sparse.h"

#include <algorithm>
#include <cstdio>

#include "mx_array.h"
#include "v4/values.h"

namespace mat_v4 {

namespace {

// 2^31 - 1.
constexpr double kMaxDimension = 2147483647.0;

// A version 4 file stores no column starts: the reader makes columns + 1 of
// them, so a record of a few bytes could claim 2^31 - 1 columns and have the
// reader allocate and fill 16 GiB. Column starts may take 16 MiB, plus
// 1 KiB for each byte of the file.
constexpr uint64_t kColumnStartBytesBase = uint64_t(16) << 20;
constexpr uint64_t kColumnStartBytesPerFileByte = 1024;

// Example: for a 1000-byte file, 16777216 + 1024000 = 17801216 bytes allowed, so with 8-byte
// size_t at most 2225151 columns pass.
bool columnStartsFit(size_t columns, uint64_t fileSize) {
  uint64_t allowed = kColumnStartBytesBase + kColumnStartBytesPerFileByte * fileSize;
  return (static_cast<uint64_t>(columns) + 1) * sizeof(size_t) <= allowed;
}

// Where element `row` of column `column` of the stored matrix lies.
uint64_t elementOffset(const Record &record, size_t column, size_t row) {
  // Example: a double record of 5 rows puts column 1, row 0 at dataOffset + (1 * 5 + 0) * 8 =
  // dataOffset + 40.
  return record.dataOffset +
         (static_cast<uint64_t>(column) * record.rows + row) * storedSize(record.storedType);
}

// The last stored row holds the dimensions, not an entry.
size_t entryCount(const Record &record) { return record.rows - 1; }

bool isWholeInRange(double value, double low, double high) {
  // The range test comes first, so the int64 cast is always in range; NaN fails every comparison,
  // and 2.5 fails the round trip.
  return value >= low && value <= high && value == static_cast<double>(static_cast<int64_t>(value));
}

bool readStoredColumn(const FileBytes &file, const Record &record, size_t column, double *out) {
  // The entries of one stored column, without the dimensions row.
  return readDoubles(file, record, elementOffset(record, column, 0), entryCount(record), out);
}

// Row indices, 1-based in the file, 0-based in the array. `scratch` holds
// the stored column while it is checked.
bool fillRowIndices(const FileBytes &file, const Record &record, mxArray &array, double *scratch) {
  if (!readStoredColumn(file, record, 0, scratch)) return false;
  double rows = static_cast<double>(array.dims[0]);
  for (size_t k = 0; k < entryCount(record); ++k) {
    if (!isWholeInRange(scratch[k], 1, rows)) return false;
    // Example: a stored row number 3 becomes row index 2.
    array.rowIndex[k] = static_cast<size_t>(scratch[k]) - 1;
  }
  return true;
}

// Column starts from the entries' column numbers, which must not decrease,
// with rows rising strictly within a column.
bool fillColumnStarts(const FileBytes &file, const Record &record, mxArray &array,
                      double *scratch) {
  if (!readStoredColumn(file, record, 1, scratch)) return false;
  size_t columns = array.dims[1];
  size_t previous = 0;
  for (size_t k = 0; k < entryCount(record); ++k) {
    if (!isWholeInRange(scratch[k], 1, static_cast<double>(columns))) return false;
    size_t column = static_cast<size_t>(scratch[k]);
    bool sameColumn = k > 0 && column == previous;
    // Compares against rowIndex, so fillRowIndices must have run first.
    if (column < previous || (sameColumn && array.rowIndex[k] <= array.rowIndex[k - 1])) {
      return false;
    }
    // Counts entries at index `column`, their 1-based column number, so index 0 keeps its start
    // value.
    ++array.columnStart[column];
    previous = column;
  }
  // Example: 3 columns, entries in columns 1, 1, 3: counts 0,2,0,1 sum to starts 0,2,2,3.
  for (size_t j = 1; j <= columns; ++j) array.columnStart[j] += array.columnStart[j - 1];
  return true;
}

}  // namespace

bool examineSparse(const FileBytes &file, const Record &record, uint64_t &entries,
                   std::string &why, uint64_t &faultAt) {
  char text[200];
  size_t rows = 0, columns = 0;
  entries = entryCount(record);
  // Until an entry fault is found, the fault is placed at the dimensions row.
  faultAt = elementOffset(record, 0, entryCount(record));
  if (!readSparseDimensions(file, record, rows, columns)) {
    why = "the last row's sizes are not whole numbers from 0 to 2^31 - 1";
    return false;
  }
  if (!columnStartsFit(columns, file.size())) {
    std::snprintf(text, sizeof text, "%zu columns: more column starts than the file can stand for",
                  columns);
    why = text;
    return false;
  }
  // The row and column numbers of the entries, a piece at a time of each.
  constexpr size_t kPiece = 4096;
  // Two pieces of 4096 doubles, 64 KiB on the stack, bound the memory whatever the entry count.
  double rowNumbers[kPiece], columnNumbers[kPiece];
  size_t previousRow = 0, previousColumn = 0;
  for (size_t first = 0; first < entryCount(record); first += kPiece) {
    size_t n = std::min(kPiece, entryCount(record) - first);
    if (!readDoubles(file, record, elementOffset(record, 0, first), n, rowNumbers) ||
        !readDoubles(file, record, elementOffset(record, 1, first), n, columnNumbers)) {
      why = "the entries cannot be read";
      return false;
    }
    for (size_t i = 0; i < n; ++i) {
      size_t k = first + i;
      if (!isWholeInRange(rowNumbers[i], 1, static_cast<double>(rows))) {
        std::snprintf(text, sizeof text, "entry %zu has row %g, not a whole number from 1 to %zu",
                      k, rowNumbers[i], rows);
        // A bad row number is reported at its own element in stored column 0.
        faultAt = elementOffset(record, 0, k);
      } else if (!isWholeInRange(columnNumbers[i], 1, static_cast<double>(columns))) {
        std::snprintf(text, sizeof text,
                      "entry %zu has column %g, not a whole number from 1 to %zu", k,
                      columnNumbers[i], columns);
        // A bad column number is reported in stored column 1.
        faultAt = elementOffset(record, 1, k);
      } else {
        size_t row = static_cast<size_t>(rowNumbers[i]);
        size_t column = static_cast<size_t>(columnNumbers[i]);
        bool sameColumn = k > 0 && column == previousColumn;
        // The same order rule as fillColumnStarts: columns never falling, rows strictly rising
        // within a column.
        if (k > 0 && (column < previousColumn || (sameColumn && row <= previousRow))) {
          std::snprintf(text, sizeof text, column < previousColumn
                                               ? "entries not in column order at entry %zu"
                                               : "rows not rising within a column at entry %zu",
                        k);
          // An order fault is reported at the entry's row number.
          faultAt = elementOffset(record, 0, k);
        } else {
          previousRow = row;
          previousColumn = column;
          // A good entry skips the refusal below.
          continue;
        }
      }
      why = text;
      return false;
    }
  }
  return true;
}

bool readSparseDimensions(const FileBytes &file, const Record &record, size_t &rows,
                          size_t &columns) {
  double last[2];
  if (!readDoubles(file, record, elementOffset(record, 0, entryCount(record)), 1, &last[0]) ||
      !readDoubles(file, record, elementOffset(record, 1, entryCount(record)), 1, &last[1])) {
    return false;
  }
  // Zero is allowed, so an empty sparse matrix passes.
  if (!isWholeInRange(last[0], 0, kMaxDimension) || !isWholeInRange(last[1], 0, kMaxDimension)) {
    return false;
  }
  rows = static_cast<size_t>(last[0]);
  columns = static_cast<size_t>(last[1]);
  return true;
}

mxArray *readSparse(const FileBytes &file, const Record &record) {
  size_t rows = 0, columns = 0;
  if (!readSparseDimensions(file, record, rows, columns) || !columnStartsFit(columns, file.size())) {
    return nullptr;
  }
  // Four stored columns mean an imaginary column follows the real one.
  bool complex = record.columns == 4;
  // Room for exactly the stored entries, as nzmax.
  standin::ArrayPtr array(standin::createSparse(ArrayClass::Double, rows, columns, entryCount(record), complex));
  // The real values' buffer serves as scratch for the index columns first.
  double *real = static_cast<double *>(array->real);
  // The real buffer holds the row numbers, then the column numbers, and only last the real values,
  // so this order of calls is required.
  if (!fillRowIndices(file, record, *array, real) ||
      !fillColumnStarts(file, record, *array, real) ||
      !readStoredColumn(file, record, 2, real)) {
    return nullptr;
  }
  if (complex && !readStoredColumn(file, record, 3, static_cast<double *>(array->imag))) {
    return nullptr;
  }
  // Ownership passes to the caller.
  return array.release();
}

}  // namespace mat_v4
