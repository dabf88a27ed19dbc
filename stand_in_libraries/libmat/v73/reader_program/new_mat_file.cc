#include "v73/reader_program/new_mat_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "v73/reader_program/hdf5_file_name.h"
#include "v73/reader_program/hdf5_objects.h"

namespace mat_v73 {

namespace {

constexpr hsize_t kUserBlock = 512;
constexpr size_t kHeaderBytes = 128;

// The system's words for the first write of the new file that failed
// ("No space left on device"), as libhdf5's file driver puts them on its
// error stack: many of libhdf5's calls that write fail alike whether a
// write failed or the data was refused, and some (closing a dataset)
// fail where nobody looks at the result.
std::string firstWriteFailure;

herr_t noteWriteFailure(unsigned, const H5E_error2_t *error, void *) {
  if (error == nullptr || error->min_num != H5E_WRITEERROR || error->desc == nullptr) return 0;
  static const char kMessage[] = "error message = '";
  const char *message = std::strstr(error->desc, kMessage);
  if (message == nullptr || !firstWriteFailure.empty()) return 0;
  message += sizeof kMessage - 1;
  const char *end = std::strchr(message, '\'');
  firstWriteFailure.assign(message, end != nullptr ? end : message + std::strlen(message));
  return 0;
}

// Called by libhdf5 for each call that fails, in place of printing its error stack.
herr_t walkFailure(hid_t stack, void *) {
  H5Ewalk2(stack, H5E_WALK_DOWNWARD, noteWriteFailure, nullptr);
  return 0;
}

}  // namespace

NewMatFile::~NewMatFile() {
  if (file_ >= 0) H5Fclose(file_);
}

bool NewMatFile::create(const char *path, std::string &why) {
  firstWriteFailure.clear();
  H5Eset_auto2(H5E_DEFAULT, walkFailure, nullptr);
  Id creation(H5Pcreate(H5P_FILE_CREATE));
  copying_ = Id(H5Pcreate(H5P_OBJECT_COPY));
  if (!creation.valid() || !copying_.valid() ||
      H5Pset_userblock(creation.get(), kUserBlock) < 0 ||
      // What cells and structs refer to goes with them.
      H5Pset_copy_object(copying_.get(), H5O_COPY_EXPAND_REFERENCE_FLAG) < 0) {
    why = "libhdf5 cannot set up the copy";
    return false;
  }
  const std::string name = hdf5FileName(path);
  file_ = name.empty() ? H5I_INVALID_HID : H5Fcreate(name.c_str(), H5F_ACC_TRUNC, creation.get(), H5P_DEFAULT);
  if (file_ < 0) {
    if (!writeFailed(why)) why = "libhdf5 cannot create the new file";
    return false;
  }
  path_ = path;
  return true;
}

bool NewMatFile::copy(hid_t from, const std::string &name, std::string &why) {
  if (file_ >= 0 && openMember(from, name).valid() &&
      H5Ocopy(from, name.c_str(), file_, name.c_str(), copying_.get(), H5P_DEFAULT) >= 0) {
    return true;
  }
  if (!writeFailed(why)) why = "libhdf5 cannot copy the variable " + name;
  return false;
}

bool NewMatFile::copyObject(hid_t object, const std::string &name, std::string &why) {
  if (file_ >= 0 && H5Ocopy(object, ".", file_, name.c_str(), copying_.get(), H5P_DEFAULT) >= 0) return true;
  if (!writeFailed(why)) why = "libhdf5 cannot copy the variable " + name;
  return false;
}

hid_t NewMatFile::referenced(std::string &why) {
  if (!referenced_.valid() && file_ >= 0) {
    referenced_ = Id(H5Gcreate2(file_, "#refs#", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  }
  if (!referenced_.valid()) why = "libhdf5 cannot create the group of what the variables refer to";
  return referenced_.get();
}

// libhdf5 names what it copies for references "~obj_pointed_by_N".
std::string NewMatFile::newReferencedName() { return "rebuilt_" + std::to_string(named_++); }

// libhdf5 links what it copied for the references into the root group, as
// "~obj_pointed_by_N"; in a MAT-file that belongs in "#refs#", where
// readers do not take it for a variable. References go by address, so
// moving the links leaves them pointing right.
bool NewMatFile::gatherReferenced(std::string &why) {
  std::vector<std::string> rootNames, pointed;
  if (!listMemberNames(file_, rootNames)) return true;
  for (const std::string &name : rootNames) {
    if (name.compare(0, 16, "~obj_pointed_by_") == 0) pointed.push_back(name);
  }
  if (pointed.empty()) return true;
  hid_t refs = referenced(why);
  for (const std::string &name : pointed) {
    if (refs < 0 || H5Lmove(file_, name.c_str(), refs, name.c_str(), H5P_DEFAULT, H5P_DEFAULT) < 0) {
      why = "libhdf5 cannot gather what the variables refer to";
      return false;
    }
  }
  return true;
}

bool NewMatFile::finish(const std::string &headerFrom, std::string &why) {
  if (file_ < 0) {
    why = "the new file is not open";
    return false;
  }
  bool written = gatherReferenced(why);
  referenced_.reset();
  written = H5Fclose(file_) >= 0 && written;
  file_ = H5I_INVALID_HID;
  if (writeFailed(why)) return false;
  if (!written) {
    if (why.empty()) why = "libhdf5 cannot finish the new file";
    return false;
  }
  // The MAT-file header, as the file read has it, at the start of the user block.
  char header[kHeaderBytes];
  FILE *from = std::fopen(headerFrom.c_str(), "rb");
  FILE *to = std::fopen(path_.c_str(), "r+b");
  bool headed = from != nullptr && to != nullptr &&
                std::fread(header, 1, sizeof header, from) == sizeof header &&
                std::fwrite(header, 1, sizeof header, to) == sizeof header;
  if (from != nullptr) std::fclose(from);
  if (to != nullptr && std::fclose(to) != 0) headed = false;
  if (!headed) {
    why = std::string("the MAT-file header cannot be written: ") + std::strerror(errno);
    return false;
  }
  return readsBack(why);
}

// libhdf5 can copy metadata it reads whole into a form it cannot read back
// (a filter's optional name of bytes that are no text, say): opened again,
// each variable of the new file must still describe an array.
bool NewMatFile::readsBack(std::string &why) const {
  Id file(H5Fopen(hdf5FileName(path_).c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
  std::vector<std::string> names;
  if (!file.valid() || !listMemberNames(file.get(), names)) {
    why = "the new file does not open again";
    return false;
  }
  for (const std::string &name : names) {
    if (name == "#refs#" || name == "#subsystem#") continue;
    Id object = openMember(file.get(), name);
    VariableObject described;
    if (!object.valid() || !readVariableObject(object.get(), described)) {
      why = "libhdf5 copied " + name + " into the new file in a form it does not read back";
      return false;
    }
  }
  return true;
}

bool NewMatFile::writeFailed(std::string &why) const {
  if (firstWriteFailure.empty()) return false;
  why = "writing the new file failed: " + firstWriteFailure;
  return true;
}

}  // namespace mat_v73
