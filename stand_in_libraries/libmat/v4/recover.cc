#include "v4/recover.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "common/byte_order.h"
#include "common/salvage_output.h"
#include "recovery/element_ranges.h"
#include "v4/record.h"
#include "v4/values.h"

namespace mat_v4 {

namespace {

// A damaged record that survives: its header and name as stored, and its
// data bytes as far as they are known.
struct Survivor {
  Record record;
  std::vector<unsigned char> head;  // the 20-byte header and the name
  std::unique_ptr<PlainContent> content;
  uint64_t count = 0;
};

// The fill value of a record's elements in its byte order: NaN for
// numbers stored as floating point, 0 for integers and text.
std::vector<unsigned char> fillValue(const Record &record) {
  std::vector<unsigned char> value(storedSize(record.storedType), 0);
  if (record.kind == MatrixKind::Numeric && record.storedType == StoredType::Double) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    std::memcpy(value.data(), &nan, 8);
  } else if (record.kind == MatrixKind::Numeric && record.storedType == StoredType::Single) {
    float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(value.data(), &nan, 4);
  }
  if (record.bigEndian != byte_order::hostIsBigEndian()) byte_order::swapEach(value.data(), 1, value.size());
  return value;
}

// A text record's elements must be characters' codes: damage nobody
// named may leave one that is not, which is no character that was written.
ValidElement textCodes(const Record &record) {
  if (record.kind != MatrixKind::Text) return nullptr;
  return [record](const unsigned char *stored) { return isCharacterCode(decodeElement(stored, record)); };
}

std::unique_ptr<Survivor> assess(const FileBytes &file, const RecoveryOptions &options, VariableExamination &v) {
  VariableRecovery &recovery = v.recovery;
  recovery = VariableRecovery();
  recovery.assessed = true;
  auto survivor = std::unique_ptr<Survivor>(new Survivor);
  Record &record = survivor->record;
  readRecord(file, v.offset, record);
  if (record.dataOffset == 0) {  // the header and name were not read
    recovery.why = "its header (type, size, name) is lost or damaged";
    return nullptr;
  }
  if (options.lost.anyLostIn(v.offset, record.dataOffset)) {
    recovery.why = "bytes of its header or name are lost";
    return nullptr;
  }
  if (record.kind == MatrixKind::Sparse) {
    recovery.why = "a sparse record: only the values of full records are recovered";
    return nullptr;
  }
  survivor->head.resize(static_cast<size_t>(record.dataOffset - v.offset));
  if (!file.readAt(v.offset, survivor->head.data(), survivor->head.size())) {
    recovery.why = "its header cannot be read again";
    return nullptr;
  }
  const size_t size = storedSize(record.storedType);
  // Counted here: a record cut short has no parts placed.
  survivor->count = static_cast<uint64_t>(record.rows) * record.columns;  // both below 2^31
  uint64_t allBytes = 0;
  if (__builtin_mul_overflow(survivor->count, uint64_t(size) * (record.complex ? 2 : 1), &allBytes) ||
      allBytes > UINT64_MAX - record.dataOffset) {
    recovery.why = "its header claims more data than a file can hold";
    return nullptr;
  }
  record.partBytes = survivor->count * size;
  // Its bytes end where the next record was located, if that is sooner.
  const uint64_t end = std::min(record.dataOffset + (record.complex ? 2 : 1) * record.partBytes,
                                v.offset + v.storedBytes);
  survivor->content.reset(new PlainContent(file, record.dataOffset, end - record.dataOffset, options.lost));
  for (int part = 0; part < (record.complex ? 2 : 1); ++part) {
    PartRecovery reported;
    reported.part = record.complex ? (part == 0 ? "real" : "imaginary")
                                   : (record.kind == MatrixKind::Text ? "characters" : "values");
    reported.elements = survivor->count;
    StoredElements elements{part * record.partBytes, size, survivor->count};
    if (!scanElements(*survivor->content, elements, reported, textCodes(record))) {
      recovery.why = "its bytes cannot be read again";
      return nullptr;
    }
    recovery.parts.push_back(reported);
  }
  // A record's size is two 32-bit counts: a damaged one may claim far
  // more than was ever written. The rebuild writes every element.
  if (survivor->count > mostRebuiltBytes(file.size()) / size / 2) {
    recovery.why = kClaimsMoreThanRebuilt;
    return survivor;
  }
  recovery.rebuilt = !v.repeatsName;
  return survivor;
}

}  // namespace

bool recover(const char *, const FileBytes &file, FileExamination &examination, const RecoveryOptions &options,
             const char *outPath, std::string &why) {
  markLostBytes(examination, options.lost);
  std::map<uint64_t, std::unique_ptr<Survivor>> survivors;
  bool anyWritten = false;
  for (VariableExamination &v : examination.variables) {
    if (isSalvageable(v)) anyWritten = true;
    if (!v.fault.found) continue;
    std::unique_ptr<Survivor> survivor = assess(file, options, v);
    if (survivor && v.recovery.rebuilt && outPath != nullptr) survivors[v.index] = std::move(survivor);
  }
  if (outPath == nullptr) return true;
  if (!anyWritten && survivors.empty()) {
    why = "no variable is intact or rebuilt, and a version 4 file cannot be empty";
    return false;
  }
  return writeSalvageInto(
      outPath,
      [&](int out, std::string &failure) {
        for (const VariableExamination &v : examination.variables) {
          if (isSalvageable(v)) {
            if (!file.copyTo(v.offset, v.storedBytes, out)) {
              failure = writeFailure();
              return false;
            }
            continue;
          }
          auto found = survivors.find(v.index);
          if (found == survivors.end()) continue;
          const Survivor &s = *found->second;
          if (!writeAll(out, s.head.data(), s.head.size())) {
            failure = writeFailure();
            return false;
          }
          const size_t size = storedSize(s.record.storedType);
          const std::vector<unsigned char> fill = fillValue(s.record);
          for (int part = 0; part < (s.record.complex ? 2 : 1); ++part) {
            StoredElements elements{part * s.record.partBytes, size, s.count};
            if (!writeElements(*s.content, elements, false, size, nullptr, fill.data(), out, failure,
                               textCodes(s.record))) {
              return false;
            }
          }
        }
        return true;
      },
      why);
}

}  // namespace mat_v4
