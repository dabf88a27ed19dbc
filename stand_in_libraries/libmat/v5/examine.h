// The examination and salvage of version 5, 6 and 7 files (versions.h):
// each top-level element is located by its tag and read twice, once for
// its header and once whole, with its data checked and dropped.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V5_EXAMINE_H
#define STAND_IN_LIBRARIES_LIBMAT_V5_EXAMINE_H

#include <string>

#include "common/file_bytes.h"
#include "common/examination_report.h"

namespace mat_v5 {

bool examine(const char *path, const FileBytes &file, FileExamination &examination, std::string &why);

// Writes the header and every salvageable element, and the subsystem data
// element when there is one, to `outPath`.
bool salvage(const char *path, const FileBytes &file, const FileExamination &examination,
             const char *outPath, std::string &why);

}  // namespace mat_v5

#endif
