/*
 * Decides what a version 7.3 variable is from its HDF5 object. readVariableObject reads the
 * MATLAB_* attributes and maps the class name to an ArrayClass, then hands a dataset to
 * readDataset or a group to readGroup; these choose the Layout and the dimensions. Numeric
 * datasets must hold plain numbers or a real/imag compound, sparse groups take their column count
 * from jc, and structs take their fields from MATLAB_fields or from the group's hard links.
 * Dimensions are turned from the dataspace's order into MATLAB's.
 */
#include "v73/reader_program/hdf5_objects.h"

#include <algorithm>
#include <cstring>

#include "v73/reader_program/attributes.h"

namespace mat_v73 {

namespace {

struct NamedClass {
  const char *name;
  ArrayClass cls;
};

// Matched exactly, case included, by classNamed; a name absent here, such as a user class, falls
// to Object.
const NamedClass kNamedClasses[] = {
    {"double", ArrayClass::Double}, {"single", ArrayClass::Single},
    {"int8", ArrayClass::Int8},     {"uint8", ArrayClass::Uint8},
    {"int16", ArrayClass::Int16},   {"uint16", ArrayClass::Uint16},
    {"int32", ArrayClass::Int32},   {"uint32", ArrayClass::Uint32},
    {"int64", ArrayClass::Int64},   {"uint64", ArrayClass::Uint64},
    {"char", ArrayClass::Char},     {"logical", ArrayClass::Logical},
    {"cell", ArrayClass::Cell},     {"struct", ArrayClass::Struct},
    {"function_handle", ArrayClass::FunctionHandle},
};

// Any other class name is an object's class.
ArrayClass classNamed(const std::string &name) {
  for (const NamedClass &named : kNamedClasses) {
    if (name == named.name) return named.cls;
  }
  return ArrayClass::Object;
}

// Integers as isPlainInteger allows, floating point of 4 or 8 bytes.
bool isNumberType(hid_t type) {
  // Integers count only if isPlainInteger accepts them; floating point only at 4 or 8 bytes, so a
  // 2- or 16-byte float is refused.
  H5T_class_t cls = H5Tget_class(type);
  size_t size = H5Tget_size(type);
  return (cls == H5T_INTEGER && isPlainInteger(type)) ||
         (cls == H5T_FLOAT && (size == 4 || size == 8));
}

bool isNumberMember(hid_t compound, const char *name) {
  // A negative index means the compound has no member of that name; the member type's Id is
  // released on return.
  int index = H5Tget_member_index(compound, name);
  if (index < 0) return false;
  Id member(H5Tget_member_type(compound, static_cast<unsigned>(index)));
  return member.valid() && isNumberType(member.get());
}

// A compound of exactly the members `real` and `imag`, both numbers.
bool isComplexType(hid_t type) {
  // The member count is checked first, so a compound with a third member besides real and imag is
  // refused even when both named members are numbers.
  return H5Tget_class(type) == H5T_COMPOUND && H5Tget_nmembers(type) == 2 &&
         isNumberMember(type, "real") && isNumberMember(type, "imag");
}

// The class of numbers stored without a MATLAB_class attribute.
ArrayClass classOfNumberType(hid_t type) {
  size_t size = H5Tget_size(type);
  // Callers pass only types that isNumberType passed, so a float here is 4 bytes (Single) or 8
  // (Double).
  if (H5Tget_class(type) == H5T_FLOAT) return size == 4 ? ArrayClass::Single : ArrayClass::Double;
  // Only H5T_SGN_2 counts as signed; any other answer, an error included, is taken as unsigned.
  bool isSigned = H5Tget_sign(type) == H5T_SGN_2;
  switch (size) {
    case 1: return isSigned ? ArrayClass::Int8 : ArrayClass::Uint8;
    case 2: return isSigned ? ArrayClass::Int16 : ArrayClass::Uint16;
    case 4: return isSigned ? ArrayClass::Int32 : ArrayClass::Uint32;
    // Any size but 1, 2 or 4 lands here, so an 8-byte integer becomes Int64 or Uint64.
    default: return isSigned ? ArrayClass::Int64 : ArrayClass::Uint64;
  }
}

// The stored type of numeric data: numbers, or complex numbers.
bool readNumeric(hid_t dataset, bool hasClass, VariableObject &d) {
  Id type(H5Dget_type(dataset));
  if (!type.valid()) return false;
  d.complex = isComplexType(type.get());
  if (!d.complex && !isNumberType(type.get())) return false;
  if (!hasClass) {
    // For complex data the class comes from member 0, whichever of real and imag is stored first.
    // H5Tcopy gives the plain case its own identifier for `number` to release, leaving `type`
    // untouched.
    Id number(d.complex ? H5Tget_member_type(type.get(), 0) : H5Tcopy(type.get()));
    if (!number.valid()) return false;
    d.cls = classOfNumberType(number.get());
  }
  // A stored MATLAB_class that isNumericClass rejects, char or logical say, cannot be complex.
  if (d.complex && !isNumericClass(d.cls)) return false;
  d.layout = Layout::Numeric;
  return readExtent(dataset, d.dims);
}

// MATLAB_empty: the dataset holds the dimensions, at least one of them zero.
bool readEmptyDims(hid_t dataset, std::vector<size_t> &dims) {
  Id type(H5Dget_type(dataset));
  Id space(H5Dget_space(dataset));
  if (!type.valid() || !space.valid() || H5Tget_class(type.get()) != H5T_INTEGER) return false;
  // A damaged integer type of megabytes would have libhdf5 allocate (and
  // zero) a conversion buffer of that many bytes per stored dimension.
  if (!isPlainInteger(type.get())) return false;
  hssize_t count = H5Sget_simple_extent_npoints(space.get());
  // A count of 1 to H5S_MAX_RANK bounds the buffer, whatever a damaged dataspace claims.
  if (count < 1 || count > H5S_MAX_RANK) return false;
  std::vector<uint64_t> stored(static_cast<size_t>(count));
  // libhdf5 converts the stored integers, of whatever width, to 64-bit unsigned in memory.
  if (H5Dread(dataset, H5T_NATIVE_UINT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, stored.data()) < 0) {
    return false;
  }
  // Kept in stored order, not reversed as readExtent does.
  dims.assign(stored.begin(), stored.end());
  // At least one zero is required: stored {3, 0} passes, while {3, 4} returns false even though
  // dims has been filled.
  return std::find(dims.begin(), dims.end(), 0) != dims.end();
}

// The checks run in order. MATLAB_empty wins over everything, then object data, and only then the
// class.
bool readDataset(hid_t dataset, bool hasClass, bool empty, bool objectData,
                     VariableObject &d) {
  if (empty) {
    d.layout = Layout::Empty;
    return readEmptyDims(dataset, d.dims);
  }
  if (objectData) {
    // The dataset holds the writer's reference to the object, not its elements.
    d.layout = Layout::NoData;
    d.dims = {1, 1};
    return true;
  }
  switch (d.cls) {
    case ArrayClass::Cell:
      d.layout = Layout::Cell;
      // A cell's dataset must hold object references, and its dims are those of the reference
      // array.
      return holdsReferences(dataset) && readExtent(dataset, d.dims);
    case ArrayClass::Struct:
      // A non-empty struct must be a group, so a struct dataset is refused.
      return false;
    case ArrayClass::Object:
    case ArrayClass::FunctionHandle:
      d.layout = Layout::NoData;
      return readExtent(dataset, d.dims);
    default:
      // Every remaining class goes to readNumeric, which checks the stored type.
      return readNumeric(dataset, hasClass, d);
  }
}

// Returns -1 when the member is missing, not a hard link, not a dataset, or has no readable
// dataspace.
hssize_t memberElementCount(hid_t group, const char *name) {
  Id member = openMember(group, name);
  if (!member.valid() || H5Iget_type(member.get()) != H5I_DATASET) return -1;
  Id space(H5Dget_space(member.get()));
  return space.valid() ? H5Sget_simple_extent_npoints(space.get()) : -1;
}

bool readSparse(hid_t group, uint64_t rows, VariableObject &d) {
  if (d.cls != ArrayClass::Double && d.cls != ArrayClass::Logical) return false;
  // jc holds one start per column plus one, so 4 elements give 3 columns; fewer than 1 is refused.
  // The row count is the value of MATLAB_sparse.
  hssize_t columnStarts = memberElementCount(group, "jc");
  if (columnStarts < 1) return false;
  d.layout = Layout::Sparse;
  d.sparse = true;
  d.dims = {static_cast<size_t>(rows), static_cast<size_t>(columnStarts - 1)};
  // A missing data member is accepted. When present, its type decides complexity, which only a
  // double may have.
  htri_t hasValues = H5Lexists(group, "data", H5P_DEFAULT);
  if (hasValues < 0) return false;
  if (hasValues > 0) {
    Id values = openMember(group, "data");
    Id type(values.valid() ? H5Dget_type(values.get()) : H5I_INVALID_HID);
    // An unopenable data member leaves `type` invalid, which also lands here.
    if (!type.valid()) return false;
    d.complex = isComplexType(type.get());
    if (d.complex && d.cls != ArrayClass::Double) return false;
  }
  return true;
}

// A struct (or an old-style object) is a group: one element with the fields
// as members, or an array with a dataset of references per field.
bool readStruct(hid_t group, VariableObject &d) {
  bool listed = false;
  // A MATLAB_fields attribute gives the field order. Without one, the group's hard links are taken
  // in HDF5 name order.
  if (!readNameListAttribute(group, "MATLAB_fields", d.fields, listed)) return false;
  if (!listed && !listMemberNames(group, d.fields)) return false;
  d.layout = Layout::ScalarStruct;
  d.dims = {1, 1};
  // A struct with no fields is a 1x1 scalar.
  if (d.fields.empty()) return true;
  Id first = openMember(group, d.fields.front());
  if (!first.valid()) return false;
  // Only the first field decides the layout. A group, or a dataset not of references, means a
  // scalar struct.
  if (H5Iget_type(first.get()) != H5I_DATASET || !holdsReferences(first.get())) return true;
  htri_t hasClass = H5Aexists(first.get(), "MATLAB_class");
  if (hasClass < 0) return false;
  // A reference dataset with its own MATLAB_class is one field's value, such as a cell, so the
  // struct stays scalar. One without it is a struct array's per-field references, whose extent
  // gives the dims.
  if (hasClass > 0) return true;
  d.layout = Layout::StructArray;
  return readExtent(first.get(), d.dims);
}

bool readGroup(hid_t group, bool isSparse, uint64_t rows, VariableObject &d) {
  if (isSparse) return readSparse(group, rows, d);
  // A function handle group is 1x1, and none of its contents is read here.
  if (d.cls == ArrayClass::FunctionHandle) {
    d.layout = Layout::NoData;
    d.dims = {1, 1};
    return true;
  }
  // Other classes are refused on a group, for example a non-sparse group marked "double".
  if (d.cls != ArrayClass::Struct && d.cls != ArrayClass::Object) return false;
  return readStruct(group, d);
}

herr_t collectHardLink(hid_t, const char *name, const H5L_info_t *info, void *data) {
  // Soft and external links are skipped, so only hard links are listed.
  if (info->type != H5L_TYPE_HARD) return 0;
  try {
    static_cast<std::vector<std::string> *>(data)->emplace_back(name);
  } catch (...) {
    // An allocation failure returns -1, which stops H5Literate and makes it fail. This also keeps
    // the exception from crossing libhdf5's C frames.
    return -1;
  }
  return 0;
}

}  // namespace

bool readVariableObject(hid_t object, VariableObject &d) {
  bool hasClass = false, isGlobal = false, isEmpty = false, isSparse = false, isObject = false;
  uint64_t global = 0, empty = 0, rows = 0, objectDecode = 0;
  // Each reader fails only on a bad attribute; its flag says whether the attribute is there. All
  // five attributes are read before anything is decided.
  if (!readStringAttribute(object, "MATLAB_class", d.className, hasClass) ||
      !readCountAttribute(object, "MATLAB_global", global, isGlobal) ||
      !readCountAttribute(object, "MATLAB_empty", empty, isEmpty) ||
      !readCountAttribute(object, "MATLAB_sparse", rows, isSparse) ||
      !readCountAttribute(object, "MATLAB_object_decode", objectDecode, isObject)) {
    return false;
  }
  d.global = global != 0;
  H5I_type_t kind = H5Iget_type(object);
  if (hasClass) {
    d.cls = classNamed(d.className);
  } else if (kind == H5I_GROUP) {
    d.cls = ArrayClass::Struct;
  }
  if (kind == H5I_DATASET) {
    // MATLAB_object_decode turns every class but a function handle into Opaque, and readDataset
    // then takes NoData, or Empty under MATLAB_empty.
    if (isObject && d.cls != ArrayClass::FunctionHandle) d.cls = ArrayClass::Opaque;
    if (!readDataset(object, hasClass, empty != 0, isObject, d)) return false;
    // Sparse survives on a dataset only when it is empty; a non-empty sparse variable is a group.
    d.sparse = isSparse && d.layout == Layout::Empty;
    return true;
  }
  // Any other object kind, such as a named datatype, is refused.
  return kind == H5I_GROUP && readGroup(object, isSparse, rows, d);
}

Id openMember(hid_t group, const std::string &name) {
  // Refusing "", "." and any '/' keeps the name to one link of this group. H5Lget_info then
  // confirms a hard link before H5Oopen, which would otherwise follow soft and external links.
  if (name.empty() || name == "." || name.find('/') != std::string::npos) return Id();
  H5L_info_t info;
  if (H5Lget_info(group, name.c_str(), &info, H5P_DEFAULT) < 0 || info.type != H5L_TYPE_HARD) {
    return Id();
  }
  return Id(H5Oopen(group, name.c_str(), H5P_DEFAULT));
}

bool listMemberNames(hid_t group, std::vector<std::string> &names) {
  // Iteration starts at position 0, so the whole group is listed.
  hsize_t position = 0;
  return H5Literate(group, H5_INDEX_NAME, H5_ITER_INC, &position, collectHardLink, &names) >= 0;
}

bool readExtent(hid_t dataset, std::vector<size_t> &dims) {
  Id space(H5Dget_space(dataset));
  if (!space.valid()) return false;
  switch (H5Sget_simple_extent_type(space.get())) {
    case H5S_NULL:
      // A null dataspace reads as 0x0 and a scalar one as 1x1.
      dims = {0, 0};
      return true;
    case H5S_SCALAR:
      dims = {1, 1};
      return true;
    case H5S_SIMPLE:
      break;
    default:
      return false;
  }
  hsize_t stored[H5S_MAX_RANK];
  int rank = H5Sget_simple_extent_dims(space.get(), stored, nullptr);
  if (rank < 0) return false;
  // Reversed: a dataspace of {3, 4, 5} gives dims {5, 4, 3}.
  dims.assign(std::reverse_iterator<hsize_t *>(stored + rank),
              std::reverse_iterator<hsize_t *>(stored));
  return true;
}

bool holdsReferences(hid_t dataset) {
  Id type(H5Dget_type(dataset));
  // An H5Tequal error (negative) counts as false.
  return type.valid() && H5Tequal(type.get(), H5T_STD_REF_OBJ) > 0;
}

hid_t memoryTypeOf(ArrayClass cls) {
  switch (cls) {
    case ArrayClass::Double: return H5T_NATIVE_DOUBLE;
    case ArrayClass::Single: return H5T_NATIVE_FLOAT;
    case ArrayClass::Int8: return H5T_NATIVE_INT8;
    case ArrayClass::Uint8: return H5T_NATIVE_UINT8;
    case ArrayClass::Int16: return H5T_NATIVE_INT16;
    case ArrayClass::Uint16: return H5T_NATIVE_UINT16;
    case ArrayClass::Int32: return H5T_NATIVE_INT32;
    case ArrayClass::Uint32: return H5T_NATIVE_UINT32;
    case ArrayClass::Int64: return H5T_NATIVE_INT64;
    case ArrayClass::Uint64: return H5T_NATIVE_UINT64;
    // A char is read as one 16-bit unit per character, and a logical as one byte.
    case ArrayClass::Char: return H5T_NATIVE_UINT16;
    case ArrayClass::Logical: return H5T_NATIVE_UINT8;
    // Cell, struct, object and function handle classes have no memory type.
    default: return H5I_INVALID_HID;
  }
}

}  // namespace mat_v73
