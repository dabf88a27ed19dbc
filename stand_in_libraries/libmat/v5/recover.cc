#include "v5/recover.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

#include "common/byte_order.h"
#include "common/text_format.h"
#include "recovery/element_ranges.h"
#include "recovery/stream_recovery.h"
#include "v5/array.h"
#include "v5/examine.h"
#include "v5/reader.h"
#include "v5/stored_types.h"
#include "v5/stream.h"

namespace mat_v5 {

namespace {

// The known bytes of a content from `offset` on, in order; a read that
// needs a byte not known (or unverified, where those are taken) fails.
class ContentStream : public ByteStream {
 public:
  ContentStream(const KnownContent &content, uint64_t offset, bool takeUnverified)
      : content_(content), position_(offset), least_(takeUnverified ? kUnverifiedByte : kKnownByte) {}
  bool read(void *destination, size_t length) override {
    std::vector<unsigned char> state(length);
    if (!content_.read(position_, length, static_cast<unsigned char *>(destination), state.data())) return false;
    for (unsigned char s : state) {
      if (s < least_) return false;
      if (s == kUnverifiedByte) unverified_ = true;
    }
    position_ += length;
    return true;
  }
  bool skip(uint64_t length) override {
    while (length != 0) {
      unsigned char scratch[4096];
      size_t n = static_cast<size_t>(std::min<uint64_t>(length, sizeof scratch));
      if (!read(scratch, n)) return false;
      length -= n;
    }
    return true;
  }
  uint64_t position() const override { return position_; }
  bool sawUnverified() const { return unverified_; }

