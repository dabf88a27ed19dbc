#include "v5/recover.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

#include "common/byte_order.h"
#include "common/checked_arithmetic.h"
#include "common/text_format.h"
#include "recovery/element_ranges.h"
#include "recovery/sparse_indices.h"
#include "recovery/stream_recovery.h"
#include "v5/array.h"
#include "v5/examine.h"
#include "v5/reader.h"
#include "v5/stored_types.h"
#include "v5/stream.h"

namespace mat_v5 {

namespace {

constexpr size_t kBatchBytes = size_t(1) << 20;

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
      // Saturated: the largest value of a 64-bit type is no double, and the
      // double it rounds to (2^64, 2^63) lies past the type's range.
      const double above = std::ldexp(1.0, std::numeric_limits<T>::digits);
      if (std::isnan(asDouble)) {
        v = 0;
      } else if (asDouble >= above) {
        v = std::numeric_limits<T>::max();
      } else if (asDouble <= double(std::numeric_limits<T>::lowest())) {
        v = std::numeric_limits<T>::lowest();
      } else {
        v = static_cast<T>(asDouble);
      }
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

// One array as a recovery writes it: copied as stored (every byte of it
// known), rebuilt from its parts or its members, or, where nothing of it
// can be placed, an empty element (which reads as a 0x0 double).
struct RebuiltArray {
  enum class Kind { Copy, Parts, Members, Empty } kind = Kind::Empty;
  uint64_t copyAt = 0;  // Copy: its element in the content, tag and padding included
  uint64_t copyBytes = 0;
  std::string head;  // Parts, Members: what follows its tag up to its data, as stored
  struct Part {
    StoredPart stored;
    uint64_t count = 0;
    uint32_t type = 0;      // as written
    bool asStored = false;  // indices: written as they are stored
  };
  // Characters stored as UTF-8 one byte each are ASCII: a byte from 0x80
  // on is damage nobody named, no character that was written.
  static bool validFor(const StoredPart &part, const unsigned char *stored) {
    return part.storedType != kUtf8 || *stored < 0x80;
  }
  std::vector<Part> parts;
  std::vector<RebuiltArray> members;

  // The bytes it takes when written, its tag included.
  uint64_t bytes() const {
    uint64_t total = 8 + head.size();
    switch (kind) {
      case Kind::Copy: return copyBytes;
      case Kind::Empty: return 8;
      case Kind::Parts:
        for (const Part &part : parts) total += 8 + padded(part.count * typeSize(part.type));
        return total;
      case Kind::Members:
        for (const RebuiltArray &member : members) total += member.bytes();
        return total;
    }
    return total;
  }
};

// What survives of one damaged variable.
struct Survivor {
  std::unique_ptr<KnownContent> content;
  std::unique_ptr<StreamRecovery> stream;  // keeps a compressed element's decoded bytes
  RebuiltArray array;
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
// not known or not a fixed-width part of `count` values (0: of as many as
// the tag holds, which `count` is then set to).
bool readPart(const KnownContent &content, uint64_t at, uint64_t end, bool swap, bool takeUnverified,
              uint64_t &count, StoredPart &part, uint64_t &next, std::string &why) {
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
  if (part.storedSize != 0 && count == 0) count = tag.nbytes / part.storedSize;
  if (part.storedSize == 0 || tag.nbytes % part.storedSize != 0 || tag.nbytes / part.storedSize != count) {
    why = formatText("its %s part is stored as %u bytes of element type %u, not as %llu values of one width",
                     part.name.c_str(), tag.nbytes, tag.type, static_cast<unsigned long long>(count));
    return false;
  }
  return true;
}

// Finds what of an array element survives in a content: its header must
// read; its parts are placed from their tags, and a cell's or struct's
// members one after another, as far as their tags are known.
struct Assessment {
  const KnownContent &content;
  bool swap;
  bool sawUnverified = false;

