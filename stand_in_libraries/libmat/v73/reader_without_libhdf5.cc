// Version 7.3 in a build without libhdf5 (the Windows cross-build): such
// files are recognized by their header, and refused.
#include "v73/examine.h"
#include "v73/first_bytes.h"
#include "v73/reader.h"
#include "v73/recover.h"

namespace mat_v73 {

namespace {
std::unique_ptr<VariableReader> refuse(const char *, std::unique_ptr<FileBytes>) { return nullptr; }
}  // namespace

bool examine(const char *, const FileBytes &file, FileExamination &examination, std::string &why) {
  examineHeader(file, examination);
  why = "version 7.3 files need libhdf5, which this build lacks";
  return false;
}

bool salvage(const char *, const FileBytes &, const FileExamination &, const char *, std::string &why) {
  why = "version 7.3 files need libhdf5, which this build lacks";
  return false;
}

bool recover(const char *, const FileBytes &, FileExamination &, const RecoveryOptions &, const char *,
             std::string &why) {
  why = "version 7.3 files need libhdf5, which this build lacks";
  return false;
}

const FileVersion kVersion = {"7.3", hasVersion73Header, refuse, examine, nullptr, salvage, recover, true};

}  // namespace mat_v73
