// Building arrays: the stand-in's own constructors, used by its MAT-file
// reader and its command-line host.
#include <cstring>
#include <memory>
#include <new>

#include "mx_array.h"

namespace standin {

// On overflow this returns false and leaves count untouched. Empty dims give a count of 1.
bool countElements(const std::vector<size_t> &dims, size_t &count) {
  size_t total = 1;
  for (size_t d : dims) {
    if (__builtin_mul_overflow(total, d, &total)) return false;
  }
  count = total;
  return true;
}

// Checks the product in 64 bits whatever size_t's width, so a header may describe more elements
// than memory could ever hold.
bool elementCountFits64(const std::vector<size_t> &dims) {
  uint64_t total = 1;
  for (size_t d : dims) {
    if (__builtin_mul_overflow(total, static_cast<uint64_t>(d), &total)) return false;
  }
  return true;
}

// Trailing 1s beyond the second dimension are dropped, and short lists are padded: {3,4,1,1}
// becomes {3,4}, {5} becomes {5,1}, and {} becomes {0,1}.
void normalizeDims(std::vector<size_t> &dims) {
  while (dims.size() > 2 && dims.back() == 1) dims.pop_back();
  while (dims.size() < 2) dims.push_back(dims.empty() ? 0 : 1);
}

// SIZE_MAX stands for a product that overflows size_t, which an array made only as a header can
// have.
size_t numberOfElements(const mxArray &array) {
  size_t count = 0;
  return countElements(array.dims, count) ? count : SIZE_MAX;
}

namespace {

// The bytes of `count` elements of `size` bytes; throws if they do not fit.
size_t bytesFor(size_t count, size_t size) {
  size_t bytes = 0;
  // An overflowing size is reported as a failed allocation, so callers handle a single exception.
  if (__builtin_mul_overflow(count, size, &bytes)) throw std::bad_alloc();
  return bytes;
}

void *allocateZeroed(size_t count, size_t size) { return allocateZeroedData(bytesFor(count, size)); }

std::unique_ptr<mxArray> newArray(ArrayClass cls, std::vector<size_t> dims) {
  auto array = std::make_unique<mxArray>();
  normalizeDims(dims);
  // Every array built here has a count that fits 64 bits, so later counts overflow only where
  // size_t is narrower.
  if (!elementCountFits64(dims)) throw std::bad_alloc();
  array->cls = cls;
  array->dims = std::move(dims);
  return array;
}

}  // namespace

mxArray *createNumeric(ArrayClass cls, std::vector<size_t> dims, bool complex) {
  ArrayPtr array(newArray(cls, std::move(dims)).release());  // frees the real part if the imaginary fails
  size_t count = numberOfElements(*array);
  array->isComplex = complex;
  array->hasData = true;
  // A zero count allocates nothing, so an empty array's real part is null.
  array->real = allocateZeroed(count, elementSize(cls));
  if (complex) array->imag = allocateZeroed(count, elementSize(cls));
  return array.release();
}

mxArray *createSparse(ArrayClass cls, size_t rows, size_t columns, size_t nzmax, bool complex) {
  ArrayPtr array(newArray(cls, {rows, columns}).release());  // frees what was had if a part fails
  // A sparse array with no non-zeros still gets one slot in each part, so none of its parts is
  // null.
  if (nzmax == 0) nzmax = 1;
  array->isSparse = true;
  array->isComplex = complex;
  array->hasData = true;
  array->nzmax = nzmax;
  array->real = allocateZeroed(nzmax, elementSize(cls));
  if (complex) array->imag = allocateZeroed(nzmax, elementSize(cls));
  array->rowIndex = static_cast<size_t *>(allocateZeroed(nzmax, sizeof(size_t)));
  // The columns + 1 starts begin as all zero, meaning every column is empty until they are filled.
  array->columnStart = static_cast<size_t *>(allocateZeroed(columns + 1, sizeof(size_t)));
  return array.release();
}

mxArray *createCell(std::vector<size_t> dims) {
  auto array = newArray(ArrayClass::Cell, std::move(dims));
  array->hasData = true;
  // Reserves one slot per element; the cell starts with no children.
  array->children.reserve(numberOfElements(*array));
  return array.release();
}

mxArray *createStruct(std::vector<size_t> dims, std::vector<std::string> fieldNames) {
  auto array = newArray(ArrayClass::Struct, std::move(dims));
  array->hasData = true;
  array->fieldNames = std::move(fieldNames);
  return array.release();
}

// Allocates no data; the caller sets the parts, as duplicateArray does.
mxArray *createHeader(ArrayClass cls, std::vector<size_t> dims, bool complex, bool sparse) {
  auto array = newArray(cls, std::move(dims));
  array->isComplex = complex;
  array->isSparse = sparse;
  return array.release();
}

}  // namespace standin
