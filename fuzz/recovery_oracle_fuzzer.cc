// libFuzzer target with an oracle for the recovery of damaged variables
// (recoverFile in examination.h). The originals are built here, byte by
// byte and with zlib: version 4 files and version 5 files, plain and
// compressed, in both byte orders, holding double, single, integer,
// complex, char and logical arrays of a few thousand elements, and (version
// 5) a sparse array, so that the value of every element, and where each one
// is stored, is known.
//
// Each input picks an original and says how to damage it, in operations
// of 8 bytes: cut the file; zero or scramble a range or a 4 KiB page and
// name it lost (RecoveryOptions.lost), or only name it lost; scramble a
// range, zero a page or flip a bit without naming it. The damaged file is
// examined and recovered into a new file, and the oracle checks:
// - every element the recovery reports recovered equals the original's
//   value, converted to the class, bit for bit;
// - where bytes changed without being named lost inside a compressed
//   element whose stream is otherwise whole, nothing reported recovered
//   differs (the stream's checksum catches the change);
// - the new file reads back whole through libmat's reader (every variable
//   written reads, a sparse array's indices among them): each intact
//   variable as it was, each rebuilt one with its recovered elements equal
//   to the original's and every other element the fill value (NaN for
//   double and single, 0 otherwise), unless it is reported unverified and
//   unverified values were asked for;
// - the report of a recovery that writes nothing is the same as that of
//   one that writes the file.
// Where a change that was not named lies outside compressed streams (in a
// header, a tag, plain values), nobody can tell: the checks leave out the
// variables, or the elements, it touches. Any failed check aborts, so that
// libFuzzer keeps the input.
//
// Input: byte 0 picks the original (low 4 bits: 9 and 11 the two version 5
// files that hold a sparse array, any other value one of the first eight,
// modulo eight, as it did before those two were added) and
// the options (0x10 assume zero pages lost, 0x20 write unverified values);
// then operations of 8 bytes: kind, position (4 bytes, little-endian),
// length (2 bytes: with 0x8000, 1 to 16 bytes, else 1 to 8192), pick. The
// kind's low 3 bits say what: 0 cut the file, 1 zero a range and name it
// lost, 2 scramble a range and name it, 3 and 4 the same for the 4 KiB
// page around the position, 5 scramble a range, 6 zero a page, 7 flip a
// bit, these three unnamed; with 0x80, 1 to 4 only name the bytes. Bits 4
// and 5 say where the position falls: anywhere, in the variable `pick`
// picks, in its stored values or its stream, or in its first 64 bytes.
// The originals are made the same way on every run: inputs kept as
// regressions depend on them.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <zlib.h>

#include "examination.h"
#include "mat.h"
#include "mx_array.h"
#include "scratch_file.h"

namespace {

// Element types of version 5 files; version 4 stores five of them.
enum StoredType : uint32_t {
  kInt8 = 1, kUint8 = 2, kInt16 = 3, kUint16 = 4, kInt32 = 5, kUint32 = 6, kSingle = 7,
  kDouble = 9, kInt64 = 12, kUint64 = 13, kMatrix = 14, kCompressed = 15, kUtf8 = 16,
};

unsigned long long ull(uint64_t value) { return static_cast<unsigned long long>(value); }

size_t storedSize(uint32_t type) {
  switch (type) {
    case kInt8: case kUint8: case kUtf8: return 1;
    case kInt16: case kUint16: return 2;
    case kInt32: case kUint32: case kSingle: return 4;
    default: return 8;
  }
}

// One part of a variable's data: its stored values, and each as the class
// holds it once read.
struct Part {
  std::string name;
  uint64_t dataAt = 0;  // plain: the file offset of its first stored value
  std::vector<unsigned char> values;  // host byte order, `valueSize` bytes each
  // A sparse array's parts differ in count and width: its row indices and
  // column starts are stored and held as 32-bit integers.
  uint64_t count = 0;
  size_t storedSize = 0, valueSize = 0;
};

struct Variable {
  std::string name;
  ArrayClass cls = ArrayClass::Double;
  std::vector<size_t> dims;
  bool complex = false;
  uint32_t storedType = kDouble;
  size_t valueSize = 8;    // bytes of an element as its class holds it
  bool fillIsNaN = false;  // the fill value: NaN, or 0
  uint64_t count = 0;
  uint64_t offset = 0, end = 0;  // its element or record in the file, padding included
  bool compressed = false;
  uint64_t streamFrom = 0, streamTo = 0;  // compressed: the zlib stream
  bool sparse = false;
  std::vector<Part> parts;
};

struct Original {
  std::string name;
  bool v5 = false;
  std::vector<unsigned char> bytes;
  std::vector<Variable> variables;
};

std::vector<Original> originals;

// What to write: the variables of every original, as MATLAB could save them.
struct Plan {
  const char *name;
  ArrayClass cls;
  std::vector<size_t> dims;
  bool complex;
  uint32_t storedType;
  bool text;  // version 4: a text record; version 5: printable values
};

const std::vector<Plan> kV5Plans = {
    {"reals", ArrayClass::Double, {40, 50}, false, kDouble, false},
    {"counts", ArrayClass::Double, {25, 40}, false, kInt16, false},
    {"singles", ArrayClass::Single, {1, 1500}, false, kSingle, false},
    {"ints", ArrayClass::Int32, {1000, 1}, false, kInt32, false},
    {"shorts", ArrayClass::Int16, {20, 20, 3}, false, kInt16, false},
    {"bytes", ArrayClass::Uint8, {1, 2000}, false, kUint8, false},
    {"waves", ArrayClass::Double, {30, 40}, true, kDouble, false},
    {"letters", ArrayClass::Char, {20, 60}, false, kUint16, true},
    {"mask", ArrayClass::Logical, {40, 40}, false, kUint8, false},
    {"wide", ArrayClass::Int64, {1, 600}, false, kInt64, false},
    {"huge", ArrayClass::Uint64, {600, 1}, false, kUint64, false},
    {"pairs", ArrayClass::Int8, {1, 800}, true, kInt8, false},
    {"tiny", ArrayClass::Double, {1, 1}, false, kUint8, false},
    {"utf", ArrayClass::Char, {1, 400}, false, kUtf8, true},
    {"longs", ArrayClass::Uint32, {1, 500}, false, kUint32, false},
    {"narrow", ArrayClass::Int32, {30, 30}, false, kInt16, false},
    {"halves", ArrayClass::Uint16, {1, 700}, false, kUint16, false},
};

const std::vector<Plan> kV4Plans = {
    {"reals", ArrayClass::Double, {40, 50}, false, kDouble, false},
    {"singles", ArrayClass::Double, {1, 1500}, false, kSingle, false},
    {"ints", ArrayClass::Double, {1000, 1}, false, kInt32, false},
    {"shorts", ArrayClass::Double, {30, 40}, false, kInt16, false},
    {"halves", ArrayClass::Double, {1, 1000}, false, kUint16, false},
    {"bytes", ArrayClass::Double, {50, 40}, false, kUint8, false},
    {"waves", ArrayClass::Double, {30, 40}, true, kDouble, false},
    {"pairs", ArrayClass::Double, {1, 800}, true, kInt16, false},
    {"letters", ArrayClass::Char, {20, 60}, false, kDouble, true},
    {"code", ArrayClass::Char, {1, 500}, false, kUint8, true},
};

class Numbers {
 public:
  explicit Numbers(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15u + 1) {}
  uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Du;
  }