  // The array element at `at`, as `out` will write it; its parts'
  // recovered elements in `parts`, what became of its members in `notes`.
  // False (with `why`) if its header does not read.
  bool array(uint64_t at, int depth, RebuiltArray &out, std::vector<PartRecovery> &parts,
             std::vector<std::string> &notes, std::string &why, standin::ArrayPtr *read = nullptr) {
    ContentStream stream(content, at, true);
    unsigned char tagBytes[8];
    uint32_t words[2];
    if (!stream.read(tagBytes, 8)) {
      why = "its array element's tag is lost";
      return false;
    }
    std::memcpy(words, tagBytes, 8);
    if (swap) byte_order::swapEach(words, 2, 4);
    if (words[0] != kMatrix) {
      why = "its bytes do not start with an array element";
      return false;
    }
    out = RebuiltArray();
    if (words[1] == 0) return true;  // an empty element: a 0x0 double
    const uint64_t end = std::min<uint64_t>(content.size(), at + 8 + words[1]);
    Check check;
    Span body{&stream, swap, end - at - 8, &check};
    standin::ArrayPtr head = readMatrix(body, false, depth);
    if (!head) {
      why = "its header (flags, dimensions, name) is lost or damaged";
      return false;
    }
    const bool structLike = head->cls == ArrayClass::Struct;
    uint64_t fields = 1;
    if (structLike) {
      // The field names: their length, then the names, both in the head.
      Tag length, names;
      if (!readTag(body, length) || !length.small || length.nbytes != 4 || !readTag(body, names) ||
          !skipBody(body, names)) {
        why = "its field names are lost or damaged";
        return false;
      }
      uint32_t width = 0;
      std::memcpy(&width, length.inlineData, 4);
      if (swap) byte_order::swapEach(&width, 1, 4);
      fields = width == 0 ? 0 : names.nbytes / width;
    }
    sawUnverified = sawUnverified || stream.sawUnverified();
    const uint64_t dataAt = stream.position();
    out.head.resize(static_cast<size_t>(dataAt - at - 8));
    std::vector<unsigned char> state(out.head.size());
    if (!content.read(at + 8, out.head.size(), reinterpret_cast<unsigned char *>(&out.head[0]), state.data())) {
      why = "reading its decoded bytes failed";
      return false;
    }
    if (read != nullptr) *read = std::move(head);
    const mxArray &array = read != nullptr ? **read : *head;
    uint64_t count = 1;
    for (size_t d : array.dims) count *= d;
    if (array.cls == ArrayClass::Cell || structLike) {
      return members(dataAt, end, count * fields, depth, out, parts, notes, why);
    }
    if (array.isSparse) return sparse(array, dataAt, end, out, parts, notes, why);
    if (rebuiltType(array.cls) == 0 || !array.objectClassName.empty()) {
      why = std::string("an array of class ") + (array.objectClassName.empty() ? className(array.cls)
                                                                              : array.objectClassName.c_str()) +
            ": its contents are not recovered";
      return false;
    }
    const char *names[2] = {array.isComplex ? "real" : (array.cls == ArrayClass::Char ? "characters" : "values"),
                            "imaginary"};
    std::vector<uint64_t> counts(array.isComplex ? 2 : 1, count);
    return values(dataAt, end, names, counts, rebuiltType(array.cls), false, out, parts, notes);
  }

