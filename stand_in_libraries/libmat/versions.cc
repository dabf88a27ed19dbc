/*
 * Holds the table of MAT-file versions and the lookups over it. findVersion, examineUnrecognized
 * and versionNamed each walk the same table in order and return the first entry that matches.
 * openVariableReader reads the file's bytes, finds their version, then passes the path and the
 * bytes to that version's open.
 */
#include "versions.h"

#include "v4/reader.h"
#include "v5/reader.h"
#include "v73/reader.h"

namespace {
const FileVersion *const kVersions[] = {&mat_v73::kVersion, &mat_v5::kVersion, &mat_v4::kVersion};
}  // namespace

const FileVersion *findVersion(const FileBytes &file) {
  for (const FileVersion *version : kVersions) {
    if (version->recognizes(file)) return version;
  }
  return nullptr;
}

const FileVersion *examineUnrecognized(const FileBytes &file, FileExamination &examination) {
  for (const FileVersion *version : kVersions) {
    if (version->examineUnrecognized != nullptr && version->examineUnrecognized(file, examination)) {
      return version;
    }
  }
  return nullptr;
}

const FileVersion *versionNamed(const std::string &name) {
  for (const FileVersion *version : kVersions) {
    if (name == version->name) return version;
  }
  return nullptr;
}

std::unique_ptr<VariableReader> openVariableReader(const char *path) {
  std::unique_ptr<FileBytes> file(new FileBytes);
  if (!file->open(path)) return nullptr;
  const FileVersion *version = findVersion(*file);
  if (version == nullptr) return nullptr;
  // On either early return above, the unique_ptr frees the bytes; only here are they moved on to
  // the version's open.
  return version->open(path, std::move(file));
}
