// The recovery of damaged version 7.3 variables (file_version.h): libhdf5
// in the reader process reads each damaged variable again, says which of
// its elements are proven (reader_program/recovery.h) and, asked to, writes
// a new file holding the intact variables and the damaged ones rebuilt.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V73_RECOVER_H
#define STAND_IN_LIBRARIES_LIBMAT_V73_RECOVER_H

#include <string>

#include "common/examination_report.h"
#include "common/file_bytes.h"
#include "recovery/recovery_options.h"

namespace mat_v73 {

bool recover(const char *path, const FileBytes &file, FileExamination &examination,
             const RecoveryOptions &options, const char *outPath, std::string &why);

}  // namespace mat_v73

#endif