  // Parts one after another from `at`, each of `counts[i]` elements.
  bool values(uint64_t at, uint64_t end, const char *const *names, std::vector<uint64_t> counts, uint32_t type,
              bool asStored, RebuiltArray &out, std::vector<PartRecovery> &parts, std::vector<std::string> &notes) {
    out.kind = RebuiltArray::Kind::Parts;
    bool located = true;  // where the part's tag lies is known
    for (size_t i = 0; i < counts.size(); ++i) {
      RebuiltArray::Part part;
      part.stored.name = names[i];
      part.count = counts[i];
      PartRecovery reported;
      reported.part = names[i];
      reported.elements = counts[i];
      uint64_t next = 0;
      std::string why = "the tag of its " + std::string(names[i]) + " part cannot be located";
      if (located && readPart(content, at, end, swap, true, part.count, part.stored, next, why)) {
        reported.elements = part.count;
        const StoredPart &stored = part.stored;
        ValidElement valid = [&stored](const unsigned char *bytes) { return RebuiltArray::validFor(stored, bytes); };
        if (!scanElements(content, StoredElements{stored.dataAt, stored.storedSize, part.count}, reported, valid)) {
          notes.push_back("reading its decoded bytes failed");
          return false;
        }
        at = next;
      } else {
        notes.push_back(why);
        located = false;
        // Its values lie nowhere known: past the end of the content each
        // byte is unknown, so every element is filled.
        part.stored.dataAt = content.size();
        part.stored.storedSize = 1;
        part.stored.storedType = kUint8;
      }
      part.type = asStored && located ? part.stored.storedType : type;
      part.asStored = asStored;
      out.parts.push_back(part);
      parts.push_back(reported);
    }
    return true;
  }

  // A sparse array: its row indices, column starts and values. It is
  // rebuilt only if every row index and column start is recovered: without
  // them no value can be placed.
  bool sparse(const mxArray &array, uint64_t at, uint64_t end, RebuiltArray &out, std::vector<PartRecovery> &parts,
              std::vector<std::string> &notes, std::string &why) {
    const char *names[4] = {"row indices", "column starts", array.isComplex ? "real" : "values", "imaginary"};
    const uint64_t columns = array.dims.size() > 1 ? array.dims[1] : 0;
    std::vector<uint64_t> counts = {0, columns + 1, 0};
    if (array.isComplex) counts.push_back(0);
    const uint32_t type = array.cls == ArrayClass::Logical ? kUint8 : kDouble;
    if (!values(at, end, names, counts, type, false, out, parts, notes)) return false;
    const size_t first = parts.size() - out.parts.size();  // this array's own parts in `parts`
    // Values whose tag is not located are as many as the row indices say.
    for (size_t i = 2; i < out.parts.size(); ++i) {
      if (out.parts[i].count == 0) out.parts[i].count = parts[first + i].elements = out.parts[0].count;
    }
    for (size_t i = 0; i < 2; ++i) {
      out.parts[i].asStored = true;
      out.parts[i].type = out.parts[i].stored.storedType;
      if (elementCount(parts[first + i].recovered) != parts[first + i].elements || typeSize(out.parts[i].type) != 4) {
        why = "its row indices or column starts are not all recovered, and without them no value can be placed";
        return false;
      }
    }
    // The indices must make a sparse array, as a read of a sound file
    // checks; an index found wrong, or one it contradicts, is no recovered value.
    const uint64_t rowIndexCount = out.parts[0].count;
    // MATLAB stores a sparse logical array's values a byte each under the
    // type double: a values part of as many bytes as row indices holds bytes.
    RebuiltArray::Part &values = out.parts[2];
    if (array.cls == ArrayClass::Logical && values.stored.storedSize > 1 &&
        values.count * values.stored.storedSize == rowIndexCount) {
      values.stored.storedType = kUint8;
      values.stored.storedSize = 1;
      values.count = rowIndexCount;
      PartRecovery &reported = parts[first + 2];
      reported = PartRecovery{reported.part, rowIndexCount, {}, {}};
      if (!scanElements(content, StoredElements{values.stored.dataAt, 1, rowIndexCount}, reported)) {
        why = "reading its decoded bytes failed";
        return false;
      }
    }
    SparseCounts size{array.dims.empty() ? 0 : array.dims[0], columns, rowIndexCount, values.count, false};
    SparseIndexCheck check;
    if (out.parts.size() > 3 && out.parts[3].count != values.count) {
      check.fault = formatText("its real part holds %llu values and its imaginary part %llu", ull(values.count),
                               ull(out.parts[3].count));
    } else {
      check = checkSparseIndices(size, indexReader(out.parts[0].stored), indexReader(out.parts[1].stored));
    }
    if (!check.consistent()) {
      parts[first].recovered = withoutElements(parts[first].recovered, check.rowIndices);
      parts[first + 1].recovered = withoutElements(parts[first + 1].recovered, check.columnStarts);
      why = inconsistentSparseWhy(check);
      return false;
    }
    return true;
  }

