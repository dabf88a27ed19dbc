// One version of MAT-file as the version table (versions.h) holds it: how a
// file of that version is recognized, opened for reading, examined and
// salvaged. Each version's folder defines its entry (v4/, v5/, v73/).
#ifndef STAND_IN_LIBRARIES_LIBMAT_FILE_VERSION_H
#define STAND_IN_LIBRARIES_LIBMAT_FILE_VERSION_H

#include <memory>
#include <string>

#include "common/examination_report.h"
#include "common/file_bytes.h"
#include "recovery/recovery_options.h"
#include "variable_reader.h"

struct FileVersion {
  // As an examination reports it: "4", "5" (the layout of versions 5, 6
  // and 7), "7.3".
  const char *name;
  // True if the file's first bytes say it is of this version.
  bool (*recognizes)(const FileBytes &file);
  // A reader of the file `path`, already open as `file`; null if it cannot
  // be read as this version after all.
  std::unique_ptr<VariableReader> (*open)(const char *path, std::unique_ptr<FileBytes> file);
  // Fills in `examination` from the file `path`, open as `file`. False
  // (with `why`) if the file cannot be examined at all; true otherwise,
  // whatever damage was found.
  bool (*examine)(const char *path, const FileBytes &file, FileExamination &examination,
                  std::string &why);
  // Examines a file that no version recognizes as this version, from what
  // of it can be located (a version 5 file whose header is damaged, a
  // version 4 file whose first record is). False, with `examination`
  // untouched, unless enough of this version is found. Null for a version
  // that has no such examination.
  bool (*examineUnrecognized)(const FileBytes &file, FileExamination &examination);
  // Writes the variables `examination` found salvageable into the file
  // `outPath`, which exists and is empty. False (with `why`) on failure.
  bool (*salvage)(const char *path, const FileBytes &file, const FileExamination &examination,
                  const char *outPath, std::string &why);
  // Looks at what survives of each damaged variable of `examination` and
  // says so in its `recovery`; with `outPath` (an existing empty file),
  // also writes there what `salvage` writes, with each damaged variable
  // whose header survives rebuilt from its recovered elements. False (with
  // `why`) if the file cannot be read again or the output fails.
  bool (*recover)(const char *path, const FileBytes &file, FileExamination &examination,
                  const RecoveryOptions &options, const char *outPath, std::string &why);
  // A file of this version may hold no variable (version 4 has no header:
  // an empty file is no MAT-file).
  bool mayBeEmpty;
};

#endif
