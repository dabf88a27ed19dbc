// The host's array operations (libmx), on the stand-in's array model.
#include <cstdlib>
#include <limits>
#include <new>

#include "matrix.h"
#include "mx_array.h"

namespace {

// Counts handed out are clamped to what mwSize holds.
mwSize toCount(size_t value) {
  // kMax is mwSize's largest value widened to size_t; any count above it is returned as that
  // maximum instead of wrapping or turning negative.
  constexpr size_t kMax = static_cast<size_t>(std::numeric_limits<mwSize>::max());
  return static_cast<mwSize>(value > kMax ? kMax : value);
}

// Reads only the first element of `data`, taken as a T, so the caller must pass a block holding at
// least one T of the array's storage class.
template <typename T>
double firstAsDouble(const void *data) {
  return static_cast<double>(*static_cast<const T *>(data));
}

double firstRealAsDouble(const mxArray &array) {
  // An array with no elements, or a header read without data, has a null real block and gives 0.0.
  if (array.real == nullptr) return 0.0;
  switch (array.cls) {
    case ArrayClass::Double: return firstAsDouble<double>(array.real);
    case ArrayClass::Single: return firstAsDouble<float>(array.real);
    case ArrayClass::Int8: return firstAsDouble<int8_t>(array.real);
    case ArrayClass::Uint8: return firstAsDouble<uint8_t>(array.real);
    case ArrayClass::Int16: return firstAsDouble<int16_t>(array.real);
    case ArrayClass::Uint16: return firstAsDouble<uint16_t>(array.real);
    case ArrayClass::Int32: return firstAsDouble<int32_t>(array.real);
    case ArrayClass::Uint32: return firstAsDouble<uint32_t>(array.real);
    case ArrayClass::Int64: return firstAsDouble<int64_t>(array.real);
    case ArrayClass::Uint64: return firstAsDouble<uint64_t>(array.real);
    // Char is read as 16-bit code units and Logical as bytes, the storage classes the header gives
    // for them.
    case ArrayClass::Char: return firstAsDouble<uint16_t>(array.real);
    case ArrayClass::Logical: return firstAsDouble<uint8_t>(array.real);
    // Cell, struct, object and any other class give 0.0; for a sparse array the result is its
    // first stored value, since real holds the nzmax values.
    default: return 0.0;
  }
}

// Frees the children first, then the four data blocks through freeData (the match for
// allocateData), then the node itself; a null array does nothing, so a partly built tree can be
// passed.
void destroyTree(mxArray *array) {
  if (array == nullptr) return;
  for (mxArray *child : array->children) destroyTree(child);
  standin::freeData(array->real);
  standin::freeData(array->imag);
  standin::freeData(array->rowIndex);
  standin::freeData(array->columnStart);
  delete array;
}

}  // namespace

extern "C" {

// The real block is cast to double without checking the class, and it is null when the array has
// no elements.
double *mxGetPr(const mxArray *array) { return static_cast<double *>(array->real); }

// dims always has at least two entries, so dims[0] exists.
mwSize mxGetM(const mxArray *array) { return toCount(array->dims[0]); }

// N is the product of every dimension after the first, so a 2-by-3-by-4 array reports 12; a
// product that overflows size_t is clamped to mwSize's maximum.
mwSize mxGetN(const mxArray *array) {
  size_t columns = 1;
  for (size_t i = 1; i < array->dims.size(); ++i) {
    if (__builtin_mul_overflow(columns, array->dims[i], &columns)) return toCount(SIZE_MAX);
  }
  return toCount(columns);
}

mwSize mxGetNumberOfElements(const mxArray *array) {
  return toCount(standin::numberOfElements(*array));
}

bool mxIsDouble(const mxArray *array) { return array->cls == ArrayClass::Double; }

bool mxIsComplex(const mxArray *array) { return array->isComplex; }

bool mxIsSparse(const mxArray *array) { return array->isSparse; }

double mxGetScalar(const mxArray *array) { return firstRealAsDouble(*array); }

// Zeroed doubles, as MATLAB documents and Octave does: a plug-in may read
// an element it has not written.
mxArray *mxCreateDoubleMatrix_700(mwSize rows, mwSize columns, int complexity) {
  // A negative size becomes an empty dimension rather than a huge size_t.
  size_t m = rows < 0 ? 0 : static_cast<size_t>(rows);
  size_t n = columns < 0 ? 0 : static_cast<size_t>(columns);
  // createNumeric zeroes the data, which the comment above relies on, and it throws std::bad_alloc
  // when memory runs out.
  return standin::createNumeric(ArrayClass::Double, {m, n}, complexity != 0);
}

// Dimensions are normalized, so this is at least 2 and leaves out trailing singletons.
mwSize mxGetNumberOfDimensions_700(const mxArray *array) { return toCount(array->dims.size()); }

bool mxIsFromGlobalWS(const mxArray *array) { return array->isGlobal; }

void mxDestroyArray(mxArray *array) { destroyTree(array); }

// Only for memory from the C allocator; array data blocks go through freeData instead.
void mxFree(void *memory) { std::free(memory); }

}  // extern "C"
