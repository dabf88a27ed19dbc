// Writing every byte of a buffer to an open file: the one loop over short
// writes and interrupted calls that every writer of a new file uses, and
// the words a failed write is reported in.
#ifndef STAND_IN_LIBRARIES_LIBMAT_COMMON_WRITE_ALL_H
#define STAND_IN_LIBRARIES_LIBMAT_COMMON_WRITE_ALL_H

#include <cstddef>
#include <string>

// Writes all `length` bytes to `out`; false, with errno saying why, if
// writing fails.
bool writeAll(int out, const void *bytes, size_t length);

// "writing the new file failed: " and the system's reason for the failure
// errno holds ("No space left on device"); to be called right after it.
std::string writeFailure();

#endif