  // Reads indices stored as 32-bit integers (all of them known).
  ReadIndices indexReader(const StoredPart &stored) const {
    return [this, stored](uint64_t first, size_t count, uint64_t *out) {
      std::vector<unsigned char> bytes(count * 4), state(count * 4);
      if (!content.read(stored.dataAt + first * 4, bytes.size(), bytes.data(), state.data())) return false;
      for (size_t i = 0; i < count; ++i) {
        uint32_t value;
        std::memcpy(&value, &bytes[i * 4], 4);
        if (swap) byte_order::swapEach(&value, 1, 4);
        // A negative int32 reads as a large row or start, which no check lets by.
        out[i] = value;
      }
      return true;
    };
  }

  // The `count` members of a cell or struct, one after another from `at`.
  bool members(uint64_t at, uint64_t end, uint64_t count, int depth, RebuiltArray &out,
               std::vector<PartRecovery> &parts, std::vector<std::string> &notes, std::string &why) {
    out.kind = RebuiltArray::Kind::Members;
    if (count > (end - std::min(end, at)) / 8) {
      why = "its header claims more members than its element can hold";
      return false;
    }
    PartRecovery reported;
    reported.part = "members";
    reported.elements = count;
    ElementRangeBuilder whole;
    bool located = true;
    for (uint64_t i = 0; i < count; ++i) {
      RebuiltArray member;
      std::vector<unsigned char> bytes(8), state(8);
      uint32_t words[2] = {0, 0};
      if (located && content.read(at, 8, bytes.data(), state.data()) &&
          *std::min_element(state.begin(), state.end()) == kKnownByte) {
        std::memcpy(words, bytes.data(), 8);
        if (swap) byte_order::swapEach(words, 2, 4);
      }
      const uint64_t next = at + 8 + padded(words[1]);
      if (!located || words[0] != kMatrix || next > end) {
        if (located) notes.push_back(formatText("member %llu on: where they lie is not known; written empty",
                                                static_cast<unsigned long long>(i)));
        located = false;
        out.members.push_back(member);
        continue;
      }
      // Copied as stored only when every byte is known and it reads whole:
      // a member the examination found damaged is rebuilt like any other.
      if (known(at, next - at) && readsWhole(at, words[1], depth + 1)) {
        member.kind = RebuiltArray::Kind::Copy;
        member.copyAt = at;
        member.copyBytes = next - at;
        whole.add(i);
      } else {
        std::vector<PartRecovery> memberParts;
        std::vector<std::string> memberNotes;
        std::string failure;
        standin::ArrayPtr memberHead;
        if (depth + 1 > kMaxDepth || !array(at, depth + 1, member, memberParts, memberNotes, failure, &memberHead) ||
            (memberHead && dimensionsContradicted(*memberHead, member, memberParts, failure))) {
          member = RebuiltArray();
          notes.push_back(formatText("member %llu written empty: %s", static_cast<unsigned long long>(i),
                                     failure.c_str()));
        } else {
          uint64_t recovered = 0, elements = 0;
          for (const PartRecovery &p : memberParts) {
            recovered += elementCount(p.recovered);
            elements += p.elements;
          }
          notes.push_back(formatText("member %llu rebuilt: %llu of its %llu elements recovered",
                                     static_cast<unsigned long long>(i), static_cast<unsigned long long>(recovered),
                                     static_cast<unsigned long long>(elements)));
        }
      }
      out.members.push_back(member);
      at = next;
    }
    reported.recovered = whole.take();
    parts.push_back(reported);
    return true;
  }

