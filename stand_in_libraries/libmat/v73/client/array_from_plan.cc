/*
 * Turns an ArrayPlan, a tree that describes an array and where its data lies, into an mxArray, or
 * only checks that it could be built. build checks the depth, the shape and a shared budget of
 * arrays, then dispatches on the plan's kind. The numeric and sparse builders test their data
 * sources with sourcesFit before allocating, and fillAll fills the array's blocks from each
 * source. Cell and struct plans recurse through buildChildren. buildArray and examineArray differ
 * only in the Building they start from: an examination records its first reason for refusal in a
 * DataFault and gives arrays no data, except for small sparse indices, which it keeps to check
 * their structure.
 */
#include "v73/client/array_from_plan.h"

#include <vector>

#include "common/checked_arithmetic.h"
#include "common/inflater.h"
#include "common/text_format.h"
#include "v73/client/data_filling.h"

namespace mat_v73 {

namespace {

using standin::ArrayPtr;

// This is the deepest nesting of children accepted; the top array is depth 0.
constexpr unsigned kMaxDepth = 64;

// Holds the state shared by one whole build. arraysLeft is a budget that every array built lowers
// by one, children included.
struct Building {
  const FileBytes &file;
  PlanSource &streams;
  uint64_t arraysLeft;
  DataFault *examined;  // examining: failures say why
  bool discarding;      // examining: arrays get no data

