// Recovery of damaged version 5, 6 and 7 variables: what survives of each
// is found from its element's known bytes (recovery/known_content.h), and
// a recovery writes it as a plain array element in its place.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V5_RECOVER_H
#define STAND_IN_LIBRARIES_LIBMAT_V5_RECOVER_H

#include <string>

#include "common/examination_report.h"
#include "common/file_bytes.h"
#include "recovery/recovery_options.h"

namespace mat_v5 {

bool recover(const char *path, const FileBytes &file, FileExamination &examination,
             const RecoveryOptions &options, const char *outPath, std::string &why);

}  // namespace mat_v5

#endif