  // True, with `why`, if the dimensions of `head` claim another count of
  // elements than a part of its data holds: a damaged header can give
  // dimensions its data does not have, which is right is not known, and a
  // rebuild of either would not read back.
  static bool dimensionsContradicted(const mxArray &head, const RebuiltArray &rebuilt,
                                     const std::vector<PartRecovery> &parts, std::string &why) {
    if (rebuilt.kind != RebuiltArray::Kind::Parts || head.isSparse) return false;
    uint64_t count = 0;
    if (!checked::product(head.dims, count)) count = UINT64_MAX;  // no part holds that many
    for (const PartRecovery &part : parts) {
      if (part.elements == count) continue;
      why = formatText("its dimensions claim %llu elements and its %s part %llu: which is right is not known",
                       ull(count), part.part.c_str(), ull(part.elements));
      return true;
    }
    return false;
  }

  // True if the array element at `at`, of `nbytes` after its tag (all of
  // them known), reads whole as a read of a sound file reads it.
  bool readsWhole(uint64_t at, uint32_t nbytes, int depth) const {
    if (depth > kMaxDepth) return false;
    ContentStream stream(content, at + 8, false);
    Check check;  // the data is checked as it streams by, and not kept
    Span body{&stream, swap, nbytes, &check};
    standin::ArrayPtr read = readMatrix(body, true, depth);
    return read && !check.found && body.left == 0;
  }

  // True if every byte of [at, at + length) is known.
  bool known(uint64_t at, uint64_t length) const {
    std::vector<unsigned char> bytes, state;
    for (uint64_t done = 0; done < length;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(length - done, kBatchBytes));
      bytes.resize(n);
      state.resize(n);
      if (!content.read(at + done, n, bytes.data(), state.data())) return false;
      if (*std::min_element(state.begin(), state.end()) != kKnownByte) return false;
      done += n;
    }
    return true;
  }
};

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
  Assessment assessment{*survivor->content, header.swapBytes};
  std::string why;
  standin::ArrayPtr head;
  if (!assessment.array(0, 0, survivor->array, recovery.parts, recovery.notes, why, &head)) {
    recovery.why = why;
    return nullptr;
  }
  if (!head) {
    // An array element of no bytes: no header, no name.
    recovery.why = "its array element is empty: it has no header to rebuild";
    return nullptr;
  }
  if (assessment.sawUnverified) recovery.notes.push_back("some of it was read from unverified bytes");
  if (!v.described) {
    v.described = true;
    v.name = head->name;
    v.className = className(head->cls);
    v.dims.assign(head->dims.begin(), head->dims.end());
    v.complex = head->isComplex;
    v.logical = head->cls == ArrayClass::Logical;
    v.sparse = head->isSparse;
  }
  if (head->name.empty()) {
    recovery.why = "its header gives no name";
    return nullptr;
  }
  if (Assessment::dimensionsContradicted(*head, survivor->array, recovery.parts, recovery.why)) return survivor;
  const uint64_t bytes = survivor->array.bytes();
  // A damaged header (its dimensions) may claim far more than was ever
  // written, and the rebuild writes every element it claims.
  if (bytes > mostRebuiltBytes(file.size())) {
    recovery.why = kClaimsMoreThanRebuilt;
    return survivor;
  }
  if (bytes - 8 > UINT32_MAX) {
    recovery.why = "rebuilt as plain values it would exceed the 4 GiB an element can hold";
    return survivor;
  }
  survivor->rebuiltBytes = v.repeatsName ? 0 : bytes;
  recovery.rebuilt = survivor->rebuiltBytes != 0;
  return survivor;
}

// True for a plain array element located again after bytes that could not
// be parsed, where it may lie inside a compressed element stored without
// compression: such an element holds its array verbatim, cut every 64 KiB
// by a block header, and where that header is lost or damaged nothing tells
// the array from a variable of its own (where it is whole, locating does not
// take it). So it may be, right after bytes known lost, or in a file of
// compressed elements.
bool inStoredBlockMaybe(const FileExamination &examination, const LostRanges &lost, const VariableExamination &v) {
  if (v.storage != "plain") return false;
  for (const FileExamination::Skipped &skipped : examination.skipped) {
    if (skipped.from + skipped.bytes != v.offset) continue;
    if (examination.compressed || lost.anyLostIn(v.offset >= 4 ? v.offset - 4 : 0, v.offset)) return true;
  }
  return false;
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
    const Survivor &s = *survivors_.at(index);
    if (!writeArray(*s.content, s.array, out, why)) return false;
    return flush(out, why);
  }

