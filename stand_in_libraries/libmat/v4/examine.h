// The examination and salvage of version 4 files (versions.h): records
// are located one after another by the sizes in their headers; a header
// that cannot be read ends the locating.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V4_EXAMINE_H
#define STAND_IN_LIBRARIES_LIBMAT_V4_EXAMINE_H

#include <string>

#include "common/file_bytes.h"
#include "common/examination_report.h"

namespace mat_v4 {

bool examine(const char *path, const FileBytes &file, FileExamination &examination, std::string &why);

// True if the file is cut short inside its first record's data, whose
// header and name read (a name as writers write them). The readers refuse
// such a file; it is examined as version 4 all the same.
bool startsWithCutRecord(const FileBytes &file);

// Writes every salvageable record to `outPath`.
bool salvage(const char *path, const FileBytes &file, const FileExamination &examination,
             const char *outPath, std::string &why);

}  // namespace mat_v4

#endif
