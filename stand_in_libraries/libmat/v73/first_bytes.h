// What the first bytes of a version 7.3 file say, which needs no libhdf5:
// that it is one (a version 5 style header of version 0x0200), the
// writer's text and byte order, and the HDF5 superblock's version and the
// size it gives the file.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V73_FIRST_BYTES_H
#define STAND_IN_LIBRARIES_LIBMAT_V73_FIRST_BYTES_H

#include "common/examination_report.h"
#include "common/file_bytes.h"

namespace mat_v73 {

// True if the file starts with the 128-byte header of a version 7.3 file.
bool hasVersion73Header(const FileBytes &file);

// The writer's text and byte order, the superblock's version.
void examineHeader(const FileBytes &file, FileExamination &examination);

// The size the HDF5 superblock gives the file (its end-of-file address);
// false if the superblock cannot be read or uses
// addresses of a size other than 4 or 8 bytes.
bool declaredFileBytes(const FileBytes &file, uint64_t &bytes);

}  // namespace mat_v73

#endif