 private:
  uint64_t state_;
};

// A value that the stored type and the class both hold exactly (long
// double holds every 64-bit integer).
long double makeValue(const Plan &plan, uint64_t i, Numbers &numbers) {
  const uint64_t r = numbers.next();
  if (plan.text) return 32 + r % 95;
  if (plan.cls == ArrayClass::Logical) return r & 1;
  switch (plan.storedType) {
    case kInt8: return static_cast<int8_t>(r);
    case kUint8: return static_cast<uint8_t>(r);
    case kInt16: return static_cast<int16_t>(r);
    case kUint16: return static_cast<uint16_t>(r);
    case kInt32: return static_cast<int32_t>(r);
    case kUint32: return static_cast<uint32_t>(r);
    case kInt64: return static_cast<int64_t>(r);
    case kUint64: return r;
    case kSingle: return static_cast<float>(std::sin(i * 0.01) * 1000 + (r % 4096) / 4096.0);
    default: {
      static const double unusual[] = {0.0, -0.0, HUGE_VAL, -HUGE_VAL, 1.7976931348623157e308,
                                        4.9406564584124654e-324, -1e-300};
      if (r % 53 == 0) return unusual[(r >> 8) % 7];
      return std::cos(i * 0.003) * 1e6 + static_cast<double>(r >> 11) / (uint64_t(1) << 40);
    }
  }
}

template <typename T>
void appendAs(std::vector<unsigned char> &out, long double value, bool big) {
  T v = static_cast<T>(value);
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof v);
  if (big) std::reverse(bytes, bytes + sizeof bytes);
  out.insert(out.end(), bytes, bytes + sizeof bytes);
}

void appendStored(std::vector<unsigned char> &out, uint32_t type, long double value, bool big) {
  switch (type) {
    case kInt8: appendAs<int8_t>(out, value, big); break;
    case kUint8: case kUtf8: appendAs<uint8_t>(out, value, big); break;
    case kInt16: appendAs<int16_t>(out, value, big); break;
    case kUint16: appendAs<uint16_t>(out, value, big); break;
    case kInt32: appendAs<int32_t>(out, value, big); break;
    case kUint32: appendAs<uint32_t>(out, value, big); break;
    case kInt64: appendAs<int64_t>(out, value, big); break;
    case kUint64: appendAs<uint64_t>(out, value, big); break;
    case kSingle: appendAs<float>(out, value, big); break;
    default: appendAs<double>(out, value, big); break;
  }
}

// The value as the class holds it, in host byte order.
void appendClassValue(std::vector<unsigned char> &out, ArrayClass cls, long double value) {
  switch (cls) {
    case ArrayClass::Single: appendAs<float>(out, value, false); break;
    case ArrayClass::Int8: appendAs<int8_t>(out, value, false); break;
    case ArrayClass::Uint8: case ArrayClass::Logical: appendAs<uint8_t>(out, value, false); break;
    case ArrayClass::Int16: appendAs<int16_t>(out, value, false); break;
    case ArrayClass::Uint16: case ArrayClass::Char: appendAs<uint16_t>(out, value, false); break;
    case ArrayClass::Int32: appendAs<int32_t>(out, value, false); break;
    case ArrayClass::Uint32: appendAs<uint32_t>(out, value, false); break;
    case ArrayClass::Int64: appendAs<int64_t>(out, value, false); break;
    case ArrayClass::Uint64: appendAs<uint64_t>(out, value, false); break;
    default: appendAs<double>(out, value, false); break;
  }
}

