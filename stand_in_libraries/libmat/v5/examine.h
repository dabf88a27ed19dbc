// The examination and salvage of version 5, 6 and 7 files (versions.h):
// each top-level element is located by its tag and read twice, once for
// its header and once whole, with its data checked and dropped.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V5_EXAMINE_H
#define STAND_IN_LIBRARIES_LIBMAT_V5_EXAMINE_H

#include <string>

#include "common/file_bytes.h"
#include "common/examination_report.h"
#include "common/file_header.h"

namespace mat_v5 {

bool examine(const char *path, const FileBytes &file, FileExamination &examination, std::string &why);

// A file whose 128-byte header is not a valid version 5 header: examined
// from offset 128 on as version 5, in the byte order in which a consistent
// element is located there or after it, with the header reported damaged
// (headerDamaged, fileFault). False, with `examination` untouched, unless
// at least one intact variable is located: then the file is no MAT-file.
bool examineWithoutHeader(const FileBytes &file, FileExamination &examination);

// Writes the header (a fresh one if the file's is damaged) and every
// salvageable element, and the subsystem data
// element when there is one, to `outPath`.
bool salvage(const char *path, const FileBytes &file, const FileExamination &examination,
             const char *outPath, std::string &why);

// Damaged variables a recovery rebuilds, written among the salvaged ones
// in file order.
class RebuiltVariables {
 public:
  virtual ~RebuiltVariables() = default;
  // The bytes variable `index` takes when rebuilt; 0 if it is not.
  virtual uint64_t bytes(uint64_t index) const = 0;
  // Writes it to `out`; false (with `why`) on failure.
  virtual bool write(uint64_t index, int out, std::string &why) = 0;
};

// salvage, with the variables `rebuilt` holds in their places.
bool salvageWith(const FileBytes &file, const FileHeader &header, const FileExamination &examination,
                 RebuiltVariables &rebuilt, const char *outPath, std::string &why);

// The header to write and read the file's elements with: the file's own,
// or, where it is damaged, one in the byte order the elements were read
// in. False if the file's header cannot be read again.
bool headerForElements(const FileBytes &file, const FileExamination &examination, FileHeader &header);

}  // namespace mat_v5

#endif
