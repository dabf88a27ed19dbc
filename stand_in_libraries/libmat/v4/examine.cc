#include "v4/examine.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "common/write_all.h"

#include "common/salvage_output.h"
#include "common/text_format.h"
#include "common/unlocated_bytes.h"
#include "v4/record.h"
#include "v4/sparse.h"
#include "v4/values.h"

namespace mat_v4 {

namespace {


void setFault(VariableExamination &v, const std::string &what, uint64_t at) {
  v.fault.found = true;
  v.fault.what = what;
  v.fault.placed = true;
  v.fault.at = at;
}

void describe(const FileBytes &file, const Record &record, VariableExamination &v) {
  v.described = true;
  v.name = record.name;
  v.className = record.kind == MatrixKind::Text ? "char" : "double";
  v.dims = {record.rows, record.columns};
  v.complex = record.complex;
  if (record.kind == MatrixKind::Sparse) {
    size_t rows = 0, columns = 0;
    v.sparse = true;
    v.complex = record.columns == 4;
    if (readSparseDimensions(file, record, rows, columns)) v.dims = {rows, columns};
  }
}

// Character codes must be whole numbers from 0 to 65535, as the reader
// takes them.
void examineText(const FileBytes &file, const Record &record, VariableExamination &v) {
  constexpr size_t kPiece = 4096;
  uint64_t count = static_cast<uint64_t>(record.rows) * record.columns;
  size_t size = storedSize(record.storedType);
  std::vector<double> values(static_cast<size_t>(std::min<uint64_t>(count, kPiece)));
  for (uint64_t first = 0; first < count; first += kPiece) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kPiece, count - first));
    uint64_t at = record.dataOffset + first * size;
    if (!readDoubles(file, record, at, n, values.data())) {
      setFault(v, "the characters cannot be read", at);
      return;
    }
    for (size_t i = 0; i < n; ++i) {
      double value = values[i];
      if (!isCharacterCode(value)) {
        setFault(v, formatText("character %llu has the code %g, not a whole number from 0 to 65535",
                           ull(first + i), value),
                 at + i * size);
        return;
      }
    }
  }
}

// A consistent record, where locating takes up again after bytes it could
// not parse: at `offset`, a record header the reader accepts (a known type
// in either byte order, dimensions that are not negative, an imaginary flag
// of 0 or 1, data inside the file) whose name is one to 63 printable ASCII
// characters, of which the first a letter, and NUL-terminated. Zeros never
// pass (a name of 0 bytes); random bytes must hit one of few type words in
// 2^32 first.
bool consistentAt(const FileBytes &file, uint64_t offset) {
  // The name's length, in either byte order, is checked before the name is
  // read, so that each offset costs a few bytes read.
  unsigned char length[4];
  if (!file.readAt(offset + 16, length, 4)) return false;
  const bool little = (length[1] | length[2] | length[3]) == 0 && length[0] <= 64;
  const bool big = (length[0] | length[1] | length[2]) == 0 && length[3] <= 64;
  if (!little && !big) return false;
  Record record;
  return readRecord(file, offset, record) && isPlausibleName(record.name);
}

// The first offset after `from` where a consistent record starts; the
// file's size if there is none. Locating goes on from what this finds,
// never from before it, so that a walk through the file tries each offset
// once.
uint64_t nextConsistent(const FileBytes &file, uint64_t from) {
  for (uint64_t offset = from + 1; offset + kHeaderBytes < file.size(); ++offset) {
    if (consistentAt(file, offset)) return offset;
  }
  return file.size();
}

}  // namespace

bool examine(const char *, const FileBytes &file, FileExamination &examination, std::string &) {
  uint64_t index = 0;
  for (uint64_t offset = 0; offset < file.size();) {
    Record record;
    std::string why;
    if (!readRecord(file, offset, record, &why)) {
      const bool cut = record.dataOffset != 0;  // header and name read: the data runs past the end
      const uint64_t next = nextConsistent(file, offset);
      if (cut) {
        VariableExamination v;
        v.index = index++;
        v.offset = offset;
        v.storedBytes = next - offset;
        v.storage = "plain";
        describe(file, record, v);
        setFault(v, (next == file.size() ? "cut short: " : "") + why,
                 next == file.size() ? file.size() : offset);
        examination.variables.push_back(v);
      }
      if (next != file.size()) {
        examination.skipped.push_back({offset, next - offset});
        offset = next;
        continue;
      }
      if (cut) {
        // The cut record itself is listed above; only what came after it,
        // past the end of the file, is lost.
        stopAt(examination, file.size(),
               formatText("the record at offset 0x%llX runs past the end of the file; nothing after "
                      "it can be located",
                      ull(offset)));
      } else if (index == 0) {
        stopAt(examination, offset,
               formatText("the record header at offset 0x%llX cannot be read (%s); nothing from "
                      "offset 0x%llX on can be located",
                      ull(offset), why.c_str(), ull(offset)));
      } else {
        noteTrailing(file, offset, examination);
      }
      return true;
    }
    if (index == 0) examination.bigEndian = record.bigEndian;
    VariableExamination v;
    v.index = index++;
    v.offset = offset;
    v.storedBytes = record.end - offset;
    v.storage = "plain";
    describe(file, record, v);
    if (record.kind == MatrixKind::Text) examineText(file, record, v);
    if (record.kind == MatrixKind::Sparse) {
      uint64_t at = 0;
      if (!examineSparse(file, record, v.storedValues, why, at)) setFault(v, why, at);
    }
    examination.variables.push_back(v);
    offset = record.end;
  }
  return true;
}

bool examineWithoutFirstRecord(const FileBytes &file, FileExamination &examination) {
  Record record;
  const bool cut = !readRecord(file, 0, record) && record.dataOffset != 0 && isPlausibleName(record.name);
  if (!cut && nextConsistent(file, 0) == file.size()) return false;
  FileExamination found;
  found.version = "4";
  found.fileBytes = file.size();
  std::string why;
  examine(nullptr, file, found, why);
  if (!cut && std::none_of(found.variables.begin(), found.variables.end(),
                           [](const VariableExamination &v) { return !v.fault.found; })) {
    return false;
  }
  examination = found;
  return true;
}

bool salvage(const char *, const FileBytes &file, const FileExamination &examination,
             const char *outPath, std::string &why) {
  return writeSalvageInto(
      outPath,
      [&](int out, std::string &failure) {
        for (const VariableExamination &v : examination.variables) {
          if (isSalvageable(v) && !file.copyTo(v.offset, v.storedBytes, out)) {
            failure = writeFailure();
            return false;
          }
        }
        return true;
      },
      why);
}

}  // namespace mat_v4