 private:
  const KnownContent &content_;
  uint64_t position_;
  unsigned char least_;
  bool unverified_ = false;
};

// One part of an array's data (its real or imaginary values) as stored.
struct StoredPart {
  std::string name;
  uint32_t storedType = 0;
  size_t storedSize = 0;
  uint64_t dataAt = 0;  // in the content
};

// The element type a rebuilt array stores the values of its class as.
uint32_t rebuiltType(ArrayClass cls) {
  switch (cls) {
    case ArrayClass::Double: return kDouble;
    case ArrayClass::Single: return kSingle;
    case ArrayClass::Int8: return kInt8;
    case ArrayClass::Uint8: return kUint8;
    case ArrayClass::Int16: return kInt16;
    case ArrayClass::Uint16: return kUint16;
    case ArrayClass::Int32: return kInt32;
    case ArrayClass::Uint32: return kUint32;
    case ArrayClass::Int64: return kInt64;
    case ArrayClass::Uint64: return kUint64;
    case ArrayClass::Char: return kUint16;
    case ArrayClass::Logical: return kUint8;
    default: return 0;
  }
}

size_t typeSize(uint32_t type) {
  switch (type) {
    case kInt8: case kUint8: case kUtf8: return 1;
    case kInt16: case kUint16: case kUtf16: return 2;
    case kInt32: case kUint32: case kSingle: case kUtf32: return 4;
    case kInt64: case kUint64: case kDouble: return 8;
    default: return 0;
  }
}

// Converts one stored value (in the file's byte order) to `out` as a value
// of `type` in the file's byte order.
void convert(const unsigned char *stored, uint32_t storedType, bool swap, uint32_t type, unsigned char *out) {
  unsigned char value[8];
  size_t size = typeSize(storedType);
  std::memcpy(value, stored, size);
  if (swap) byte_order::swapEach(value, 1, size);
  bool isFloat = storedType == kDouble || storedType == kSingle;
  double asDouble = 0;
  int64_t asSigned = 0;
  uint64_t asUnsigned = 0;
  bool isUnsigned = false;
  switch (storedType) {
    case kInt8: { int8_t v; std::memcpy(&v, value, 1); asSigned = v; break; }
    case kUint8: case kUtf8: { uint8_t v; std::memcpy(&v, value, 1); asUnsigned = v; isUnsigned = true; break; }
    case kInt16: { int16_t v; std::memcpy(&v, value, 2); asSigned = v; break; }
    case kUint16: case kUtf16: { uint16_t v; std::memcpy(&v, value, 2); asUnsigned = v; isUnsigned = true; break; }
    case kInt32: { int32_t v; std::memcpy(&v, value, 4); asSigned = v; break; }
    case kUint32: case kUtf32: { uint32_t v; std::memcpy(&v, value, 4); asUnsigned = v; isUnsigned = true; break; }
    case kInt64: { std::memcpy(&asSigned, value, 8); break; }
    case kUint64: { std::memcpy(&asUnsigned, value, 8); isUnsigned = true; break; }
    case kSingle: { float v; std::memcpy(&v, value, 4); asDouble = v; break; }
    default: { std::memcpy(&asDouble, value, 8); break; }
  }
  if (!isFloat) asDouble = isUnsigned ? static_cast<double>(asUnsigned) : static_cast<double>(asSigned);
  auto integer = [&](auto sample) {
    using T = decltype(sample);
    T v;
    if (isFloat) {
      double clamped = std::isnan(asDouble) ? 0 : std::min<double>(std::max<double>(asDouble, double(std::numeric_limits<T>::lowest())), double(std::numeric_limits<T>::max()));
      v = static_cast<T>(clamped);
    } else {
      v = isUnsigned ? static_cast<T>(asUnsigned) : static_cast<T>(asSigned);
    }
    std::memcpy(out, &v, sizeof v);
  };
  switch (type) {
    case kDouble: std::memcpy(out, &asDouble, 8); break;
    case kSingle: { float v = static_cast<float>(asDouble); std::memcpy(out, &v, 4); break; }
    case kInt8: integer(int8_t()); break;
    case kUint8: integer(uint8_t()); break;
    case kInt16: integer(int16_t()); break;
    case kUint16: integer(uint16_t()); break;
    case kInt32: integer(int32_t()); break;
    case kUint32: integer(uint32_t()); break;
    case kInt64: integer(int64_t()); break;
    default: integer(uint64_t()); break;
  }
  if (swap) byte_order::swapEach(out, 1, typeSize(type));
}

// The fill value of a type, in the file's byte order.
void fill(uint32_t type, bool swap, unsigned char *out) {
  std::memset(out, 0, typeSize(type));
  if (type == kDouble) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    std::memcpy(out, &nan, 8);
  } else if (type == kSingle) {
    float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(out, &nan, 4);
  }
  if (swap) byte_order::swapEach(out, 1, typeSize(type));
}

uint64_t padded(uint64_t bytes) { return (bytes + 7) / 8 * 8; }

// What survives of one damaged variable.
struct Survivor {
  std::unique_ptr<KnownContent> content;
  std::unique_ptr<StreamRecovery> stream;  // keeps a compressed element's decoded bytes
  std::string headerBytes;                 // array flags, dimensions and name, as stored
  ArrayClass cls = ArrayClass::Double;
  std::vector<StoredPart> parts;
  uint64_t count = 0;  // elements in each part
  uint64_t rebuiltBytes = 0;  // 0: not rebuilt
};

// The tag of the top-level element at `offset`, read without asking that
// its data fit in the file.
bool rawTag(const FileBytes &file, const FileHeader &header, uint64_t offset, uint32_t &type, uint32_t &nbytes) {
  uint32_t words[2];
  if (!file.readAt(offset, words, sizeof words)) return false;
  if (header.swapBytes) byte_order::swapEach(words, 2, 4);
  type = words[0];
  nbytes = words[1];
  return (type >> 16) == 0;
}

// Reads the part's tag at `at` in `content`; false (with `why`) if it is
// not known or not a fixed-width part of `count` values.
bool readPart(const KnownContent &content, uint64_t at, uint64_t end, bool swap, bool takeUnverified,
              uint64_t count, StoredPart &part, uint64_t &next, std::string &why) {
  ContentStream stream(content, at, takeUnverified);
  Span span{&stream, swap, end - at, nullptr};
  Tag tag;
  if (!readTag(span, tag)) {
    why = "the tag of its " + part.name + " part is lost";
    return false;
  }
  part.storedType = tag.type;
  part.storedSize = typeSize(tag.type);
  part.dataAt = at + (tag.small ? 4 : 8);
  next = tag.small ? at + 8 : part.dataAt + padded(tag.nbytes);
  if (part.storedSize == 0 || tag.nbytes % part.storedSize != 0 || tag.nbytes / part.storedSize != count) {
    why = formatText("its %s part is stored as %u bytes of element type %u, not as %llu values of one width",
                     part.name.c_str(), tag.nbytes, tag.type, static_cast<unsigned long long>(count));
    return false;
  }
  return true;
}

// Finds what survives of variable `v` and fills in its recovery.
std::unique_ptr<Survivor> assess(const FileBytes &file, const FileHeader &header, const RecoveryOptions &options,
                                 VariableExamination &v) {
  VariableRecovery &recovery = v.recovery;
  recovery = VariableRecovery();
  recovery.assessed = true;
  auto survivor = std::unique_ptr<Survivor>(new Survivor);
  uint32_t type = 0, nbytes = 0;
  if (!rawTag(file, header, v.offset, type, nbytes) || (type != kMatrix && type != kCompressed)) {
    recovery.why = "its element's tag is damaged";
    return nullptr;
  }
  if (type == kMatrix) {
    survivor->content.reset(new PlainContent(file, v.offset, uint64_t(8) + nbytes, options.lost));
  } else {
    const bool swap = header.swapBytes;
    ContentSize size = [swap](const unsigned char *first, size_t length, uint64_t &bytes) {
      if (length < 8) return false;
      uint32_t words[2];
      std::memcpy(words, first, 8);
      if (swap) byte_order::swapEach(words, 2, 4);
      if (words[0] != kMatrix) return false;
      bytes = uint64_t(8) + words[1];
      return true;
    };
    uint64_t present = std::min<uint64_t>(nbytes, v.storedBytes >= 8 ? v.storedBytes - 8 : 0);
    survivor->stream.reset(new StreamRecovery(
        recoverStream(file, v.offset + 8, nbytes, present, options, size)));
    recovery.notes = survivor->stream->notes;
    if (!survivor->stream->content) {
      recovery.why = "nothing of its deflate stream could be decoded";
      return nullptr;
    }
    survivor->content.reset(survivor->stream->content.release());
  }
  const KnownContent &content = *survivor->content;
  const bool takeUnverified = true;  // a header read from unverified bytes is named so below
  ContentStream stream(content, 0, takeUnverified);
  unsigned char tagBytes[8];
  uint32_t words[2];
  if (!stream.read(tagBytes, 8)) {
    recovery.why = "its array element's tag is lost";
    return nullptr;
  }
  std::memcpy(words, tagBytes, 8);
  if (header.swapBytes) byte_order::swapEach(words, 2, 4);
  if (words[0] != kMatrix) {
    recovery.why = "its stream does not start with an array element";
    return nullptr;
  }
  const uint64_t end = std::min<uint64_t>(content.size(), uint64_t(8) + words[1]);
  Check check;
  Span body{&stream, header.swapBytes, end - 8, &check};
  standin::ArrayPtr head = readMatrix(body, false, 0);
  if (!head || head->name.empty()) {
    recovery.why = "its header (flags, dimensions, name) is lost or damaged";
    return nullptr;
  }
  if (stream.sawUnverified()) recovery.notes.push_back("its header was read from unverified bytes");
  if (!v.described) {
    v.described = true;
    v.name = head->name;
    v.className = className(head->cls);
    v.dims.assign(head->dims.begin(), head->dims.end());
    v.complex = head->isComplex;
    v.logical = head->cls == ArrayClass::Logical;
    v.sparse = head->isSparse;
  }
  survivor->cls = head->cls;
  const uint64_t dataAt = stream.position();
  survivor->headerBytes.resize(static_cast<size_t>(dataAt - 8));
  std::vector<unsigned char> state(survivor->headerBytes.size());
  if (!content.read(8, survivor->headerBytes.size(), reinterpret_cast<unsigned char *>(&survivor->headerBytes[0]),
                    state.data())) {
    recovery.why = "reading its decoded bytes failed";
    return nullptr;
  }
  if (head->isSparse || rebuiltType(head->cls) == 0 || !head->objectClassName.empty()) {
    recovery.why = std::string("a ") + (head->isSparse ? "sparse" : v.className.c_str()) +
                   " array: only the values of full numeric, char and logical arrays are recovered";
    return nullptr;
  }
  uint64_t count = 1;
  for (size_t d : head->dims) count *= d;
  survivor->count = count;
  uint64_t at = dataAt;
  bool located = true;  // where the part's tag lies is known
  for (const char *name : {"real", "imaginary"}) {
    if (std::strcmp(name, "imaginary") == 0 && !head->isComplex) break;
    StoredPart part;
    part.name = head->isComplex ? name : (head->cls == ArrayClass::Char ? "characters" : "values");
    uint64_t next = 0;
    std::string why;
    PartRecovery reported;
    reported.part = part.name;
    reported.elements = count;
    if (!located) why = "the tag of its imaginary part cannot be located";
    if (located && readPart(content, at, end, header.swapBytes, takeUnverified, count, part, next, why)) {
      if (!scanElements(content, StoredElements{part.dataAt, part.storedSize, count}, reported)) {
        recovery.why = "reading its decoded bytes failed";
        return nullptr;
      }
      at = next;
    } else {
      recovery.notes.push_back(why);
      located = false;
      // Its values lie nowhere known: past the end of the content, each
      // byte is unknown, so every element is filled.
      part.dataAt = content.size();
      part.storedSize = 1;
      part.storedType = kUint8;
    }
    survivor->parts.push_back(part);
    recovery.parts.push_back(reported);
  }
  // The rebuilt element: its tag, the header as stored, and each part as
  // values of the class.
  const uint32_t valueType = rebuiltType(head->cls);
  // A damaged header (its dimensions) may claim far more than was ever
  // written, and the rebuild writes every element it claims.
  if (count > mostRebuiltBytes(file.size()) / typeSize(valueType) / survivor->parts.size()) {
    recovery.why = kClaimsMoreThanRebuilt;
    return survivor;
  }
  uint64_t bytes = 8 + survivor->headerBytes.size();
  for (size_t i = 0; i < survivor->parts.size(); ++i) bytes += 8 + padded(count * typeSize(valueType));
  if (bytes - 8 > UINT32_MAX) {
    recovery.why = "rebuilt as plain values it would exceed the 4 GiB an element can hold";
    return survivor;
  }
  survivor->rebuiltBytes = v.repeatsName ? 0 : bytes;
  recovery.rebuilt = survivor->rebuiltBytes != 0;
  return survivor;
}

class Rebuilder : public RebuiltVariables {
 public:
  Rebuilder(const FileHeader &header, const RecoveryOptions &options,
            std::map<uint64_t, std::unique_ptr<Survivor>> &survivors)
      : header_(header), options_(options), survivors_(survivors) {}