void put32(std::vector<unsigned char> &out, uint32_t value, bool big) { appendAs<uint32_t>(out, value, big); }

void padTo(std::vector<unsigned char> &out, size_t multiple) {
  while (out.size() % multiple != 0) out.push_back(0);
}

// A version 5 data element: the small form where its data fits in 4 bytes.
// Returns the offset of its data in `out`.
size_t putElement(std::vector<unsigned char> &out, uint32_t type, const std::vector<unsigned char> &data,
                  bool big) {
  if (data.size() <= 4) {
    put32(out, static_cast<uint32_t>(data.size()) << 16 | type, big);
    out.insert(out.end(), data.begin(), data.end());
    padTo(out, 8);
    return out.size() - 4;
  }
  put32(out, type, big);
  put32(out, static_cast<uint32_t>(data.size()), big);
  const size_t at = out.size();
  out.insert(out.end(), data.begin(), data.end());
  padTo(out, 8);
  return at;
}

// Fills in the variable's class, shape and values from `plan`, and returns
// the stored bytes of each part.
std::vector<std::vector<unsigned char>> makeVariable(const Plan &plan, bool v5, bool big, uint64_t seed,
                                                     Variable &v) {
  v.name = plan.name;
  v.cls = plan.cls;
  v.dims = plan.dims;
  v.complex = plan.complex;
  v.storedType = plan.storedType;
  v.count = 1;
  for (size_t d : plan.dims) v.count *= d;
  v.valueSize = elementSize(plan.cls);
  v.fillIsNaN = v5 ? (plan.cls == ArrayClass::Double || plan.cls == ArrayClass::Single)
                   : (!plan.text && (plan.storedType == kDouble || plan.storedType == kSingle));
  Numbers numbers(seed);
  std::vector<std::vector<unsigned char>> stored;
  for (int p = 0; p < (plan.complex ? 2 : 1); ++p) {
    Part part;
    part.name = plan.complex ? (p == 0 ? "real" : "imaginary") : (plan.text ? "characters" : "values");
    part.count = v.count;
    part.storedSize = storedSize(plan.storedType);
    part.valueSize = v.valueSize;
    stored.emplace_back();
    for (uint64_t i = 0; i < v.count; ++i) {
      long double value = makeValue(plan, i, numbers);
      appendStored(stored.back(), plan.storedType, value, big);
      appendClassValue(part.values, plan.cls, value);
    }
    v.parts.push_back(part);
  }
  return stored;
}

// A version 4 record: header, name, real part, imaginary part.
void appendV4Record(Original &original, const Plan &plan, bool big, uint64_t seed) {
  Variable v;
  std::vector<std::vector<unsigned char>> stored = makeVariable(plan, false, big, seed, v);
  uint32_t precision = 0;  // the type's tens digit
  switch (plan.storedType) {
    case kSingle: precision = 1; break;
    case kInt32: precision = 2; break;
    case kInt16: precision = 3; break;
    case kUint16: precision = 4; break;
    case kUint8: precision = 5; break;
    default: break;
  }
  std::vector<unsigned char> &out = original.bytes;
  v.offset = out.size();
  put32(out, (big ? 1000 : 0) + precision * 10 + (plan.text ? 1 : 0), big);
  put32(out, static_cast<uint32_t>(plan.dims[0]), big);
  put32(out, static_cast<uint32_t>(plan.dims[1]), big);
  put32(out, plan.complex ? 1 : 0, big);
  put32(out, static_cast<uint32_t>(v.name.size() + 1), big);
  out.insert(out.end(), v.name.begin(), v.name.end());
  out.push_back(0);
  for (size_t p = 0; p < stored.size(); ++p) {
    v.parts[p].dataAt = out.size();
    out.insert(out.end(), stored[p].begin(), stored[p].end());
  }
  v.end = out.size();
  original.variables.push_back(v);
}

// The zlib stream of `data`, deflated with settings that vary with `which`:
// a small memory level makes many small blocks, as resuming needs.
std::vector<unsigned char> deflateWith(const std::vector<unsigned char> &data, unsigned which) {
  static const int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE};
  z_stream stream{};
  if (deflateInit2(&stream, 1 + which % 9, Z_DEFLATED, 15, 1 + which * 4 % 9, kStrategies[which % 5]) != Z_OK) {
    std::abort();
  }
  std::vector<unsigned char> out(deflateBound(&stream, data.size()));
  stream.next_in = const_cast<Bytef *>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return out;
}

// Wraps an array element's body as a version 5 variable, compressed or not;
// `dataAt` (offsets in `body`) places the parts of a plain one.
void appendV5Element(Original &original, Variable &v, const std::vector<unsigned char> &body,
                     const std::vector<uint64_t> &dataAt, bool big, bool compress, uint64_t seed) {
  std::vector<unsigned char> element;
  put32(element, kMatrix, big);
  put32(element, static_cast<uint32_t>(body.size()), big);
  element.insert(element.end(), body.begin(), body.end());
  std::vector<unsigned char> &out = original.bytes;
  v.offset = out.size();
  if (compress) {
    std::vector<unsigned char> stream = deflateWith(element, static_cast<unsigned>(seed));
    put32(out, kCompressed, big);
    put32(out, static_cast<uint32_t>(stream.size()), big);
    v.compressed = true;
    v.streamFrom = out.size();
    out.insert(out.end(), stream.begin(), stream.end());
    v.streamTo = out.size();
  } else {
    for (size_t p = 0; p < dataAt.size(); ++p) v.parts[p].dataAt = v.offset + 8 + dataAt[p];
    out.insert(out.end(), element.begin(), element.end());
  }
  v.end = out.size();
  original.variables.push_back(v);
}