  // Records why the plan does not hold together (the first reason kept).
  ArrayPtr refuse(const char *why) {
    // Only the first reason is kept, so a parent's refusal never overwrites the more specific one
    // a child or source already gave. It returns null so callers can write return refuse(...).
    if (examined != nullptr && examined->why.empty()) examined->why = why;
    return nullptr;
  }
};

// Sparse indices an examination keeps, to check a sparse array's structure.
constexpr uint64_t kExaminedIndexBytes = uint64_t(16) << 20;

// Each block role owns one bit of a mask, so the required and filled sets can be compared as
// integers.
unsigned roleBit(BlockRole role) { return 1u << static_cast<unsigned>(role); }

// Row indices and column starts are held as size_t values, so their blocks take the unsigned class
// of that width.
ArrayClass indexClass() { return sizeof(size_t) == 8 ? ArrayClass::Uint64 : ArrayClass::Uint32; }

// True if the source's bytes can be had from the file (or lie in the plan)
// without allocating more than the file can back.
bool isBacked(const DataSource &source, const FileBytes &file) {
  // If elements times elementSize overflows 64 bits, the source is never backed.
  uint64_t bytes = 0;
  if (!checked::multiply(source.elements, source.elementSize, bytes)) return false;
  switch (source.kind) {
    case SourceKind::Extent: return file.holds(source.offset, bytes);
    case SourceKind::Chunks: return isSoundChunkList(source.chunks, bytes, file.size());
    case SourceKind::Inline: return source.bytes.size() == bytes;
    // Streamed bytes are accepted only while, at a ratio of kMaxInflation, they could inflate from
    // no more than the file's size plus kInflationSlack.
    case SourceKind::Streamed: return bytes / kMaxInflation <= file.size() + kInflationSlack;
  }
  return false;
}

// Checks that the sources fill exactly the blocks in `required` (each once)
// with `count` values each (`indices` values for column starts), all
// backed by the file.
bool sourcesFit(const ArrayPlan &plan, unsigned required, uint64_t values, uint64_t columnStarts,
                const FileBytes &file, DataFault *examined) {
  unsigned filled = 0;
  for (const DataSource &source : plan.sources) {
    if (!isBacked(source, file)) {
      // Only a file extent has a place worth reporting. Other unbacked sources fail here without a
      // reason, and the caller's refuse supplies one.
      if (examined != nullptr && source.kind == SourceKind::Extent) {
        examined->why = formatText("its data (%llu elements of %u bytes at offset 0x%llX) runs "
                                   "past the end of the file",
                                   ull(source.elements), source.elementSize, ull(source.offset));
        examined->placed = true;
        examined->at = source.offset;
      }
      return false;
    }
    for (const Target &target : source.targets) {
      unsigned bit = roleBit(target.role);
      uint64_t expected = target.role == BlockRole::ColumnStart ? columnStarts : values;
      // Filling the same role a second time, or any element count other than the expected one,
      // refuses the plan.
      if ((filled & bit) != 0 || source.elements != expected) return false;
      filled |= bit;
    }
  }
  // The masks must match exactly. For example, a complex 2x3 array needs both Real and Imaginary,
  // with 6 elements each, and nothing else.
  return filled == required;
}

bool fillAll(Building &building, const ArrayPlan &plan, ArrayBlocks &blocks) {
  for (const DataSource &source : plan.sources) {
    // Filling stops at the first source that fails, and the caller then drops the partly filled
    // array.
    if (!fillFromSource(source, blocks, building.file, building.streams, building.examined,
                        building.discarding)) {
      building.refuse("its data does not fit its description or the file");
      return false;
    }
  }
  return true;
}

// A header describes its array whatever the platform's sizes can count, as
// a 64-bit build does; data must fit them.
bool hasShape(const ArrayPlan &plan, uint64_t &count) {
  // For example, dims {3,4,5} give a count of 60. A product that overflows 64 bits is refused.
  // Only a header-only plan may count beyond SIZE_MAX, because it never gets a buffer.
  return plan.dims.size() >= 2 && plan.dims.size() <= kMostDimensions &&
         checked::product(plan.dims, count) && (plan.kind == ArrayKind::HeaderOnly || count <= SIZE_MAX);
}

std::vector<size_t> dimsOf(const ArrayPlan &plan) {
  return std::vector<size_t>(plan.dims.begin(), plan.dims.end());
}

ArrayPtr buildNumeric(Building &building, const ArrayPlan &plan, uint64_t count) {
  size_t size = elementSize(plan.cls);
  uint64_t bytes = 0;
  // A class with no element size, or a sparse plan, is not built here. Complex values are allowed
  // only for numeric classes, and the byte total must fit in size_t.
  if (size == 0 || plan.sparse || (plan.complex && !isNumericClass(plan.cls)) ||
      !checked::multiply(count, size, bytes) || bytes > SIZE_MAX) {
    return nullptr;
  }
  // An empty array needs no source at all, whereas a complex 2x2 array needs Real and Imaginary
  // with 4 values each.
  unsigned required = count == 0 ? 0 : roleBit(BlockRole::Real);
  if (plan.complex && count > 0) required |= roleBit(BlockRole::Imaginary);
  if (!sourcesFit(plan, required, count, 0, building.file, building.examined)) {
    return building.refuse("its data sources do not fit its description or the file");
  }
  ArrayPtr array(standin::createHeader(plan.cls, dimsOf(plan), plan.complex, false));
  // The array is marked as holding data even when an examination leaves its buffers unallocated.
  array->hasData = true;
  if (!building.discarding) {
    array->real = standin::allocateData(static_cast<size_t>(bytes));
    if (plan.complex) array->imag = standin::allocateData(static_cast<size_t>(bytes));
  }
  ArrayBlocks blocks;
  // Block 0 receives the real part and block 1 the imaginary part. A real array's block 1 holds
  // zero values.
  blocks.blocks[0] = {array->real, plan.cls, count};
  blocks.blocks[1] = {array->imag, plan.cls, plan.complex ? count : 0};
  return fillAll(building, plan, blocks) ? std::move(array) : nullptr;
}

// Column starts from 0 to the value count, rows below the row count and
// rising within each column.
bool isConsistentSparse(const mxArray &array, size_t count) {
  size_t rows = array.dims[0], columns = array.dims[1];
  const size_t *starts = array.columnStart;
  // For example, a 3x2 array with starts {0,2,3} and rows {0,2,1} holds 3 values: column 0 has
  // rows 0 and 2, and column 1 has row 1.
  if (starts[0] != 0 || starts[columns] != count) return false;
  for (size_t column = 0; column < columns; ++column) {
    if (starts[column] > starts[column + 1] || starts[column + 1] > count) return false;
    for (size_t k = starts[column]; k < starts[column + 1]; ++k) {
      if (array.rowIndex[k] >= rows) return false;
      // Requiring rows to rise strictly within a column also refuses a repeated row.
      if (k > starts[column] && array.rowIndex[k] <= array.rowIndex[k - 1]) return false;
    }
  }
  return true;
}

ArrayPtr buildSparse(Building &building, const ArrayPlan &plan) {
  // Only 2-D double or logical arrays are accepted, with complex values only for double. The
  // bounds keep dims[1] + 1 and the casts to size_t from overflowing.
  if (plan.dims.size() != 2 || (plan.cls != ArrayClass::Double && plan.cls != ArrayClass::Logical) ||
      (plan.complex && plan.cls != ArrayClass::Double) || plan.dims[1] >= SIZE_MAX ||
      plan.storedValues >= SIZE_MAX) {
    return nullptr;
  }
  // For example, a 4x3 sparse array with 5 values needs 4 column starts and 5 each of row indices
  // and real values.
  uint64_t values = plan.storedValues, columnStarts = plan.dims[1] + 1;
  unsigned required = roleBit(BlockRole::ColumnStart);
  if (values > 0) required |= roleBit(BlockRole::RowIndex) | roleBit(BlockRole::Real);
  if (values > 0 && plan.complex) required |= roleBit(BlockRole::Imaginary);
  if (!sourcesFit(plan, required, values, columnStarts, building.file, building.examined)) {
    return building.refuse("its data sources do not fit its description or the file");
  }
  // An examination keeps the indices, to check the structure, when they
  // are small enough; larger ones are read and dropped like any data.
  if (building.discarding && (values + columnStarts) * sizeof(size_t) > kExaminedIndexBytes) {
    ArrayPtr array(standin::createHeader(plan.cls, dimsOf(plan), plan.complex, true));
    ArrayBlocks blocks;
    blocks.blocks[0] = {nullptr, plan.cls, values};
    blocks.blocks[1] = {nullptr, plan.cls, plan.complex ? values : 0};
    blocks.blocks[2] = {nullptr, indexClass(), values};
    blocks.blocks[3] = {nullptr, indexClass(), columnStarts};
    return fillAll(building, plan, blocks) ? std::move(array) : nullptr;
  }
  // Kept and checked as a read keeps them.
  bool discarding = building.discarding;
  // Discarding is turned off so fillAll writes into the sparse buffers. It is restored before any
  // return below, so the arrays that follow are still examined without data.
  building.discarding = false;
  ArrayPtr array(standin::createSparse(plan.cls, static_cast<size_t>(plan.dims[0]),
                                       static_cast<size_t>(plan.dims[1]),
                                       static_cast<size_t>(values), plan.complex));
  ArrayBlocks blocks;
  blocks.blocks[0] = {array->real, plan.cls, values};
  blocks.blocks[1] = {array->imag, plan.cls, plan.complex ? values : 0};
  blocks.blocks[2] = {array->rowIndex, indexClass(), values};
  blocks.blocks[3] = {array->columnStart, indexClass(), columnStarts};
  bool filled = fillAll(building, plan, blocks);
  building.discarding = discarding;
  if (!filled) return nullptr;
  // This check can only run after the fill, because column starts and row indices come from
  // separate sources.
  if (!isConsistentSparse(*array, static_cast<size_t>(values))) {
    return building.refuse("its column starts and row indices do not make a sparse array");
  }
  return array;
}

// An empty sparse array still has a column start per column: no more of
// them than 16 MiB, and 1 KiB for each byte of the file, can hold.
bool columnStartsFit(uint64_t columns, uint64_t fileSize) {
  // With an 8-byte size_t, a 1000-byte file allows 16777216 + 1024000 bytes, so fewer than 2225152
  // columns.
  uint64_t allowed = (uint64_t(16) << 20) + 1024 * fileSize;
  return columns < allowed / sizeof(size_t);
}

ArrayPtr buildEmpty(const ArrayPlan &plan, uint64_t count, uint64_t fileSize) {
  // Only a plan with no elements and no sources is built as empty.
  if (count != 0 || !plan.sources.empty()) return nullptr;
  if (plan.sparse) {
    if (plan.dims.size() != 2 || (plan.cls != ArrayClass::Double && plan.cls != ArrayClass::Logical) ||
        !columnStartsFit(plan.dims[1], fileSize)) {
      return nullptr;
    }
    // An empty sparse array is always created real, whatever the plan's complex flag says.
    return ArrayPtr(standin::createSparse(plan.cls, static_cast<size_t>(plan.dims[0]),
                                          static_cast<size_t>(plan.dims[1]), 0, false));
  }
  switch (plan.cls) {
    case ArrayClass::Cell: return ArrayPtr(standin::createCell(dimsOf(plan)));
    case ArrayClass::Struct: return ArrayPtr(standin::createStruct(dimsOf(plan), {}));
    default: break;
  }
  // Classes with an element size become empty numeric arrays. Any other class becomes a header
  // that carries the plan's class name.
  if (elementSize(plan.cls) != 0) return ArrayPtr(standin::createNumeric(plan.cls, dimsOf(plan), false));
  ArrayPtr array(standin::createHeader(plan.cls, dimsOf(plan), false, false));
  array->hasData = true;
  array->objectClassName = plan.className;
  return array;
}

ArrayPtr build(Building &building, const ArrayPlan &plan, unsigned depth);

bool buildChildren(Building &building, const ArrayPlan &plan, uint64_t expected, mxArray &array,
                   unsigned depth) {
  // The children are counted against the remaining budget before any is built, so an oversized
  // list is refused at once.
  if (plan.children.size() != expected || expected > building.arraysLeft || !plan.sources.empty()) {
    return false;
  }
  // When examining, each child is still built and checked, then freed at the end of its iteration
  // because release is never called.
  bool keep = !building.discarding;  // an examination drops each child
  if (keep) array.children.reserve(plan.children.size());
  for (const ArrayPlan &child : plan.children) {
    ArrayPtr element = build(building, child, depth + 1);
    if (!element) return false;
    // Ownership passes from the ArrayPtr to the parent's children list.
    if (keep) array.children.push_back(element.release());
  }
  return true;
}

ArrayPtr build(Building &building, const ArrayPlan &plan, unsigned depth) {
  uint64_t count = 0;
  // A plan whose class is Sparse is refused here; sparse arrays come only through the Sparse kind,
  // with class double or logical.
  if (depth > kMaxDepth || building.arraysLeft == 0 || !hasShape(plan, count) ||
      plan.cls == ArrayClass::Sparse) {
    return nullptr;
  }
  // Every array built, at any depth, draws on the one budget that buildArray or examineArray sets.
  --building.arraysLeft;
  if (plan.kind != ArrayKind::Cell && plan.kind != ArrayKind::Struct && !plan.children.empty()) {
    return nullptr;
  }
  switch (plan.kind) {
    case ArrayKind::HeaderOnly: {
      // Only the top array may be header-only, and it carries no data sources.
      if (depth != 0 || !plan.sources.empty()) return nullptr;
      ArrayPtr array(standin::createHeader(plan.cls, dimsOf(plan), plan.complex, plan.sparse));
      if (plan.cls == ArrayClass::Object || plan.cls == ArrayClass::Opaque) {
        array->objectClassName = plan.className;
      }
      return array;
    }
    case ArrayKind::Numeric: return buildNumeric(building, plan, count);
    case ArrayKind::Empty: return buildEmpty(plan, count, building.file.size());
    case ArrayKind::Sparse: return buildSparse(building, plan);
    case ArrayKind::Cell: {
      // A cell plan needs exactly one child per element.
      if (plan.cls != ArrayClass::Cell || plan.children.size() != count) return nullptr;
      ArrayPtr array(standin::createCell(dimsOf(plan)));
      return buildChildren(building, plan, count, *array, depth) ? std::move(array) : nullptr;
    }
    case ArrayKind::Struct: {
      uint64_t children = 0;
      // A struct or object plan needs one child per field per element; for example, a 2x1 struct
      // with 3 fields has 6 children.
      if ((plan.cls != ArrayClass::Struct && plan.cls != ArrayClass::Object) ||
          !checked::multiply(count, plan.fields.size(), children) ||
          plan.children.size() != children) {
        return nullptr;
      }
      ArrayPtr array(standin::createStruct(dimsOf(plan), plan.fields));
      // The class is set after createStruct, so an object array keeps the Object class.
      array->cls = plan.cls;
      if (plan.cls == ArrayClass::Object) array->objectClassName = plan.className;
      return buildChildren(building, plan, children, *array, depth) ? std::move(array) : nullptr;
    }
    case ArrayKind::ClassOnly: {
      // A class-only array has a class name and a shape but takes no data from any source.
      if (!plan.sources.empty()) return nullptr;
      ArrayPtr array(standin::createHeader(plan.cls, dimsOf(plan), false, false));
      array->objectClassName = plan.className;
      array->hasData = true;
      return array;
    }
  }
  return nullptr;
}

}  // namespace

ArrayPtr buildArray(const ArrayPlan &plan, const FileBytes &file, PlanSource &streams) {
  // Up to one array per 16 bytes of file, plus 1024, may be built; a 1600-byte file, for example,
  // allows 1124.
  Building building{file, streams, file.size() / 16 + 1024, nullptr, false};
  return build(building, plan, 0);
}

bool examineArray(const ArrayPlan &plan, const FileBytes &file, PlanSource &streams,
                  DataFault &fault) {
  // This uses the same budget as buildArray, but records faults and keeps no data.
  Building building{file, streams, file.size() / 16 + 1024, &fault, true};
  if (build(building, plan, 0)) return true;
  // Some refusals return null without giving a reason, and they get this general one.
  if (fault.why.empty()) fault.why = "its description does not hold together";
  return false;
}

}  // namespace mat_v73