 private:
  bool writeArray(const KnownContent &content, const RebuiltArray &array, int out, std::string &why) {
    const bool swap = header_.swapBytes;
    if (array.kind == RebuiltArray::Kind::Copy) {
      if (!flush(out, why)) return false;
      const unsigned char zero = 0;
      return writeElements(content, StoredElements{array.copyAt, 1, array.copyBytes}, false, 1, nullptr, &zero, out,
                           why);
    }
    appendTag(kMatrix, array.bytes() - 8);
    buffer_.insert(buffer_.end(), array.head.begin(), array.head.end());
    for (const RebuiltArray &member : array.members) {
      if (!writeArray(content, member, out, why)) return false;
    }
    for (const RebuiltArray::Part &part : array.parts) {
      const size_t size = typeSize(part.type);
      appendTag(part.type, part.count * size);
      if (!flush(out, why)) return false;
      std::vector<unsigned char> filler(8);
      if (!part.asStored) fill(part.type, swap, filler.data());
      const StoredPart &stored = part.stored;
      ConvertElement toType = [&](const unsigned char *from, unsigned char *to) {
        if (part.asStored) {
          std::memcpy(to, from, size);
        } else {
          convert(from, stored.storedType, swap, part.type, to);
        }
      };
      ValidElement valid = [&stored](const unsigned char *bytes) { return RebuiltArray::validFor(stored, bytes); };
      // Values stored as the type they are written as are copied as they are.
      const bool asIs = part.asStored || (stored.storedType == part.type && stored.storedSize == size);
      if (!writeElements(content, StoredElements{stored.dataAt, stored.storedSize, part.count},
                         options_.writeUnverified, size, asIs ? ConvertElement() : toType, filler.data(), out, why,
                         stored.storedType == kUtf8 ? valid : ValidElement())) {
        return false;
      }
      static const unsigned char kZeros[8] = {0, 0, 0, 0, 0, 0, 0, 0};
      append(kZeros, static_cast<size_t>(padded(part.count * size) - part.count * size));
    }
    return true;
  }

  void appendTag(uint32_t type, uint64_t nbytes) {
    uint32_t words[2] = {type, static_cast<uint32_t>(nbytes)};
    if (header_.swapBytes) byte_order::swapEach(words, 2, 4);
    append(reinterpret_cast<unsigned char *>(words), 8);
  }
  void append(const unsigned char *bytes, size_t n) { buffer_.insert(buffer_.end(), bytes, bytes + n); }
  bool flush(int out, std::string &why) {
    if (!writeAll(out, buffer_.data(), buffer_.size())) {
      why = writeFailure();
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
  markLostBytes(examination, options.lost);
  FileHeader header;
  if (!headerForElements(file, examination, header)) {
    why = "the file examined has changed";
    return false;
  }
  std::map<uint64_t, std::unique_ptr<Survivor>> survivors;
  for (VariableExamination &v : examination.variables) {
    if (!v.fault.found) continue;
    if (inStoredBlockMaybe(examination, options.lost, v)) {
      v.recovery = VariableRecovery();
      v.recovery.assessed = true;
      v.recovery.why = "it was located again past bytes not parsed, where it may lie inside a compressed element "
                       "stored without compression: nothing of it is proven";
      continue;
    }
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
