// A new version 7.3 file written by the reader process: an HDF5 file behind
// a 512-byte user block that starts with the MAT-file header of the file
// its variables come from. Variables are copied into it whole, with
// everything they refer to, or written by the caller (a recovery's
// rebuilt variables).
#ifndef STAND_IN_LIBRARIES_LIBMAT_V73_READER_PROGRAM_NEW_MAT_FILE_H
#define STAND_IN_LIBRARIES_LIBMAT_V73_READER_PROGRAM_NEW_MAT_FILE_H

#include <hdf5.h>

#include <cstdint>
#include <string>

#include "v73/reader_program/hdf5_id.h"

namespace mat_v73 {

class NewMatFile {
 public:
  NewMatFile() = default;
  NewMatFile(const NewMatFile &) = delete;
  NewMatFile &operator=(const NewMatFile &) = delete;
  ~NewMatFile();

  // Creates the file at `path`, replacing what is there.
  bool create(const char *path, std::string &why);
  // The file, for writing variables into its root group; invalid before
  // create() and after finish().
  hid_t id() const { return file_; }

  // Copies the variable `name` of the file `from` with everything it refers to.
  bool copy(hid_t from, const std::string &name, std::string &why);
  // Copies the object `object` (opened by address) as `name`.
  bool copyObject(hid_t object, const std::string &name, std::string &why);

  // The group "#refs#", where what cells and struct arrays refer to lies,
  // created the first time it is asked for; invalid on failure.
  hid_t referenced(std::string &why);
  // A name in "#refs#" that no object copied or written there takes.
  std::string newReferencedName();

  // Moves what the copies refer to into "#refs#", closes the file and
  // writes the first 128 bytes of the file at `headerFrom` (its MAT-file
  // header) at its start.
  bool finish(const std::string &headerFrom, std::string &why);

  // True, with `why` in the system's words, once a write of the new file
  // has failed (no space left, the size limit): nothing written since is
  // to be trusted, and the new file is not to be finished.
  bool writeFailed(std::string &why) const;

 private:
  bool gatherReferenced(std::string &why);
  bool readsBack(std::string &why) const;

  hid_t file_ = H5I_INVALID_HID;
  std::string path_;
  Id copying_;
  Id referenced_;
  uint64_t named_ = 0;
};

}  // namespace mat_v73

#endif
