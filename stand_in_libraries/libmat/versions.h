// The versions of MAT-file this library reads, one entry each
// (file_version.h). The host's operations and the examination find a
// file's version through findVersion alone.
#ifndef STAND_IN_LIBRARIES_LIBMAT_VERSIONS_H
#define STAND_IN_LIBRARIES_LIBMAT_VERSIONS_H

#include "file_version.h"

// The version of `file`: the first entry that recognizes it, asked in turn
// (7.3, whose header is a version 5 header of another version number; 5;
// 4, which has no header, only a plausible record). Null if none does.
const FileVersion *findVersion(const FileBytes &file);

// A file no version recognizes, examined by the first version that finds
// enough of itself in it (examineUnrecognized): that version, or null.
const FileVersion *examineUnrecognized(const FileBytes &file, FileExamination &examination);

// The entry whose name is `name` ("4", "5", "7.3"), or null.
const FileVersion *versionNamed(const std::string &name);

#endif
