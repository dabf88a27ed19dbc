/*
 * Reads version 5/6/7 files element by element. readTopElement locates each top-level element and
 * where the next begins, and isVariable passes over the subsystem data element. readTopVariable
 * reads a plain or compressed miMATRIX through readMatrix, either as far as the name or whole.
 * Reader walks the elements in file order for directory, nextHeader and nextWhole, sharing one
 * inflate workspace across all compressed elements; kVersion hands these entry points, with
 * examination, salvage and recovery, to the common code.
 */
#include "v5/reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/byte_order.h"
#include "v5/array.h"
#include "v5/stored_types.h"
#include "v5/element.h"
#include "v5/examine.h"
#include "v5/recover.h"
#include "v5/stream.h"

namespace mat_v5 {

namespace {

// A whole read that leaves bytes of the element unread is refused, so unused bytes after the last
// sub-element make the variable null.
ArrayPtr readPlainVariable(const FileBytes &file, const FileHeader &header,
                           const TopElement &element, bool whole) {
  FileRangeStream stream(file, element.dataOffset, element.nbytes);
  Span body{&stream, header.swapBytes, element.nbytes};
  ArrayPtr array = readMatrix(body, whole, 0);
  if (array && whole && body.left != 0) return nullptr;
  return array;
}

// A compressed element inflates to exactly one miMATRIX element, tag
// included. A header-only read inflates no further than the name. matio
// writes some char arrays with a miMATRIX size 8 bytes beyond what follows
// in the stream; such an element is read when its stream, checksum right,
// ends just after its last sub-element.
ArrayPtr readCompressedVariable(const FileBytes &file, const FileHeader &header,
                                const TopElement &element, bool whole,
                                InflateWorkspace &workspace) {
  InflateStream stream(file, element.dataOffset, element.nbytes, &workspace);
  // The inflated span is bounded by kMaxInflation times the compressed size plus kInflationSlack,
  // so a miMATRIX claiming more than its stream could give fails at its tag.
  Span inflated{&stream, header.swapBytes, kMaxInflation * element.nbytes + kInflationSlack};
  Tag tag;
  // Only a miMATRIX in full tag form may open the stream; a compressed numeric element or a
  // small-form tag gives null.
  if (!readTag(inflated, tag) || tag.type != kMatrix || tag.small) return nullptr;
  Span body = enterElement(inflated, tag);
  ArrayPtr array = readMatrix(body, whole, 0);
  // The body's remaining count is not checked here; the stream must instead end, checksum
  // included, right after the array, which admits the oversized matio char arrays.
  if (array && whole && !stream.endsHere()) return nullptr;
  return array;
}

ArrayPtr readTopVariable(const FileBytes &file, const FileHeader &header,
                         const TopElement &element, bool whole, InflateWorkspace &workspace) {
  ArrayPtr array = element.type == kMatrix
                       ? readPlainVariable(file, header, element, whole)
                       : readCompressedVariable(file, header, element, whole, workspace);
  // An unnamed top-level array is refused in header and whole reads alike.
  if (!array || array->name.empty()) return nullptr;
  return array;
}

}  // namespace

bool readTopElement(const FileBytes &file, const FileHeader &header, uint64_t offset,
                    TopElement &element) {
  uint32_t words[2];
  if (!file.readAt(offset, words, 8)) return false;
  if (header.swapBytes) byte_order::swapEach(words, 2, 4);
  element.type = words[0];
  element.nbytes = words[1];
  element.dataOffset = offset + 8;
  // The tag's fields are stored before this check, so a caller can see the type that failed.
  if (element.type != kMatrix && element.type != kCompressed) return false;
  if (!file.holds(element.dataOffset, element.nbytes)) return false;
  element.next = element.dataOffset + element.nbytes;
  if (element.type == kMatrix) {
    // Only miMATRIX elements are padded: nbytes 44 gives padding 4 and next at dataOffset + 48.
    // The min lets the end of the file cut the last element's padding.
    uint64_t padding = (8 - element.nbytes % 8) % 8;
    element.next += std::min(padding, file.size() - element.next);
  }
  return true;
}

bool isVariable(const FileHeader &header, uint64_t offset) {
  // A subsystem offset of 0 means the file has none, so every element is a variable.
  return header.subsystemOffset == 0 || offset != header.subsystemOffset;
}

bool readVersion5Header(const FileBytes &file, FileHeader &header) {
  return readFileHeader(file, header) && header.version == kHeaderVersion5;
}

namespace {

// The elements one after another from the first, the subsystem data
// element passed over.
class Reader : public VariableReader {
 public:
  Reader(std::unique_ptr<FileBytes> file, const FileHeader &header)
      : file_(std::move(file)), header_(header), next_(kFileHeaderBytes) {}

  // Any element that cannot be located or read fails the whole listing rather than returning the
  // names before it.
  bool directory(std::vector<std::string> &names) override {
    for (uint64_t offset = kFileHeaderBytes; offset < file_->size();) {
      TopElement element;
      if (!readTopElement(*file_, header_, offset, element)) return false;
      if (isVariable(header_, offset)) {
        ArrayPtr array = readTopVariable(*file_, header_, element, false, workspace_);
        if (!array) return false;
        names.push_back(array->name);
      }
      offset = element.next;
    }
    return true;
  }

  ArrayPtr nextHeader() override { return next(false); }
  ArrayPtr nextWhole() override { return next(true); }
  bool close() override { return file_->close(); }

 private:
  // next_ moves only past a variable that was read, so after a failure every later call meets the
  // same element and gives null again.
  ArrayPtr next(bool whole) {
    while (next_ < file_->size()) {
      TopElement element;
      if (!readTopElement(*file_, header_, next_, element)) return nullptr;
      if (!isVariable(header_, next_)) {
        next_ = element.next;
        continue;
      }
      ArrayPtr array = readTopVariable(*file_, header_, element, whole, workspace_);
      if (array) next_ = element.next;
      return array;
    }
    return nullptr;
  }

  std::unique_ptr<FileBytes> file_;
  FileHeader header_;
  uint64_t next_;  // where the next element starts
  InflateWorkspace workspace_;  // for every compressed element in turn
};

bool recognizes(const FileBytes &file) {
  FileHeader header;
  return readVersion5Header(file, header);
}

std::unique_ptr<VariableReader> open(const char *, std::unique_ptr<FileBytes> file) {
  FileHeader header;
  if (!readVersion5Header(*file, header)) return nullptr;
  return std::unique_ptr<VariableReader>(new Reader(std::move(file), header));
}

}  // namespace

const FileVersion kVersion = {"5", recognizes, open, examine, examineWithoutHeader, salvage, recover, true};

}  // namespace mat_v5