// A version 5 array element, compressed or not.
void appendV5Variable(Original &original, const Plan &plan, bool big, bool compress, uint64_t seed) {
  Variable v;
  std::vector<std::vector<unsigned char>> stored = makeVariable(plan, true, big, seed, v);
  const uint32_t fileClass = plan.cls == ArrayClass::Logical ? uint32_t(ArrayClass::Uint8) : uint32_t(plan.cls);
  std::vector<unsigned char> body, flags, dims, name(v.name.begin(), v.name.end());
  put32(flags, fileClass | (plan.complex ? 0x0800 : 0) | (plan.cls == ArrayClass::Logical ? 0x0200 : 0) |
                   (seed % 7 == 3 ? 0x0400 : 0), big);
  put32(flags, 0, big);
  for (size_t d : plan.dims) put32(dims, static_cast<uint32_t>(d), big);
  putElement(body, 6 /* miUINT32 */, flags, big);
  putElement(body, kInt32, dims, big);
  putElement(body, kInt8, name, big);
  std::vector<uint64_t> dataAt;
  for (const std::vector<unsigned char> &part : stored) dataAt.push_back(putElement(body, plan.storedType, part, big));
  appendV5Element(original, v, body, dataAt, big, compress, seed);
}

// A sparse double array of 60x50, about a tenth of its elements stored: its
// row indices, column starts and values as parts.
void appendV5Sparse(Original &original, bool big, bool compress, uint64_t seed) {
  Variable v;
  v.name = "links";
  v.dims = {60, 50};
  v.sparse = true;
  v.fillIsNaN = true;
  Numbers numbers(seed);
  std::vector<int32_t> rows, starts = {0};
  std::vector<unsigned char> stored[3];
  for (size_t column = 0; column < v.dims[1]; ++column) {
    for (size_t row = 0; row < v.dims[0]; ++row) {
      if (numbers.next() % 10 == 0) rows.push_back(static_cast<int32_t>(row));
    }
    starts.push_back(static_cast<int32_t>(rows.size()));
  }
  const char *names[3] = {"row indices", "column starts", "values"};
  for (int p = 0; p < 3; ++p) {
    Part part;
    part.name = names[p];
    part.count = p == 1 ? starts.size() : rows.size();
    part.storedSize = part.valueSize = p == 2 ? 8 : 4;
    for (uint64_t i = 0; i < part.count; ++i) {
      if (p == 2) {
        long double value = std::sin(i * 0.1) * 1000 + static_cast<double>(numbers.next() >> 11) / (uint64_t(1) << 40);
        appendStored(stored[p], kDouble, value, big);
        appendClassValue(part.values, ArrayClass::Double, value);
      } else {
        const int32_t index = p == 0 ? rows[i] : starts[i];
        appendStored(stored[p], kInt32, index, big);
        appendAs<int32_t>(part.values, index, false);
      }
    }
    v.parts.push_back(part);
  }
  v.count = rows.size();
  std::vector<unsigned char> body, flags, dims, name(v.name.begin(), v.name.end());
  put32(flags, 5 /* sparse */, big);
  put32(flags, static_cast<uint32_t>(rows.size()), big);
  for (size_t d : v.dims) put32(dims, static_cast<uint32_t>(d), big);
  putElement(body, 6 /* miUINT32 */, flags, big);
  putElement(body, kInt32, dims, big);
  putElement(body, kInt8, name, big);
  std::vector<uint64_t> dataAt;
  for (int p = 0; p < 3; ++p) dataAt.push_back(putElement(body, p == 2 ? kDouble : kInt32, stored[p], big));
  appendV5Element(original, v, body, dataAt, big, compress, seed);
}

void makeOriginals() {
  for (bool big : {false, true}) {
    Original v4;
    v4.name = big ? "v4-big-endian" : "v4-little-endian";
    uint64_t seed = big ? 100 : 0;
    for (const Plan &plan : kV4Plans) appendV4Record(v4, plan, big, ++seed);
    originals.push_back(v4);
  }
  // Plain, compressed, and compressed with every fourth variable plain.
  for (int kind = 0; kind < 3; ++kind) {
    for (bool big : {false, true}) {
      Original v5;
      v5.v5 = true;
      v5.name = std::string("v5-") + (kind == 0 ? "plain" : kind == 1 ? "compressed" : "mixed") + "-" +
                (big ? "big-endian" : "little-endian");
      std::string text = "MATLAB 5.0 MAT-file, written by the recovery fuzzer";
      text.resize(116, ' ');
      v5.bytes.assign(text.begin(), text.end());
      v5.bytes.resize(124, ' ');  // no subsystem data
      appendAs<uint16_t>(v5.bytes, 0x0100, big);
      v5.bytes.push_back(big ? 'M' : 'I');
      v5.bytes.push_back(big ? 'I' : 'M');
      uint64_t seed = 200 + kind * 50 + (big ? 25 : 0);
      for (size_t i = 0; i < kV5Plans.size(); ++i) {
        appendV5Variable(v5, kV5Plans[i], big, kind == 1 || (kind == 2 && i % 4 != 0), ++seed);
      }
      originals.push_back(v5);
    }
  }
  // A sparse array among others, plain and compressed.
  for (bool compressed : {false, true}) {
    Original v5 = originals[compressed ? 5 : 2];  // v5-compressed-big-endian, v5-plain-little-endian
    v5.name += " with a sparse array";
    appendV5Sparse(v5, compressed, compressed, compressed ? 300 : 301);
    originals.push_back(v5);
  }
}

