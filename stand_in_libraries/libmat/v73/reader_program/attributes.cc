/*
 * Reads and writes the MATLAB_* attributes of HDF5 objects through libhdf5. Each reader sets
 * `found` and returns true when the attribute is absent, and returns false on a library error or
 * on a present attribute of the wrong type class, element count or layout. openAttribute checks
 * for the attribute and opens it; openSingleValue adds the type-class and one-element checks.
 * Strings then go to a fixed-length or a variable-length read, counts through isPlainInteger and a
 * signed 64-bit read, and name lists are read as sequences of one-byte elements whose memory is
 * handed back to the library.
 */
#include "v73/reader_program/attributes.h"

#include <algorithm>
#include <cstring>

#include "v73/reader_program/hdf5_id.h"

namespace mat_v73 {

namespace {

// An absent attribute returns true with `found` false and leaves `attribute` untouched.
bool openAttribute(hid_t object, const char *name, Id &attribute, bool &found) {
  htri_t exists = H5Aexists(object, name);
  if (exists < 0) return false;
  found = exists > 0;
  if (!found) return true;
  attribute = Id(H5Aopen(object, name, H5P_DEFAULT));
  return attribute.valid();
}

// Gives -1 when the dataspace cannot be had, so the one-element check fails.
hssize_t elementCount(hid_t attribute) {
  Id space(H5Aget_space(attribute));
  return space.valid() ? H5Sget_simple_extent_npoints(space.get()) : -1;
}

// Opens an attribute that must hold one value of the type class `expected`.
bool openSingleValue(hid_t object, const char *name, H5T_class_t expected, Id &attribute,
                     Id &type, bool &found) {
  if (!openAttribute(object, name, attribute, found)) return false;
  if (!found) return true;
  type = Id(H5Aget_type(attribute.get()));
  return type.valid() && H5Tget_class(type.get()) == expected &&
         elementCount(attribute.get()) == 1;
}

bool readFixedString(hid_t attribute, hid_t type, std::string &value) {
  size_t size = H5Tget_size(type);
  if (size == 0) return false;
  // Read with the stored type itself: a converting read to another padding
  // would cut the last character of a NUL-padded string.
  Id memoryType(H5Tcopy(type));
  std::string text(size, '\0');
  if (!memoryType.valid() || H5Aread(attribute, memoryType.get(), &text[0]) < 0) return false;
  // Cuts at the first NUL: a NUL-padded value of size 8 holding "abc" becomes "abc".
  text.resize(std::strlen(text.c_str()));
  if (H5Tget_strpad(type) == H5T_STR_SPACEPAD) {
    // A space-padded value "ab  " of size 4 becomes "ab"; one of spaces only gives npos and
    // becomes empty.
    size_t end = text.find_last_not_of(' ');
    text.resize(end == std::string::npos ? 0 : end + 1);
  }
  value = text;
  return true;
}

bool readVariableString(hid_t attribute, hid_t type, std::string &value) {
  Id memoryType(H5Tcopy(H5T_C_S1));
  if (!memoryType.valid() || H5Tset_size(memoryType.get(), H5T_VARIABLE) < 0 ||
      H5Tset_cset(memoryType.get(), H5Tget_cset(type)) < 0) {
    return false;
  }
  char *text = nullptr;
  if (H5Aread(attribute, memoryType.get(), &text) < 0) return false;
  bool copied = false;
  // The copy can throw; catching it lets the library's buffer still be freed before false is
  // returned.
  try {
    value = text != nullptr ? text : "";
    copied = true;
  } catch (...) {
  }
  H5free_memory(text);
  return copied;
}

// Copies the strings out of a read list and gives the list's memory back to
// the library.
bool takeNames(std::vector<hvl_t> &list, hid_t memoryType, hid_t attribute,
               std::vector<std::string> &names) {
  bool copied = false;
  try {
    // Each length counts bytes, since the base type is one byte wide; names are appended to the
    // caller's vector, which is not cleared.
    for (const hvl_t &entry : list) {
      names.emplace_back(static_cast<const char *>(entry.p), entry.len);
    }
    copied = true;
  } catch (...) {
  }
  // The attribute's dataspace tells the reclaim how many entries to free; it runs even when the
  // copy failed.
  Id space(H5Aget_space(attribute));
  bool reclaimed = space.valid() &&
                   H5Dvlen_reclaim(memoryType, space.get(), H5P_DEFAULT, list.data()) >= 0;
  return copied && reclaimed;
}

}  // namespace

bool readStringAttribute(hid_t object, const char *name, std::string &value, bool &found) {
  Id attribute, type;
  if (!openSingleValue(object, name, H5T_STRING, attribute, type, found)) return false;
  if (!found) return true;
  htri_t variable = H5Tis_variable_str(type.get());
  if (variable < 0) return false;
  return variable > 0 ? readVariableString(attribute.get(), type.get(), value)
                      : readFixedString(attribute.get(), type.get(), value);
}

bool isPlainInteger(hid_t type) {
  size_t size = H5Tget_size(type);
  // A 4-byte type of precision 32 at offset 0 passes; a 4-byte type of precision 24, or one whose
  // bits start at offset 8, is refused.
  return (size == 1 || size == 2 || size == 4 || size == 8) && H5Tget_precision(type) == 8 * size &&
         H5Tget_offset(type) == 0;
}

bool readCountAttribute(hid_t object, const char *name, uint64_t &value, bool &found) {
  value = 0;
  Id attribute, type;
  if (!openSingleValue(object, name, H5T_INTEGER, attribute, type, found)) return false;
  if (!found) return true;
  if (!isPlainInteger(type.get())) return false;
  int64_t number = 0;
  // libhdf5 converts the stored integer to a native int64, and a negative number fails the read.
  if (H5Aread(attribute.get(), H5T_NATIVE_INT64, &number) < 0 || number < 0) return false;
  value = static_cast<uint64_t>(number);
  return true;
}

bool readNameListAttribute(hid_t object, const char *name, std::vector<std::string> &names,
                           bool &found) {
  Id attribute;
  if (!openAttribute(object, name, attribute, found)) return false;
  if (!found) return true;
  Id type(H5Aget_type(attribute.get()));
  if (!type.valid() || H5Tget_class(type.get()) != H5T_VLEN) return false;
  Id base(H5Tget_super(type.get()));
  if (!base.valid() || H5Tget_size(base.get()) != 1) return false;
  H5T_class_t baseClass = H5Tget_class(base.get());
  if (baseClass != H5T_STRING && baseClass != H5T_INTEGER) return false;
  hssize_t count = elementCount(attribute.get());
  if (count < 0) return false;
  // An empty list succeeds and leaves `names` as it was.
  if (count == 0) return true;
  // The stored character type, so that the read converts nothing.
  Id memoryType(H5Tvlen_create(base.get()));
  std::vector<hvl_t> list(static_cast<size_t>(count));
  if (!memoryType.valid() || H5Aread(attribute.get(), memoryType.get(), list.data()) < 0) {
    return false;
  }
  return takeNames(list, memoryType.get(), attribute.get(), names);
}

bool writeStringAttribute(hid_t object, const char *name, const std::string &value) {
  Id type(H5Tcopy(H5T_C_S1));
  Id space(H5Screate(H5S_SCALAR));
  // The string type is given at least one byte, so an empty value is stored as a single NUL (the
  // `stored` buffer below holds that byte).
  if (!type.valid() || !space.valid() || H5Tset_size(type.get(), std::max<size_t>(value.size(), 1)) < 0) {
    return false;
  }
  Id attribute(H5Acreate2(object, name, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT));
  std::string stored = value.empty() ? std::string(1, '\0') : value;
  return attribute.valid() && H5Awrite(attribute.get(), type.get(), stored.data()) >= 0;
}

bool writeCountAttribute(hid_t object, const char *name, uint8_t value) {
  Id space(H5Screate(H5S_SCALAR));
  // Stored as little-endian unsigned 8-bit and written from the native form, whatever the host's
  // byte order.
  Id attribute(space.valid() ? H5Acreate2(object, name, H5T_STD_U8LE, space.get(), H5P_DEFAULT, H5P_DEFAULT)
                             : H5I_INVALID_HID);
  return attribute.valid() && H5Awrite(attribute.get(), H5T_NATIVE_UINT8, &value) >= 0;
}

}  // namespace mat_v73
