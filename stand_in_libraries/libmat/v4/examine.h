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

// A file the readers refuse, as its first record is cut short (its header
// and name read, with a name as writers write them) or does not read at
// all: examined as version 4 all the same, from its records. False, with
// `examination` untouched, unless the first record is cut short or a
// later record located by its header is intact.
bool examineWithoutFirstRecord(const FileBytes &file, FileExamination &examination);

// Writes every salvageable record to `outPath`.
bool salvage(const char *path, const FileBytes &file, const FileExamination &examination,
             const char *outPath, std::string &why);

}  // namespace mat_v4

#endif