// ---- The damage.

struct Damaged {
  const Original *original = nullptr;
  std::vector<unsigned char> bytes;
  RecoveryOptions options;
  // Bytes changed and not named lost: how many lie before each offset.
  std::vector<uint32_t> unnamedBefore;
  bool unnamedOutsideStreams = false;
};

uint32_t word(const uint8_t *data) {
  return data[0] | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
}

// Applies one operation to `bytes` (the original's size; cuts are applied
// after all operations).
void apply(const Original &original, const uint8_t *op, std::vector<unsigned char> &bytes, uint64_t &cut,
           LostRanges &named) {
  const uint8_t kind = op[0], pick = op[7];
  const uint16_t length16 = static_cast<uint16_t>(op[5] | op[6] << 8);
  uint64_t position = word(op + 1);
  const Variable &v = original.variables[pick % original.variables.size()];
  switch (kind >> 4 & 3) {  // where: anywhere, in a variable, in its data, near its start
    case 1: position = v.offset + position % (v.end - v.offset); break;
    case 2: {
      uint64_t from = v.compressed ? v.streamFrom : v.parts[0].dataAt;
      uint64_t to = v.compressed ? v.streamTo : v.end;
      position = from + position % (to - from);
      break;
    }
    case 3: position = v.offset + position % 64; break;
    default: position %= bytes.size(); break;
  }
  position = std::min<uint64_t>(position, bytes.size() - 1);
  uint64_t length = (length16 & 0x8000) != 0 ? 1 + (length16 & 0xF) : 1 + (length16 & 0x1FFF);
  const bool page = (kind & 7) == 3 || (kind & 7) == 4 || (kind & 7) == 6;
  if (page) {
    position = position / 4096 * 4096;
    length = 4096;
  }
  const uint64_t end = std::min<uint64_t>(bytes.size(), position + length);
  Numbers scramble(position * 131 + pick);
  switch (kind & 7) {
    case 0: cut = std::min(cut, position); break;
    case 1: case 3:  // zeroed and named lost, or only named (0x80)
      if ((kind & 0x80) == 0) std::fill(bytes.begin() + position, bytes.begin() + end, 0);
      named.add(position, end);
      break;
    case 2: case 4:  // scrambled and named lost, or only named (0x80)
      if ((kind & 0x80) == 0) {
        for (uint64_t at = position; at < end; ++at) bytes[at] = static_cast<unsigned char>(scramble.next());
      }
      named.add(position, end);
      break;
    case 5:  // scrambled, not named
      for (uint64_t at = position; at < end; ++at) bytes[at] = static_cast<unsigned char>(scramble.next());
      break;
    case 6:  // a page zeroed, not named
      std::fill(bytes.begin() + position, bytes.begin() + end, 0);
      break;
    default:  // a bit flipped, not named
      bytes[position] ^= static_cast<unsigned char>(1u << (length16 & 7));
      break;
  }
}

bool allZeros(const std::vector<unsigned char> &bytes, uint64_t from, uint64_t to) {
  static const unsigned char kZeros[4096] = {};
  return to - from <= sizeof kZeros && std::memcmp(&bytes[from], kZeros, to - from) == 0;
}

Damaged damage(const uint8_t *data, size_t size) {
  Damaged d;
  const unsigned which = data[0] & 0x0F;
  d.original = &originals[which == 9 ? 8 : which == 11 ? 9 : which % 8];
  const Original &original = *d.original;
  d.options.assumeZeroPagesLost = (data[0] & 0x10) != 0;
  d.options.writeUnverified = (data[0] & 0x20) != 0;
  d.bytes = original.bytes;
  uint64_t cut = d.bytes.size();
  for (size_t at = 1; at + 8 <= size; at += 8) apply(original, data + at, d.bytes, cut, d.options.lost);
  d.bytes.resize(cut);
  const uint64_t n = d.bytes.size();
  std::vector<unsigned char> unnamed(n, 0);
  constexpr uint64_t kBlock = 256;  // compared a block at a time: changes are few
  for (uint64_t from = 0; from < n; from += kBlock) {
    const uint64_t to = std::min(n, from + kBlock);
    if (std::memcmp(&d.bytes[from], &original.bytes[from], to - from) == 0) continue;
    for (uint64_t at = from; at < to; ++at) unnamed[at] = d.bytes[at] != original.bytes[at];
  }
  for (const LostRanges::Range &r : d.options.lost.ranges()) {
    if (r.from < n) std::fill(unnamed.begin() + r.from, unnamed.begin() + std::min(r.to, n), 0);
  }
  // Pages of zeros the recovery takes as lost, under that assumption: in
  // a stream that is whole and has no byte named lost.
  if (d.options.assumeZeroPagesLost) {
    for (const Variable &v : original.variables) {
      if (!v.compressed || n < v.streamTo || d.options.lost.anyLostIn(v.streamFrom, v.streamTo)) continue;
      for (uint64_t at = (v.streamFrom + 4095) / 4096 * 4096; at + 4096 <= v.streamTo; at += 4096) {
        if (allZeros(d.bytes, at, at + 4096)) std::fill(unnamed.begin() + at, unnamed.begin() + at + 4096, 0);
      }
    }
  }
  d.unnamedBefore.assign(n + 1, 0);
  for (uint64_t at = 0; at < n; ++at) d.unnamedBefore[at + 1] = d.unnamedBefore[at] + unnamed[at];
  // Outside streams: all unnamed changes less those inside them.
  uint64_t inStreams = 0;
  for (const Variable &v : original.variables) {
    if (v.compressed && v.streamFrom < n) {
      inStreams += d.unnamedBefore[std::min(n, v.streamTo)] - d.unnamedBefore[v.streamFrom];
    }
  }
  d.unnamedOutsideStreams = d.unnamedBefore[n] != inStreams;
  return d;
}

