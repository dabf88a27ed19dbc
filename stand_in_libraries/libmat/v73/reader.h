// Reader of version 7.3 MAT-files: HDF5 files behind a 512-byte user block
// that starts with a version 5 style header of version 0x0200.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V73_READER_H
#define STAND_IN_LIBRARIES_LIBMAT_V73_READER_H

#include "file_version.h"

namespace mat_v73 {

// Recognized by that header (first_bytes.h); a build without libhdf5
// recognizes such files and refuses them.
extern const FileVersion kVersion;

}  // namespace mat_v73

#endif
