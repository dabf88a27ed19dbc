// Where the examination of a version 4 or 5 file locates nothing more
// (examination_report.h): the bytes after the last variable in which
// nothing could be located, or where locating stopped.
#ifndef STAND_IN_LIBRARIES_LIBMAT_COMMON_UNLOCATED_BYTES_H
#define STAND_IN_LIBRARIES_LIBMAT_COMMON_UNLOCATED_BYTES_H

#include <cstdint>
#include <string>

#include "common/examination_report.h"
#include "common/file_bytes.h"

// True if the bytes from `offset` to the end of `file` are all zeros.
bool allZeros(const FileBytes &file, uint64_t offset);

// Records that nothing can be located from `offset` to the end of the file,
// and whether those bytes are all zeros.
void noteTrailing(const FileBytes &file, uint64_t offset, FileExamination &examination);

// Records that locating stopped at `offset`, and why.
void stopAt(FileExamination &examination, uint64_t offset, const std::string &why);

#endif