// ---- The oracle.

std::string recoveredPath;
const Damaged *current = nullptr;

[[noreturn]] void fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
void fail(const char *format, ...) {
  std::fprintf(stderr, "recovery oracle, original %s, damaged file %s (left in place):\n  ",
               current->original->name.c_str(), scratchFilePath());
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fprintf(stderr, "\n  named lost:");
  for (const LostRanges::Range &r : current->options.lost.ranges()) {
    std::fprintf(stderr, " [%llu, %llu)", static_cast<unsigned long long>(r.from),
                 static_cast<unsigned long long>(r.to));
  }
  std::fprintf(stderr, "\n  file size %zu of %zu\n", current->bytes.size(), current->original->bytes.size());
  std::abort();
}

bool anyUnnamed(const Damaged &d, uint64_t from, uint64_t to) {
  const uint64_t n = d.unnamedBefore.size() - 1;
  to = std::min(to, n);
  return from < to && d.unnamedBefore[to] != d.unnamedBefore[from];
}

bool anyNamed(const Damaged &d, uint64_t from, uint64_t to) { return d.options.lost.anyLostIn(from, to); }

// How far the recovery's claims about a variable can be checked.
enum class Trust {
  None,         // changes nobody named may have changed what it reads as
  RecoveredOnly,  // its header may be read from changed bytes: only what it calls recovered
  Full,
};

Trust trustIn(const Damaged &d, const Variable &o) {
  if (d.original->v5 && anyUnnamed(d, 0, 128)) return Trust::None;
  if (o.compressed) {
    if (anyUnnamed(d, o.offset, o.streamFrom)) return Trust::None;
    if (!anyUnnamed(d, o.streamFrom, o.streamTo)) return Trust::Full;
    bool zeroPages = false;
    if (d.options.assumeZeroPagesLost) {
      for (uint64_t at = (o.streamFrom + 4095) / 4096 * 4096; at + 4096 <= std::min<uint64_t>(o.streamTo, d.bytes.size());
           at += 4096) {
        zeroPages = zeroPages || allZeros(d.bytes, at, at + 4096);
      }
    }
    // Inflated up to a loss without the checksum, a changed byte before
    // it goes unseen.
    const bool cut = d.bytes.size() < o.streamTo;
    if (cut || zeroPages || anyNamed(d, o.offset, o.streamTo)) return Trust::None;
    return Trust::RecoveredOnly;
  }
  // Plain: every byte but the stored values is header.
  uint64_t from = o.offset;
  for (const Part &part : o.parts) {
    if (anyUnnamed(d, from, part.dataAt)) return Trust::None;
    from = part.dataAt + part.count * part.storedSize;
    // A sparse array's indices say where each value lies: changed, nothing of it is known.
    if (o.sparse && &part != &o.parts.back() && anyUnnamed(d, part.dataAt, from)) return Trust::None;
  }
  return anyUnnamed(d, from, o.end) ? Trust::None : Trust::Full;
}

const Variable *originalAt(const Original &original, uint64_t offset) {
  for (const Variable &v : original.variables) {
    if (v.offset == offset) return &v;
  }
  return nullptr;
}

void checkRanges(const std::vector<ElementRange> &ranges, uint64_t elements, const char *what, const char *name) {
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].first > ranges[i].last || ranges[i].last >= elements ||
        (i != 0 && ranges[i].first <= ranges[i - 1].last + 1)) {
      fail("%s: %s ranges not rising, apart and inside its %llu elements", name, what,
           static_cast<unsigned long long>(elements));
    }
  }
}

bool inRanges(const std::vector<ElementRange> &ranges, uint64_t i) {
  auto range = std::upper_bound(ranges.begin(), ranges.end(), i,
                                [](uint64_t at, const ElementRange &r) { return at < r.first; });
  return range != ranges.begin() && (range - 1)->last >= i;
}

// True if the original's element `i` of `part` changed without being named.
bool elementChanged(const Damaged &d, const Variable &o, const Part &part, uint64_t i) {
  if (o.compressed) return false;
  return anyUnnamed(d, part.dataAt + i * part.storedSize, part.dataAt + (i + 1) * part.storedSize);
}

// The parts the report gives elements recovered in against the original's.
void checkReportedParts(const VariableExamination &v, const Variable &o) {
  for (size_t p = 0; p < v.recovery.parts.size(); ++p) {
    const PartRecovery &reported = v.recovery.parts[p];
    if (reported.recovered.empty()) continue;
    if (p >= o.parts.size() || reported.part != o.parts[p].name || reported.elements != o.parts[p].count) {
      fail("%s: elements reported recovered in a part \"%s\" of %llu elements, not the original's",
           o.name.c_str(), reported.part.c_str(), static_cast<unsigned long long>(reported.elements));
    }
  }
}

