// Recovery of damaged version 4 records: each element is recovered where
// all its stored bytes are in the file and not lost, and a recovery writes
// the record again with a fill value for every other element.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V4_RECOVER_H
#define STAND_IN_LIBRARIES_LIBMAT_V4_RECOVER_H

#include <string>

#include "common/examination_report.h"
#include "common/file_bytes.h"
#include "recovery/recovery_options.h"

namespace mat_v4 {

bool recover(const char *path, const FileBytes &file, FileExamination &examination,
             const RecoveryOptions &options, const char *outPath, std::string &why);

}  // namespace mat_v4

#endif