  uint64_t bytes(uint64_t index) const override {
    auto found = survivors_.find(index);
    return found == survivors_.end() || !found->second ? 0 : found->second->rebuiltBytes;
  }

  bool write(uint64_t index, int out, std::string &why) override {
    Survivor &s = *survivors_.at(index);
    const bool swap = header_.swapBytes;
    const uint32_t type = rebuiltType(s.cls);
    const size_t size = typeSize(type);
    uint32_t words[2] = {kMatrix, static_cast<uint32_t>(s.rebuiltBytes - 8)};
    if (swap) byte_order::swapEach(words, 2, 4);
    buffer_.assign(reinterpret_cast<unsigned char *>(words), reinterpret_cast<unsigned char *>(words) + 8);
    buffer_.insert(buffer_.end(), s.headerBytes.begin(), s.headerBytes.end());
    const uint64_t count = s.count;
    std::vector<unsigned char> filler(8);
    fill(type, swap, filler.data());
    if (!flush(out, why)) return false;
    for (const StoredPart &part : s.parts) {
      uint32_t partTag[2] = {type, static_cast<uint32_t>(count * size)};
      if (swap) byte_order::swapEach(partTag, 2, 4);
      append(reinterpret_cast<unsigned char *>(partTag), 8);
      if (!flush(out, why)) return false;
      ConvertElement toClass = [&](const unsigned char *stored, unsigned char *value) {
        convert(stored, part.storedType, swap, type, value);
      };
      if (!writeElements(*s.content, StoredElements{part.dataAt, part.storedSize, count}, options_.writeUnverified,
                         size, toClass, filler.data(), out, why)) {
        return false;
      }
      static const unsigned char kZeros[8] = {0, 0, 0, 0, 0, 0, 0, 0};
      append(kZeros, static_cast<size_t>(padded(count * size) - count * size));
    }
    return flush(out, why);
  }