bool isFill(const unsigned char *value, const Variable &o) {
  if (!o.fillIsNaN) {
    return std::all_of(value, value + o.valueSize, [](unsigned char b) { return b == 0; });
  }
  if (o.valueSize == 4) {
    float f;
    std::memcpy(&f, value, 4);
    return std::isnan(f);
  }
  double x;
  std::memcpy(&x, value, 8);
  return std::isnan(x);
}

// A sparse array read back: its indices the original's (a rebuilt one has
// them all recovered), its values as for a full array.
void checkWrittenSparse(const Damaged &d, const VariableExamination &v, const Variable &o, Trust trust,
                        const mxArray &read) {
  if (trust == Trust::None) return;
  const bool rebuilt = v.fault.found;
  const Part &rows = o.parts[0], &starts = o.parts[1], &values = o.parts[2];
  const bool sameShape = read.cls == ArrayClass::Double && read.isSparse && !read.isComplex && read.dims == o.dims &&
                         read.nzmax >= rows.count;
  if (!sameShape) {
    // Its header may be read from changed bytes: then nothing of it is to be called recovered.
    if (trust == Trust::Full || (rebuilt && !v.recovery.parts.empty())) {
      fail("%s: written as %s %s, not as the original sparse array", o.name.c_str(), read.name.c_str(),
           className(read.cls));
    }
    return;
  }
  auto index = [](const Part &part, uint64_t i) {
    int32_t value;
    std::memcpy(&value, &part.values[i * 4], 4);
    return static_cast<size_t>(value);
  };
  for (uint64_t c = 0; c < starts.count; ++c) {
    if (read.columnStart[c] != index(starts, c)) fail("%s: column start %llu differs", o.name.c_str(), ull(c));
  }
  for (uint64_t k = 0; k < rows.count; ++k) {
    if (read.rowIndex[k] != index(rows, k)) fail("%s: row index %llu differs", o.name.c_str(), ull(k));
  }
  const PartRecovery *reported = rebuilt && v.recovery.parts.size() == 3 ? &v.recovery.parts[2] : nullptr;
  for (uint64_t k = 0; k < values.count; ++k) {
    const unsigned char *value = static_cast<const unsigned char *>(read.real) + k * 8;
    if (!rebuilt || (reported != nullptr && inRanges(reported->recovered, k))) {
      if (!elementChanged(d, o, values, k) && std::memcmp(value, &values.values[k * 8], 8) != 0) {
        fail("%s: value %llu is recovered and differs from the original's", o.name.c_str(), ull(k));
      }
    } else if (trust == Trust::Full && !(reported != nullptr && inRanges(reported->unverified, k) &&
                                         d.options.writeUnverified) &&
               !isFill(value, o)) {
      fail("%s: value %llu is neither recovered nor the fill value", o.name.c_str(), ull(k));
    }
  }
}

// The variable read back from the new file against the original, and
// against what the report says of it (when `v` is damaged).
void checkWritten(const Damaged &d, const VariableExamination &v, const Variable &o, Trust trust,
                  const mxArray &read) {
  if (o.sparse) return checkWrittenSparse(d, v, o, trust, read);
  const bool rebuilt = v.fault.found;
  if (trust == Trust::Full) {
    std::vector<size_t> dims = o.dims;
    standin::normalizeDims(dims);
    if (read.name != o.name || read.cls != o.cls || read.dims != dims || read.isComplex != o.complex ||
        read.isSparse) {
      fail("%s: written as %s %s, not as the original's class, size and complexity", o.name.c_str(),
           read.name.c_str(), className(read.cls));
    }
  }
  if (trust == Trust::None) return;
  for (size_t p = 0; p < o.parts.size() && trust == Trust::Full; ++p) {
    const void *data = p == 0 ? read.real : read.imag;
    if (data == nullptr) fail("%s: its %s part was not written", o.name.c_str(), o.parts[p].name.c_str());
  }
  for (size_t p = 0; p < o.parts.size(); ++p) {
    const Part &part = o.parts[p];
    const PartRecovery *reported = rebuilt && p < v.recovery.parts.size() ? &v.recovery.parts[p] : nullptr;
    const bool sameShape = read.cls == o.cls && read.isComplex == o.complex && !read.isSparse &&
                           standin::numberOfElements(read) == o.count;
    if (!sameShape) {
      if (reported != nullptr && !reported->recovered.empty()) {
        fail("%s: elements reported recovered, but it is written with another class or size", o.name.c_str());
      }
      continue;
    }
    const unsigned char *written = static_cast<const unsigned char *>(p == 0 ? read.real : read.imag);
    for (uint64_t i = 0; i < o.count; ++i) {
      const unsigned char *value = written + i * o.valueSize;
      const unsigned char *expected = &part.values[i * o.valueSize];
      const bool recovered = !rebuilt || (reported != nullptr && inRanges(reported->recovered, i));
      if (recovered) {
        if (!elementChanged(d, o, part, i) && std::memcmp(value, expected, o.valueSize) != 0) {
          fail("%s: %s element %llu is %s, and differs from the original's", o.name.c_str(), part.name.c_str(),
               static_cast<unsigned long long>(i), rebuilt ? "reported recovered" : "in a variable found intact");
        }
      } else if (trust == Trust::Full) {
        const bool unverified = reported != nullptr && inRanges(reported->unverified, i);
        if (!(unverified && d.options.writeUnverified) && !isFill(value, o)) {
          fail("%s: %s element %llu is neither recovered nor the fill value", o.name.c_str(), part.name.c_str(),
               static_cast<unsigned long long>(i));
        }
      }
    }
  }
}

