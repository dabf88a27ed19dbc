// The facts of a version 7.3 file's first bytes, for its examination.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V73_EXAMINE_HEADER_H
#define STAND_IN_LIBRARIES_LIBMAT_V73_EXAMINE_HEADER_H

#include "common/file_bytes.h"
#include "examination.h"

namespace mat_v73 {

// The version, the writer's text and byte order, the superblock's version.
void examineHeader(const FileBytes &file, FileExamination &examination);

// The size the HDF5 superblock gives the file (its end-of-file address);
// false if the superblock cannot be read or uses
// addresses of a size other than 4 or 8 bytes.
bool declaredFileBytes(const FileBytes &file, uint64_t &bytes);

}  // namespace mat_v73

#endif
