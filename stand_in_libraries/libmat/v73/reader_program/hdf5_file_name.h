// A file's name as libhdf5's own file driver takes it. The reader process
// gets names as the C library's open takes them (the ANSI code page, on
// Windows); libhdf5 on Windows takes UTF-8, which it converts to UTF-16.
// The file examined goes through this program's driver (file_driver.h),
// which opens it with the C library; new files go through libhdf5's.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V73_READER_PROGRAM_HDF5_FILE_NAME_H
#define STAND_IN_LIBRARIES_LIBMAT_V73_READER_PROGRAM_HDF5_FILE_NAME_H

#include <string>

namespace mat_v73 {

// `name` for H5Fcreate and H5Fopen with libhdf5's drivers: the same on
// POSIX systems; on Windows converted from the ANSI code page to UTF-8
// (empty if it cannot be).
std::string hdf5FileName(const std::string &name);

}  // namespace mat_v73

#endif
