#include "v5/examine.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>
#include <algorithm>

#include "common/salvage_output.h"
#include "common/text_format.h"
#include "common/unlocated_bytes.h"
#include "common/write_all.h"
#include "common/byte_order.h"
#include "v5/array.h"
#include "v5/reader.h"
#include "v5/element.h"
#include "v5/stream.h"

namespace mat_v5 {

namespace {

// What the header of an array says, as an examination reports it.
void describe(const mxArray &array, VariableExamination &v) {
  v.described = true;
  v.name = array.name;
  v.className = array.objectClassName.empty() ? className(array.cls) : array.objectClassName;
  v.dims.assign(array.dims.begin(), array.dims.end());
  v.global = array.isGlobal;
  v.complex = array.isComplex;
  v.logical = array.cls == ArrayClass::Logical;
  v.sparse = array.isSparse;
}

// The reason for a failed read: the deflate stream's own, when it broke or
// was cut short, else the first fault the parse found.
void placeFault(VariableExamination &v, const Check &check, const InflateStream *inflated,
                const TopElement &element, uint64_t elementOffset) {
  Fault &fault = v.fault;
  fault.found = true;
  if (inflated != nullptr && inflated->range().failed()) {
    uint64_t used = inflated->range().compressedBytesUsed();
    std::string why = inflated->range().errorText();
    fault.placed = true;
    fault.at = element.dataOffset + used;
    if (why == "incorrect data check") {
      // The inflater has read the 4-byte trailer when it compares it: the
      // fault lies at the trailer's first byte, not past it.
      if (used >= 4) fault.at -= 4;
      fault.what = "Adler-32 mismatch at the end of the deflate stream";
    } else if (!why.empty()) {
      fault.what = formatText("deflate stream broken at compressed byte %llu (%s)", ull(used), why.c_str());
    } else {
      fault.what = formatText("deflate stream cut short after %llu of its %u compressed bytes", ull(used),
                          element.nbytes);
    }
    return;
  }
  fault.what = check.found ? check.what : std::string("the element could not be read");
  if (!check.found) return;
  fault.placed = true;
  if (inflated != nullptr) {
    fault.at = elementOffset;
    fault.inInflated = true;
    fault.inflatedAt = check.position;
  } else {
    fault.at = check.position;
  }
}

// One read of the element: its header, or the whole of it (data checked
// and dropped). Null, with the fault placed, if it fails.
standin::ArrayPtr readOnce(const FileBytes &file, const FileHeader &header,
                           const TopElement &element, uint64_t elementOffset, bool whole,
                           InflateWorkspace &workspace, VariableExamination &v) {
  Check check;
  standin::ArrayPtr array;
  if (element.type == kMatrix) {
    FileRangeStream stream(file, element.dataOffset, element.nbytes);
    Span body{&stream, header.swapBytes, element.nbytes, &check};
    array = readMatrix(body, whole, 0);
    if (array && whole && body.left != 0) {
      fault(body, "%llu bytes after the array's data in its element", ull(body.left));
      array.reset();
    }
    if (!array) placeFault(v, check, nullptr, element, elementOffset);
    return array;
  }
  InflateStream stream(file, element.dataOffset, element.nbytes, &workspace);
  Span inflated{&stream, header.swapBytes, kMaxInflation * element.nbytes + kInflationSlack, &check};
  Tag tag;
  if (readTag(inflated, tag)) {
    if (tag.type != kMatrix || tag.small) {
      fault(inflated, "the compressed stream holds an element of type %u, not an array", tag.type);
    } else {
      Span body = enterElement(inflated, tag);
      array = readMatrix(body, whole, 0);
    }
  }
  if (array && whole) {
    if (stream.endsHere()) {
      v.inflatedBytes = stream.position();
    } else {
      if (!stream.range().failed()) {
        fault(inflated, "the compressed stream goes on after the array's element");
      }
      array.reset();
    }
  }
  if (!array) placeFault(v, check, &stream, element, elementOffset);
  return array;
}

void examineElement(const FileBytes &file, const FileHeader &header, const TopElement &element,
                    uint64_t offset, InflateWorkspace &workspace, VariableExamination &v) {
  standin::ArrayPtr head = readOnce(file, header, element, offset, false, workspace, v);
  if (!head) return;
  describe(*head, v);
  if (head->name.empty()) {
    v.fault.found = true;
    v.fault.what = "the variable has no name";
    v.fault.placed = true;
    v.fault.at = offset;
    return;
  }
  standin::ArrayPtr whole = readOnce(file, header, element, offset, true, workspace, v);
  if (!whole) return;
  if (!whole->objectClassName.empty()) v.className = whole->objectClassName;
  // Its whole stream inflated to the end with the Adler-32 right.
  v.verified = element.type == kCompressed;
  if (whole->isSparse) v.storedValues = whole->nzmax;
}

// The element at `offset` claims more data than the file holds. Its bytes
// up to `end` (the end of the file, or where a consistent element was
// located after it) are examined as far as they go; if they run to the
// end of the file, locating stops.
void examineCut(const FileBytes &file, const FileHeader &header, const TopElement &element,
                uint64_t offset, uint64_t end, uint64_t index, InflateWorkspace &workspace,
                FileExamination &examination) {
  uint64_t present = file.size() - element.dataOffset;
  VariableExamination v;
  v.index = index;
  v.offset = offset;
  v.storedBytes = end - offset;
  v.storage = element.type == kCompressed ? "deflate" : "plain";
  if (element.type == kMatrix || element.type == kCompressed) {
    TopElement cut = element;
    cut.nbytes = static_cast<uint32_t>(end - element.dataOffset);
    standin::ArrayPtr head = readOnce(file, header, cut, offset, false, workspace, v);
    if (head) describe(*head, v);
  }
  v.fault = Fault();
  v.fault.found = true;
  v.fault.placed = true;
  if (end != file.size()) {
    v.fault.what = formatText("the element claims %u bytes of data, and the file ends %llu bytes "
                              "after its tag",
                              element.nbytes, ull(present));
    v.fault.at = offset + 4;
    examination.variables.push_back(v);
    return;
  }
  v.fault.what = formatText("cut short: the element claims %u bytes of data, and the file ends %llu "
                        "bytes after its tag",
                        element.nbytes, ull(present));
  v.fault.at = file.size();
  examination.variables.push_back(v);
  // The cut element itself is listed above; what is lost is whatever came
  // after it, which lay past the end of the file.
  stopAt(examination, file.size(),
         formatText("the element at offset 0x%llX runs past the end of the file; nothing after it "
                    "can be located",
                    ull(offset)));
}

// The padding (at most 7 bytes) the end of the file cut from the array
// element of `v`: the salvage writes it back, so that the element after it
// in the new file starts where a reader looks for it.
uint64_t cutPadding(const FileBytes &file, const FileHeader &header, const VariableExamination &v) {
  TopElement element;
  if (!readTopElement(file, header, v.offset, element) || element.type != kMatrix) return 0;
  uint64_t padded = 8 + element.nbytes + (8 - element.nbytes % 8) % 8;
  return padded > v.storedBytes ? padded - v.storedBytes : 0;
}

// The header a salvage writes in place of a damaged one: this text,
// padded with spaces, no subsystem data element, version 0x0100 and the
// byte order the elements' tags were read in.
const char kFreshHeaderText[] =
    "MATLAB 5.0 MAT-file, salvaged by kestrum-explain: the original header was damaged";

void freshHeader(const FileHeader &header, unsigned char (&bytes)[kFileHeaderBytes]) {
  std::memset(bytes, ' ', sizeof bytes);
  std::memcpy(bytes, kFreshHeaderText, sizeof kFreshHeaderText - 1);
  uint16_t version = kHeaderVersion5;
  if (header.swapBytes) byte_order::swapEach(&version, 1, 2);
  std::memcpy(bytes + 124, &version, 2);
  std::memcpy(bytes + 126, header.bigEndian ? "MI" : "IM", 2);
}

// Writes the salvage of the file into `out`.
bool writeSalvage(const FileBytes &file, const FileHeader &header, const FileExamination &examination,
                  RebuiltVariables *rebuilt, int out, std::string &why) {
  // The header as it was, but for where the subsystem data element lies:
  // it is copied after the variables, or, if it cannot be located, the
  // header says there is none (8 spaces), so that no variable is taken
  // for it.
  unsigned char bytes[kFileHeaderBytes];
  if (examination.headerDamaged) {
    freshHeader(header, bytes);
  } else if (!file.readAt(0, bytes, sizeof bytes)) {
    why = "the header cannot be read";
    return false;
  }
  uint64_t written = sizeof bytes;
  for (const VariableExamination &v : examination.variables) {
    if (isSalvageable(v)) written += v.storedBytes + cutPadding(file, header, v);
    else if (rebuilt != nullptr) written += rebuilt->bytes(v.index);
  }
  TopElement subsystem;
  bool hasSubsystem = header.subsystemOffset != 0 &&
                      readTopElement(file, header, header.subsystemOffset, subsystem);
  uint64_t subsystemAt = written;
  if (hasSubsystem) {
    if (header.swapBytes) byte_order::swapEach(&subsystemAt, 1, 8);
    std::memcpy(bytes + kSubsystemOffsetAt, &subsystemAt, 8);
  } else {
    std::memset(bytes + kSubsystemOffsetAt, ' ', 8);
  }
  bool copied = writeAll(out, bytes, sizeof bytes);
  static const unsigned char kZeros[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (const VariableExamination &v : examination.variables) {
    if (!copied) break;
    if (!isSalvageable(v)) {
      if (rebuilt != nullptr && rebuilt->bytes(v.index) != 0 && !rebuilt->write(v.index, out, why)) return false;
      continue;
    }
    copied = file.copyTo(v.offset, v.storedBytes, out);
    size_t missing = static_cast<size_t>(cutPadding(file, header, v));
    if (copied && missing != 0) {
      copied = writeAll(out, kZeros, missing);
    }
  }
  if (copied && hasSubsystem) {
    copied = file.copyTo(header.subsystemOffset, subsystem.next - header.subsystemOffset, out);
  }
  if (!copied) why = writeFailure();
  return copied;
}

// A consistent element, where locating takes up again after bytes it
// could not parse: at `offset`, a tag in the file's byte order of type 15
// (compressed) or 14 (array) whose data lies inside the file; a
// compressed element's data starts with a zlib header (deflate method, a
// window of at most 32 KiB, no preset dictionary, the check bits right);
// an array's data starts with the tag of its array flags (type 6, 8
// bytes); and the element's header reads, with a name that is not empty.
// The name rules out the arrays nested in a plain cell or struct, which
// have none. Zeros never pass (type 0); random bytes pass the first test
// at a rate of about 2^-31 a position and the rest hardly ever. Positions
// are tried byte by byte, as compressed elements are not padded to 8.
bool consistentAt(const FileBytes &file, const FileHeader &header, uint64_t offset,
                  InflateWorkspace &workspace) {
  TopElement element;
  if (!readTopElement(file, header, offset, element) || element.nbytes < 8) return false;
  unsigned char first[8];
  if (!file.readAt(element.dataOffset, first, sizeof first)) return false;
  if (element.type == kCompressed) {
    unsigned method = first[0], flags = first[1];
    if ((method & 0x0F) != 8 || (method >> 4) > 7 || (flags & 0x20) != 0) return false;
    if ((method * 256 + flags) % 31 != 0) return false;
  } else {
    uint32_t words[2];
    std::memcpy(words, first, sizeof words);
    if (header.swapBytes) byte_order::swapEach(words, 2, 4);
    if (words[0] != kUint32 || words[1] != 8) return false;
    // A compressed element written without compression (stored deflate
    // blocks) holds its array element verbatim, cut every block by a block
    // header. With the compressed element's tag lost, that array would pass
    // here, and its values past the first block would be wrong. A stored
    // block's header ends in LEN and its complement NLEN (little-endian),
    // right before the array: such an array is not taken (a false match
    // has a chance of 2^-16).
    unsigned char before[4];
    if (offset >= 4 && file.readAt(offset - 4, before, sizeof before)) {
      unsigned length = before[0] | unsigned(before[1]) << 8, complement = before[2] | unsigned(before[3]) << 8;
      if (length == (~complement & 0xFFFFu)) return false;
    }
  }
  VariableExamination scratch;
  standin::ArrayPtr head = readOnce(file, header, element, offset, false, workspace, scratch);
  return head && !head->name.empty();
}

// The first offset after `from` where a consistent element starts; the
// file's size if there is none. Locating goes on from what this finds,
// never from before it, so that a walk through the file tries each offset
// once here (and once more as the end of an element of unknown type).
uint64_t nextConsistent(const FileBytes &file, const FileHeader &header, uint64_t from,
                        InflateWorkspace &workspace) {
  // The file is read in large pieces, and only the offsets whose first
  // word is an array's or a compressed element's type are looked at
  // closely: a scan over a damaged stretch of hundreds of megabytes takes
  // a pass over its bytes, not a read per offset.
  constexpr size_t kPiece = size_t(1) << 20;
  std::vector<unsigned char> piece;
  for (uint64_t start = from + 1; start + 16 <= file.size(); start += kPiece) {
    const size_t length = static_cast<size_t>(std::min<uint64_t>(kPiece + 3, file.size() - start));
    piece.resize(length);
    if (!file.readDirect(start, piece.data(), length)) break;
    for (size_t i = 0; i + 4 <= length && i < kPiece; ++i) {
      uint32_t type;
      std::memcpy(&type, &piece[i], 4);
      if (header.swapBytes) type = byte_order::swapped(type);
      if ((type == kMatrix || type == kCompressed) && start + i + 16 <= file.size() &&
          consistentAt(file, header, start + i, workspace)) {
        return start + i;
      }
    }
  }
  return file.size();
}

// True if the element at `offset`, of a type that is neither an array nor
// compressed, is damage to its tag's type alone: its size fits and leads
// to the end of the file or to a consistent element. Otherwise its bytes
// are taken as ones that cannot be parsed (zeros read as elements of type
// 0, say).
bool onlyTypeDamaged(const FileBytes &file, const FileHeader &header, const TopElement &element,
                     InflateWorkspace &workspace) {
  if (element.type == 0 || !file.holds(element.dataOffset, element.nbytes)) return false;
  uint64_t next = element.dataOffset + element.nbytes;
  return next == file.size() || consistentAt(file, header, next, workspace);
}

// Locates and examines the elements from offset 128 on.
void examineElements(const FileBytes &file, const FileHeader &header, FileExamination &examination) {
  InflateWorkspace workspace;
  uint64_t index = 0;
  for (uint64_t offset = kFileHeaderBytes; offset < file.size();) {
    const uint64_t left = file.size() - offset;
    TopElement element;
    bool located = left >= 8 && readTopElement(file, header, offset, element);
    bool cut = left >= 8 && !located && (element.type == kMatrix || element.type == kCompressed) &&
               !file.holds(element.dataOffset, element.nbytes);
    bool unknown = left >= 8 && !located && !cut && onlyTypeDamaged(file, header, element, workspace);
    if (!located && !unknown) {
      uint64_t next = nextConsistent(file, header, offset, workspace);
      if (cut) examineCut(file, header, element, offset, next, index++, workspace, examination);
      if (next != file.size()) {
        examination.skipped.push_back({offset, next - offset});
        offset = next;
        continue;
      }
      if (cut) return;
      if (left < 8 && !allZeros(file, offset)) {  // as a file cut inside a tag ends
        stopAt(examination, offset,
               formatText("the last %llu bytes, at offset 0x%llX, are too few for an element's tag",
                          ull(left), ull(offset)));
      } else {
        noteTrailing(file, offset, examination);
      }
      return;
    }
    if (element.type == kCompressed) examination.compressed = true;
    if (located && !isVariable(header, offset)) {
      offset = element.next;
      continue;
    }
    VariableExamination v;
    v.index = index++;
    v.offset = offset;
    if (!located) {  // of a type that is neither an array nor compressed
      element.next = element.dataOffset + element.nbytes;
      v.storedBytes = element.next - offset;
      v.storage = "unknown";
      v.fault.found = true;
      v.fault.what = formatText("an element of type %u, neither an array nor compressed", element.type);
      v.fault.placed = true;
      v.fault.at = offset;
    } else {
      v.storedBytes = element.next - offset;
      v.storage = element.type == kCompressed ? "deflate" : "plain";
      examineElement(file, header, element, offset, workspace, v);
    }
    examination.variables.push_back(v);
    offset = element.next;
  }
}

}  // namespace

bool examine(const char *, const FileBytes &file, FileExamination &examination, std::string &why) {
  FileHeader header;
  if (!readVersion5Header(file, header)) {
    why = "the file examined has changed";
    return false;
  }
  examination.bigEndian = header.bigEndian;
  examination.headerText = header.text;
  examineElements(file, header, examination);
  return true;
}

bool examineWithoutHeader(const FileBytes &file, FileExamination &examination) {
  for (bool bigEndian : {false, true}) {
    FileHeader header;
    header.version = kHeaderVersion5;
    header.bigEndian = bigEndian;
    header.swapBytes = bigEndian != byte_order::hostIsBigEndian();
    FileExamination found;
    found.version = "5";
    found.fileBytes = file.size();
    found.bigEndian = bigEndian;
    found.headerDamaged = true;
    found.fileFault.found = true;
    found.fileFault.what = "the 128-byte header is not a valid version 5 header; the elements after it "
                           "were located by their tags";
    found.fileFault.placed = true;
    found.fileFault.at = 0;
    examineElements(file, header, found);
    if (std::any_of(found.variables.begin(), found.variables.end(),
                    [](const VariableExamination &v) { return !v.fault.found; })) {
      examination = found;
      return true;
    }
  }
  return false;
}

bool headerForElements(const FileBytes &file, const FileExamination &examination, FileHeader &header) {
  if (!examination.headerDamaged) return readVersion5Header(file, header);
  header = FileHeader();
  header.version = kHeaderVersion5;
  header.bigEndian = examination.bigEndian;
  header.swapBytes = examination.bigEndian != byte_order::hostIsBigEndian();
  return true;
}

bool salvage(const char *, const FileBytes &file, const FileExamination &examination,
             const char *outPath, std::string &why) {
  FileHeader header;
  if (!headerForElements(file, examination, header)) {
    why = "the file examined has changed";
    return false;
  }
  return writeSalvageInto(
      outPath,
      [&](int out, std::string &failure) {
        return writeSalvage(file, header, examination, nullptr, out, failure);
      },
      why);
}

bool salvageWith(const FileBytes &file, const FileHeader &header, const FileExamination &examination,
                 RebuiltVariables &rebuilt, const char *outPath, std::string &why) {
  return writeSalvageInto(
      outPath,
      [&](int out, std::string &failure) {
        return writeSalvage(file, header, examination, &rebuilt, out, failure);
      },
      why);
}

}  // namespace mat_v5