 private:
  void append(const unsigned char *bytes, size_t n) { buffer_.insert(buffer_.end(), bytes, bytes + n); }
  bool flush(int out, std::string &why) {
    if (!writeAll(out, buffer_.data(), buffer_.size())) {
      why = "writing the recovered file failed";
      return false;
    }
    buffer_.clear();
    return true;
  }

  const FileHeader &header_;
  const RecoveryOptions &options_;
  std::map<uint64_t, std::unique_ptr<Survivor>> &survivors_;
  std::vector<unsigned char> buffer_;
};

}  // namespace

bool recover(const char *, const FileBytes &file, FileExamination &examination, const RecoveryOptions &options,
             const char *outPath, std::string &why) {
  FileHeader header;
  if (!headerForElements(file, examination, header)) {
    why = "the file examined has changed";
    return false;
  }
  std::map<uint64_t, std::unique_ptr<Survivor>> survivors;
  for (VariableExamination &v : examination.variables) {
    if (!v.fault.found) continue;
    survivors[v.index] = assess(file, header, options, v);
    // Only what will be written is kept: a scan keeps nothing.
    if (outPath == nullptr || (survivors[v.index] && survivors[v.index]->rebuiltBytes == 0)) {
      survivors[v.index].reset();
    }
  }
  if (outPath == nullptr) return true;
  Rebuilder rebuilder(header, options, survivors);
  return salvageWith(file, header, examination, rebuilder, outPath, why);
}

}  // namespace mat_v5