bool sameRecovery(const VariableRecovery &a, const VariableRecovery &b) {
  if (a.assessed != b.assessed || a.rebuilt != b.rebuilt || a.why != b.why || a.notes != b.notes ||
      a.parts.size() != b.parts.size()) {
    return false;
  }
  for (size_t i = 0; i < a.parts.size(); ++i) {
    const PartRecovery &x = a.parts[i], &y = b.parts[i];
    auto same = [](const std::vector<ElementRange> &r, const std::vector<ElementRange> &s) {
      return r.size() == s.size() && std::equal(r.begin(), r.end(), s.begin(), [](const ElementRange &e, const ElementRange &f) {
               return e.first == f.first && e.last == f.last;
             });
    };
    if (x.part != y.part || x.elements != y.elements || !same(x.recovered, y.recovered) ||
        !same(x.unverified, y.unverified)) {
      return false;
    }
  }
  return true;
}

void checkRecovery(const Damaged &d, const FileExamination &scanned, const FileExamination &examination) {
  const Original &original = *d.original;
  MATFile *file = matOpen(recoveredPath.c_str(), "r");
  if (file == nullptr) fail("the recovered file does not open");
  for (size_t index = 0; index < examination.variables.size(); ++index) {
    const VariableExamination &v = examination.variables[index];
    const std::string name = v.name;
    if (!sameRecovery(v.recovery, scanned.variables[index].recovery)) {
      fail("variable %zu (%s): the recovery that writes reports otherwise than the one that does not", index,
           name.c_str());
    }
    if (v.fault.found && !v.recovery.assessed) fail("damaged variable %zu (%s) not assessed", index, name.c_str());
    for (const PartRecovery &part : v.recovery.parts) {
      checkRanges(part.recovered, part.elements, "recovered", name.c_str());
      checkRanges(part.unverified, part.elements, "unverified", name.c_str());
      for (const ElementRange &r : part.recovered) {
        if (inRanges(part.unverified, r.first) || inRanges(part.unverified, r.last)) {
          fail("%s: elements both recovered and unverified", name.c_str());
        }
      }
    }
    const Variable *o = originalAt(original, v.offset);
    const Trust trust = o == nullptr ? Trust::None : trustIn(d, *o);
    bool anyRecovered = false;
    for (const PartRecovery &part : v.recovery.parts) anyRecovered = anyRecovered || !part.recovered.empty();
    if (o == nullptr && anyRecovered && !d.unnamedOutsideStreams) {
      fail("variable %zu (%s) at offset %llu, where the original has none, has elements reported recovered", index,
           name.c_str(), static_cast<unsigned long long>(v.offset));
    }
    if (o != nullptr && trust != Trust::None) checkReportedParts(v, *o);
    const bool written = isSalvageable(v) || (v.fault.found && v.recovery.rebuilt);
    if (!written) continue;
    const char *readName = nullptr;
    standin::ArrayPtr read(matGetNextVariable(file, &readName));
    if (!read) fail("variable %zu (%s) written, but it does not read back", index, name.c_str());
    if (o != nullptr) checkWritten(d, v, *o, trust, *read);
  }
  const char *readName = nullptr;
  standin::ArrayPtr extra(matGetNextVariable(file, &readName));
  if (extra) fail("the recovered file holds a variable more than the report says (%s)", extra->name.c_str());
  matClose(file);
}

void removeRecovered() { std::remove(recoveredPath.c_str()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // A damaged dimension may claim up to 1 GiB of fill values, which a
  // rebuild writes: files this process writes are held to 16 MiB, past
  // which writing fails as on a full disk (SIGXFSZ is ignored for each
  // input, after libFuzzer's handlers are set), so that such inputs stay
  // quick. Those variables' headers are damaged where nobody named it, so
  // there is nothing of them to check but that the failed recovery leaves
  // no file.
  rlimit files{};
  if (getrlimit(RLIMIT_FSIZE, &files) != 0) std::abort();
  files.rlim_cur = std::min<rlim_t>(files.rlim_max, rlim_t(16) << 20);
  if (setrlimit(RLIMIT_FSIZE, &files) != 0) std::abort();
  makeOriginals();
  createScratchFile("recovery-oracle-fuzz");
  recoveredPath = std::string(scratchFilePath()) + ".recovered.mat";
  std::atexit(removeRecovered);
  silenceStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  std::signal(SIGXFSZ, SIG_IGN);
  const Damaged d = damage(data, size);
  current = &d;
  writeScratchFile(d.bytes.data(), d.bytes.size());
  FileExamination examination;
  std::string why;
  if (!examineFile(scratchFilePath(), examination, why)) return 0;
  FileExamination scanned = examination;
  if (!recoverFile(scratchFilePath(), scanned, d.options, nullptr, false, why)) {
    fail("the recovery that writes nothing failed: %s", why.c_str());
  }
  removeRecovered();
  why.clear();
  if (!recoverFile(scratchFilePath(), examination, d.options, recoveredPath.c_str(), true, why)) {
    if (access(recoveredPath.c_str(), F_OK) == 0) fail("a failed recovery left its file: %s", why.c_str());
    if (why.empty()) fail("a failed recovery says not why");
    return 0;
  }
  checkRecovery(d, scanned, examination);
  return 0;
}
