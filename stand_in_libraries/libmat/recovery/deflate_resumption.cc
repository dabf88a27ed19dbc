#include "recovery/deflate_resumption.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/byte_order.h"

namespace {

constexpr size_t kWindow = 32768;          // how far back a copy reaches
constexpr size_t kChunk = size_t(1) << 18;  // decoded bytes handed over at once
constexpr size_t kPiece = size_t(1) << 18;  // compressed bytes read at once
constexpr double kProvenLog2 = -32;         // the bound a resumption point must beat
// The decoding of the positions that fail, in symbols, is held to
// kBudgetPerByte per compressed byte plus kBudgetBase; building a dynamic
// block's tables counts as kTableWork symbols, and 64 bytes of a stored
// block as one.
constexpr uint64_t kBudgetPerByte = 64;
constexpr uint64_t kBudgetBase = uint64_t(1) << 24;
constexpr uint64_t kTableWork = 256;

// log2 of the chance that n random 3-bit lengths (0: unused) make a
// complete prefix code, n = 0..19: the lengths' Kraft sums counted in units
// of 2^-7, one length at a time.
const std::array<double, 20> &completeLengthCodeChanceLog2() {
  static const std::array<double, 20> table = [] {
    std::array<double, 20> chances{};
    std::vector<double> ways(129, 0.0);  // tuples so far by Kraft sum; sums over 128 never complete
    ways[0] = 1;
    for (unsigned n = 1; n < chances.size(); ++n) {
      std::vector<double> next(129, 0.0);
      for (unsigned sum = 0; sum <= 128; ++sum) {
        if (ways[sum] == 0) continue;
        next[sum] += ways[sum];  // length 0
        for (unsigned length = 1; length <= 7; ++length) {
          unsigned grown = sum + (128u >> length);
          if (grown <= 128) next[grown] += ways[sum];
        }
      }
      ways.swap(next);
      chances[n] = std::log2(ways[128]) - 3.0 * n;
    }
    return chances;
  }();
  return table;
}

// ---- Reading the stream's bits, least significant first ----

// Reads the stream through CompressedBytes in pieces of kPiece bytes, and
// holds at least 56 bits ready after each refill. Past the stream's end
// it gives zero bits, at most kOverrunBytes of them: whatever decodes
// them is found out by its end position.
class BitReader {
 public:
  static constexpr size_t kOverrunBytes = 16;

  explicit BitReader(const CompressedBytes &stream)
      : stream_(stream), size_(stream.size()), buffer_(kPiece + 8, 0) {}

  bool readFailed() const { return readFailed_; }
  uint64_t size() const { return size_; }
  uint64_t position() const { return (base_ + next_) * 8 - count_; }

  // To `bit`, inside the stream; the piece read is kept while positions
  // fall in it.
  bool seek(uint64_t bit) {
    uint64_t byte = bit / 8;
    if (byte >= base_ && byte < base_ + length_) {
      next_ = static_cast<size_t>(byte - base_);
    } else {
      base_ = byte;
      length_ = 0;
      next_ = 0;
    }
    bits_ = 0;
    count_ = 0;
    if (!refill()) return false;
    drop(bit % 8);
    return true;
  }

  bool refill() {
    if (next_ + 8 <= length_) {
      loadWord();
      return true;
    }
    return refillSlowly();
  }

  // Past a fast refill: the next piece, or the stream's last bytes and
  // then zeros. False past kOverrunBytes of zeros or if a read failed.
  bool refillSlowly() {
    if (base_ + length_ < size_) {
      if (!readOn()) return false;
      if (next_ + 8 <= length_) {
        loadWord();
        return true;
      }
    }
    while (count_ <= 56) {
      if (next_ >= length_ + kOverrunBytes) return false;
      uint64_t byte = next_ < length_ ? buffer_[next_] : 0;
      bits_ |= byte << count_;
      count_ += 8;
      ++next_;
    }
    return true;
  }

  uint64_t peek() const { return bits_; }
  void drop(unsigned n) {
    bits_ >>= n;
    count_ -= n;
  }
  // The next n <= 32 bits.
  bool get(unsigned n, uint32_t &value) {
    if (count_ < n && !refill()) return false;
    value = static_cast<uint32_t>(bits_ & ((uint64_t(1) << n) - 1));
    drop(n);
    return true;
  }
  void alignToByte() { drop(count_ % 8); }

  // After alignToByte: the next n bytes into `out`, or past them if `out`
  // is null. False if the stream ends first.
  bool bytes(unsigned char *out, size_t n) {
    while (n > 0 && count_ >= 8) {
      if (out) *out++ = static_cast<unsigned char>(bits_);
      drop(8);
      --n;
    }
    if (n == 0) return true;
    bits_ = 0;  // held bits ahead of the ones counted are read again from the buffer
    if (!out && next_ + n > length_) {
      uint64_t to = base_ + next_ + n;
      if (to > size_) return false;
      base_ = to;
      length_ = 0;
      next_ = 0;
      return true;
    }
    while (n > 0) {
      if (next_ >= length_ && (base_ + length_ >= size_ || !readOn())) return false;
      size_t take = std::min(n, length_ - next_);
      if (out) {
        std::memcpy(out, buffer_.data() + next_, take);
        out += take;
      }
      next_ += take;
      n -= take;
    }
    return true;
  }

 private:
  friend class BlockDecoder;  // its inner loop holds the bits in locals

  void loadWord() {
    uint64_t word = byte_order::load<uint64_t>(buffer_.data() + next_, byte_order::hostIsBigEndian());
    bits_ |= word << count_;
    next_ += (63 - count_) >> 3;
    count_ |= 56;
  }

  // Moves the bytes not yet used to the buffer's start and reads on after
  // them.
  bool readOn() {
    size_t keep = length_ - std::min(next_, length_);
    std::memmove(buffer_.data(), buffer_.data() + length_ - keep, keep);
    base_ += length_ - keep;
    next_ -= length_ - keep;
    length_ = keep;
    size_t want = static_cast<size_t>(std::min<uint64_t>(kPiece - keep, size_ - (base_ + keep)));
    if (!stream_.read(base_ + keep, buffer_.data() + keep, want)) {
      readFailed_ = true;
      return false;
    }
    length_ += want;
    std::memset(buffer_.data() + length_, 0, 8);
    return true;
  }

  const CompressedBytes &stream_;
  uint64_t size_;
  std::vector<unsigned char> buffer_;  // stream bytes [base_, base_ + length_), then 8 zeros
  uint64_t base_ = 0;
  size_t length_ = 0;
  size_t next_ = 0;    // the next byte of buffer_ to take into bits_
  uint64_t bits_ = 0;  // count_ bits ready; above them zeros or the bits of buffer_[next_...]
  unsigned count_ = 0;
  bool readFailed_ = false;
};

// ---- Huffman decoding tables ----

// An entry: bits 0-4 the length of the code (a subtable's entries: the
// whole code's), bits 5-7 its kind, bits 8-12 the extra bits that follow
// (a subtable link: its index bits), bits 16-31 its value (a literal, a
// length or distance base, a code length symbol, a subtable's offset).
enum Kind : uint32_t { kLiteral = 0, kLength = 1, kEnd = 2, kInvalid = 3, kSubtable = 4 };
constexpr uint32_t entry(uint32_t kind, uint32_t value, uint32_t extra, uint32_t codeLength = 0) {
  return value << 16 | extra << 8 | kind << 5 | codeLength;
}
inline uint32_t kindOf(uint32_t e) { return (e >> 5) & 7; }
inline unsigned codeLengthOf(uint32_t e) { return e & 31; }
inline unsigned extraOf(uint32_t e) { return (e >> 8) & 31; }
inline uint32_t valueOf(uint32_t e) { return e >> 16; }
inline uint32_t lowBits(uint64_t bits, unsigned n) { return static_cast<uint32_t>(bits & ((uint64_t(1) << n) - 1)); }

constexpr unsigned kLiteralRoot = 10, kDistanceRoot = 8, kLengthCodeRoot = 7;

// What each symbol decodes to, without its code length.
struct SymbolEntries {
  std::array<uint32_t, 288> literalLength;
  std::array<uint32_t, 32> distance;
  std::array<uint32_t, 19> codeLength;
};

const SymbolEntries &symbolEntries() {
  static const SymbolEntries entries = [] {
    static const uint16_t lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const uint8_t lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const uint16_t distanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                              33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                              1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    SymbolEntries made{};
    for (uint32_t s = 0; s < 288; ++s) {
      made.literalLength[s] = s < 256    ? entry(kLiteral, s, 0)
                              : s == 256 ? entry(kEnd, 0, 0)
                              : s < 286  ? entry(kLength, lengthBase[s - 257], lengthExtra[s - 257])
                                         : entry(kInvalid, 0, 0);
    }
    for (uint32_t s = 0; s < 32; ++s)
      made.distance[s] = s < 30 ? entry(kLength, distanceBase[s], s < 4 ? 0 : s / 2 - 1) : entry(kInvalid, 0, 0);
    for (uint32_t s = 0; s < 19; ++s) made.codeLength[s] = entry(kLiteral, s, 0);
    return made;
  }();
  return entries;
}

// Which incomplete codes a table may have, as zlib allows them.
enum class Incomplete {
  Refused,        // code length codes
  OneCodeOfOne,   // literal/length codes: a single code of length 1
  OneCodeOrNone,  // distance codes: a single code of length 1, or none
};

// Fills `table` to decode the canonical code of `lengths[0, n)`, with
// `root` index bits and subtables for longer codes. False if the code is
// over-subscribed, or incomplete beyond what `rule` allows. Codes that an
// incomplete code leaves unused decode as kInvalid.
bool buildTable(const uint8_t *lengths, unsigned n, const uint32_t *symbols, unsigned root, Incomplete rule,
                std::vector<uint32_t> &table) {
  unsigned count[16] = {0};
  for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
  int left = 1;
  unsigned longest = 0;
  for (unsigned length = 1; length <= 15; ++length) {
    left = left * 2 - static_cast<int>(count[length]);
    if (left < 0) return false;
    if (count[length]) longest = length;
  }
  if (left > 0) {
    bool allowed = (longest == 1 && rule != Incomplete::Refused) || (longest == 0 && rule == Incomplete::OneCodeOrNone);
    if (!allowed) return false;
  }
  count[0] = 0;
  unsigned nextCode[16] = {0};
  for (unsigned length = 1, code = 0; length <= 15; ++length) {
    code = (code + count[length - 1]) << 1;
    nextCode[length] = code;
  }
  uint16_t reversed[288];
  for (unsigned s = 0; s < n; ++s) {
    unsigned length = lengths[s];
    if (!length) continue;
    unsigned code = nextCode[length]++, turned = 0;
    for (unsigned i = 0; i < length; ++i) turned |= ((code >> i) & 1) << (length - 1 - i);
    reversed[s] = static_cast<uint16_t>(turned);
  }
  const unsigned rootSize = 1u << root, rootMask = rootSize - 1;
  table.assign(rootSize, entry(kInvalid, 0, 0, 1));
  if (longest > root) {
    uint8_t longestUnder[1u << kLiteralRoot] = {0};  // per root index, its longest code
    for (unsigned s = 0; s < n; ++s) {
      if (lengths[s] <= root) continue;
      uint8_t &under = longestUnder[reversed[s] & rootMask];
      under = std::max(under, lengths[s]);
    }
    size_t size = rootSize;
    for (unsigned index = 0; index < rootSize; ++index) {
      if (!longestUnder[index]) continue;
      unsigned bits = longestUnder[index] - root;
      table[index] = entry(kSubtable, static_cast<uint32_t>(size), bits, root);
      size += size_t(1) << bits;
    }
    table.resize(size, entry(kInvalid, 0, 0, 1));
  }
  for (unsigned s = 0; s < n; ++s) {
    unsigned length = lengths[s];
    if (!length) continue;
    uint32_t made = symbols[s] | length;
    if (length <= root) {
      for (unsigned i = reversed[s]; i < rootSize; i += 1u << length) table[i] = made;
    } else {
      uint32_t link = table[reversed[s] & rootMask];
      unsigned subSize = 1u << extraOf(link), step = 1u << (length - root);
      for (unsigned i = reversed[s] >> root; i < subSize; i += step) table[valueOf(link) + i] = made;
    }
  }
  return true;
}

// ---- Decoding blocks ----

enum class Outcome {
  Done,          // the block decoded
  Invalid,       // not a valid block
  PastEnd,       // it runs past the stream's end
  ReadFailed,    // reading the stream failed
  OutputFailed,  // the output refused bytes, or there were more than maxOutput
};

struct Header {
  bool final = false;
  unsigned type = 0;
  double chanceLog2 = 0;  // of random bits passing as this header
  uint32_t storedLength = 0;
};

// Decodes blocks, either only checking them or writing their bytes and
// provability into a window of kWindow bytes that is handed to the output
// every kChunk bytes.
class BlockDecoder {
 public:
  BlockDecoder(const CompressedBytes &stream, ResumedOutput *output, uint64_t maxOutput)
      : in_(stream),
        output_(output),
        maxOutput_(maxOutput),
        bytes_(kCapacity),
        provable_(kCapacity) {
    const SymbolEntries &symbols = symbolEntries();
    uint8_t lengths[288];
    for (unsigned s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    buildTable(lengths, 288, symbols.literalLength.data(), kLiteralRoot, Incomplete::Refused, fixedLiterals_);
    std::fill(lengths, lengths + 32, 5);
    buildTable(lengths, 32, symbols.distance.data(), kDistanceRoot, Incomplete::Refused, fixedDistances_);
  }

  BitReader &input() { return in_; }
  // Symbols decoded (a table built counts kTableWork) since startChain.
  uint64_t work() const { return work_; }
  void startChain() {
    work_ = 0;
    written_ = false;
    tooLong_ = false;
  }

  // Reads a block header, and a dynamic block's tables, at the reader's
  // position.
  Outcome readHeader(Header &header) {
    uint32_t bits;
    if (!in_.get(3, bits)) return endOutcome();
    header.final = bits & 1;
    header.type = bits >> 1;
    header.chanceLog2 = -3;  // BFINAL and BTYPE
    if (header.type == 0) {
      in_.alignToByte();
      uint32_t length, complement;
      if (!in_.get(16, length) || !in_.get(16, complement)) return endOutcome();
      if (length != (~complement & 0xffff)) return Outcome::Invalid;
      header.storedLength = length;
      header.chanceLog2 -= 16;
      return Outcome::Done;
    }
    if (header.type == 1) {
      literals_ = fixedLiterals_.data();
      distances_ = fixedDistances_.data();
      return Outcome::Done;
    }
    if (header.type == 3) return Outcome::Invalid;
    return readTables(header);
  }

  // Decodes the data of the block whose header was just read.
  template <bool kWrite>
  Outcome decodeData(const Header &header) {
    if (header.type == 0) {
      ++work_;
      work_ += header.storedLength / 64;
      if (!kWrite) return in_.bytes(nullptr, header.storedLength) ? Outcome::Done : endOutcome();
      if (pos_ >= kFlushAt && !flush()) return Outcome::OutputFailed;
      if (!in_.bytes(bytes_.data() + pos_, header.storedLength)) return endOutcome();
      std::memset(provable_.data() + pos_, 1, header.storedLength);
      pos_ += header.storedLength;
      return Outcome::Done;
    }
    return decodeCodes<kWrite>();
  }

  // Writing starts: the window holds no known bytes.
  void startOutput() {
    std::memset(bytes_.data(), 0, kWindow);
    std::memset(provable_.data(), 0, kWindow);
    pos_ = flushed_ = kWindow;
    outputBytes_ = provableBytes_ = 0;
  }
  // Hands what is decoded to the output; false if the output refused it
  // or there is more than maxOutput.
  bool flush() {
    size_t n = pos_ - flushed_;
    if (outputBytes_ + n > maxOutput_) {
      tooLong_ = true;
      return false;
    }
    const unsigned char *provable = provable_.data() + flushed_;
    uint64_t counted = 0;
    for (size_t i = 0; i < n; ++i) counted += provable[i];
    if (output_ && n) {
      if (!output_->write(bytes_.data() + flushed_, provable, n)) return false;
      written_ = true;
    }
    outputBytes_ += n;
    provableBytes_ += counted;
    std::memmove(bytes_.data(), bytes_.data() + pos_ - kWindow, kWindow);
    std::memmove(provable_.data(), provable_.data() + pos_ - kWindow, kWindow);
    pos_ = flushed_ = kWindow;
    return true;
  }
  bool tooLong() const { return tooLong_; }
  // Bytes went to the output since startChain.
  bool written() const { return written_; }
  uint64_t outputBytes() const { return outputBytes_; }
  uint64_t provableBytes() const { return provableBytes_; }

 private:
  static constexpr size_t kFlushAt = kWindow + kChunk;
  // A stored block's 65535 bytes or a copy's 258 past kFlushAt, and the
  // 8 a copy writes beyond its end.
  static constexpr size_t kCapacity = kFlushAt + 65536 + 8;

  Outcome endOutcome() const { return in_.readFailed() ? Outcome::ReadFailed : Outcome::PastEnd; }

  Outcome readTables(Header &header) {
    static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint32_t literalCount, distanceCount, lengthCodeCount;
    if (!in_.get(5, literalCount) || !in_.get(5, distanceCount) || !in_.get(4, lengthCodeCount)) return endOutcome();
    if (literalCount > 29 || distanceCount > 29) return Outcome::Invalid;
    lengthCodeCount += 4;
    header.chanceLog2 += 2 * std::log2(30.0 / 32.0) + completeLengthCodeChanceLog2()[lengthCodeCount];
    literalCount += 257;
    distanceCount += 1;
    uint8_t lengths[320] = {0};
    for (unsigned i = 0; i < lengthCodeCount; ++i) {
      uint32_t length;
      if (!in_.get(3, length)) return endOutcome();
      lengths[order[i]] = static_cast<uint8_t>(length);
    }
    const SymbolEntries &symbols = symbolEntries();
    if (!buildTable(lengths, 19, symbols.codeLength.data(), kLengthCodeRoot, Incomplete::Refused, lengthCode_))
      return Outcome::Invalid;
    unsigned total = literalCount + distanceCount;
    for (unsigned i = 0; i < total;) {
      if (!in_.refill()) return endOutcome();
      uint32_t e = lengthCode_[lowBits(in_.peek(), kLengthCodeRoot)];
      in_.drop(codeLengthOf(e));
      uint32_t symbol = valueOf(e);
      if (symbol < 16) {
        lengths[i++] = static_cast<uint8_t>(symbol);
        continue;
      }
      uint8_t repeated = 0;
      unsigned times;
      if (symbol == 16) {
        if (i == 0) return Outcome::Invalid;
        repeated = lengths[i - 1];
        times = 3 + lowBits(in_.peek(), 2);
        in_.drop(2);
      } else if (symbol == 17) {
        times = 3 + lowBits(in_.peek(), 3);
        in_.drop(3);
      } else {
        times = 11 + lowBits(in_.peek(), 7);
        in_.drop(7);
      }
      if (i + times > total) return Outcome::Invalid;
      std::fill(lengths + i, lengths + i + times, repeated);
      i += times;
    }
    if (lengths[256] == 0) return Outcome::Invalid;  // no end-of-block code
    work_ += kTableWork;
    if (!buildTable(lengths, literalCount, symbols.literalLength.data(), kLiteralRoot, Incomplete::OneCodeOfOne,
                    literalTable_) ||
        !buildTable(lengths + literalCount, distanceCount, symbols.distance.data(), kDistanceRoot,
                    Incomplete::OneCodeOrNone, distanceTable_))
      return Outcome::Invalid;
    literals_ = literalTable_.data();
    distances_ = distanceTable_.data();
    return Outcome::Done;
  }

  // The symbols of a fixed or dynamic block, to its end-of-block code. The
  // reader's bits are held in locals here: the bytes written through
  // unsigned char pointers could otherwise be its members.
  template <bool kWrite>
  Outcome decodeCodes() {
    BitReader &in = in_;
    const uint32_t *literals = literals_, *distances = distances_;
    uint64_t bits = in.bits_;
    unsigned count = in.count_;
    size_t next = in.next_, length = in.length_;
    const unsigned char *buffer = in.buffer_.data();
    unsigned char *bytes = bytes_.data(), *provable = provable_.data();
    size_t pos = pos_;
    uint64_t symbols = 0;
    Outcome outcome = Outcome::Done;
    for (;;) {
      if (kWrite && pos >= kFlushAt) {
        pos_ = pos;
        if (!flush()) {
          outcome = Outcome::OutputFailed;
          break;
        }
        pos = pos_;
      }
      if (next + 8 <= length) {
        bits |= byte_order::load<uint64_t>(buffer + next, byte_order::hostIsBigEndian()) << count;
        next += (63 - count) >> 3;
        count |= 56;
      } else {
        in.bits_ = bits;
        in.count_ = count;
        in.next_ = next;
        bool refilled = in.refillSlowly();
        bits = in.bits_;
        count = in.count_;
        next = in.next_;
        length = in.length_;
        buffer = in.buffer_.data();
        if (!refilled) {
          outcome = endOutcome();
          break;
        }
      }
      ++symbols;
      uint32_t e = literals[lowBits(bits, kLiteralRoot)];
      if (kindOf(e) == kSubtable) e = literals[valueOf(e) + lowBits(bits >> kLiteralRoot, extraOf(e))];
      bits >>= codeLengthOf(e);
      count -= codeLengthOf(e);
      uint32_t kind = kindOf(e);
      if (kind == kLiteral) {
        if (kWrite) {
          bytes[pos] = static_cast<unsigned char>(valueOf(e));
          provable[pos] = 1;
          ++pos;
        }
        continue;
      }
      if (kind != kLength) {
        if (kind != kEnd) outcome = Outcome::Invalid;
        break;
      }
      unsigned copyLength = valueOf(e) + lowBits(bits, extraOf(e));
      bits >>= extraOf(e);
      count -= extraOf(e);
      e = distances[lowBits(bits, kDistanceRoot)];
      if (kindOf(e) == kSubtable) e = distances[valueOf(e) + lowBits(bits >> kDistanceRoot, extraOf(e))];
      bits >>= codeLengthOf(e);
      count -= codeLengthOf(e);
      if (kindOf(e) != kLength) {
        outcome = Outcome::Invalid;
        break;
      }
      size_t distance = valueOf(e) + lowBits(bits, extraOf(e));
      bits >>= extraOf(e);
      count -= extraOf(e);
      if (kWrite) {
        // pos >= kWindow >= distance: the window's unknown start is
        // zeros, not provable, and its flags are copied as the bytes are.
        copy(bytes + pos, distance, copyLength);
        copy(provable + pos, distance, copyLength);
        pos += copyLength;
      }
    }
    in.bits_ = bits;
    in.count_ = count;
    in.next_ = next;
    pos_ = pos;
    work_ += symbols;
    return outcome;
  }

  // Copies `length` bytes from `distance` back to `to`, overlapping as
  // LZ77 does; may write up to 7 bytes past the end.
  static void copy(unsigned char *to, size_t distance, unsigned length) {
    const unsigned char *from = to - distance;
    if (distance >= 8) {
      for (unsigned i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
    } else if (distance == 1) {
      std::memset(to, *from, length);
    } else {
      for (unsigned i = 0; i < length; ++i) to[i] = from[i];
    }
  }

  BitReader in_;
  ResumedOutput *output_;
  uint64_t maxOutput_;
  std::vector<uint32_t> fixedLiterals_, fixedDistances_, literalTable_, distanceTable_, lengthCode_;
  const uint32_t *literals_ = nullptr, *distances_ = nullptr;
  std::vector<unsigned char> bytes_, provable_;  // [0, kWindow): the window before pos_'s chunk
  size_t pos_ = kWindow, flushed_ = kWindow;
  uint64_t outputBytes_ = 0, provableBytes_ = 0;
  uint64_t work_ = 0;
  bool written_ = false, tooLong_ = false;
};

// What a position's chain of blocks came to.
struct Chain {
  enum class End {
    Accepted,         // proven, decoded to the stream's end
    Broken,           // a block was not valid, or ran past the stream's end
    EndedElsewhere,   // the final block did not end before the Adler-32 trailer
    Unproven,         // it reached the stream's end before its bound was met
    TooLong,          // more output than the stream can hold
    ReadFailed,
    OutputFailed,
  } end = End::Broken;
  uint64_t resumeBit = 0;
  unsigned headers = 0;  // up to the resumption point (Accepted), or all read (Unproven)
  double boundLog2 = 0;  // with the union over the positions tried
};

// log2 of the harmonic number of kResumptionWindowBits: ln(2^20) + 0.58,
// about 14.44.
const double kWindowHarmonicLog2 = std::log2(std::log(double(kResumptionWindowBits)) + 0.5773);

Chain followChain(BlockDecoder &decoder, uint64_t bit, uint64_t positionsTried) {
  Chain chain;
  BitReader &in = decoder.input();
  const uint64_t dataEnd = (in.size() - 4) * 8;  // where the Adler-32 trailer starts
  // The union over the positions: a position is accepted with a bound
  // of 2^-32 / (k H), k its rank among those tried and H the harmonic
  // number of the whole window, so that the chances summed over every
  // position the window could try stay below 2^-32.
  const double unionLog2 = std::log2(static_cast<double>(positionsTried)) + kWindowHarmonicLog2;
  auto fail = [&](Outcome outcome) {
    chain.end = outcome == Outcome::ReadFailed     ? Chain::End::ReadFailed
                : outcome == Outcome::OutputFailed ? (decoder.tooLong() ? Chain::End::TooLong : Chain::End::OutputFailed)
                                                   : Chain::End::Broken;
    return chain;
  };
  if (!in.seek(bit)) return fail(Outcome::ReadFailed);
  double sumLog2 = 0;
  bool writing = false;
  for (;;) {
    uint64_t headerBit = in.position();
    Header header;
    Outcome outcome = decoder.readHeader(header);
    if (outcome != Outcome::Done) return fail(outcome);
    sumLog2 += header.chanceLog2;
    if (!writing) ++chain.headers;
    if (!writing && sumLog2 + unionLog2 < kProvenLog2) {
      writing = true;
      chain.resumeBit = headerBit;
      chain.boundLog2 = sumLog2 + unionLog2;
      decoder.startOutput();
    }
    outcome = writing ? decoder.decodeData<true>(header) : decoder.decodeData<false>(header);
    if (outcome != Outcome::Done) return fail(outcome);
    uint64_t end = in.position();
    if (end > dataEnd) return fail(Outcome::PastEnd);
    if (!header.final) continue;
    if ((end + 7) / 8 != dataEnd / 8) {
      chain.end = Chain::End::EndedElsewhere;
      return chain;
    }
    if (!writing) {
      chain.end = Chain::End::Unproven;
      chain.boundLog2 = sumLog2 + unionLog2;
      return chain;
    }
    if (!decoder.flush()) return fail(Outcome::OutputFailed);
    chain.end = Chain::End::Accepted;
    return chain;
  }
}

std::string bits(uint64_t bit) {
  return "bit " + std::to_string(bit) + " (byte " + std::to_string(bit / 8) + " + " + std::to_string(bit % 8) + ")";
}

std::string log2Text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "2^%.1f", value);
  return text;
}

}  // namespace

Resumption resumeAfterLoss(const CompressedBytes &stream, uint64_t from, uint64_t maxOutput,
                           ResumedOutput *output) {
  Resumption result;
  const uint64_t size = stream.size();
  // The smallest stream after a loss: a final fixed block (10 bits) and the trailer.
  if (size < 6 || from > size - 6) {
    result.why = "fewer than 6 bytes follow the loss: no block can end there before the Adler-32 trailer";
    return result;
  }
  BlockDecoder decoder(stream, output, maxOutput);
  const uint64_t first = from * 8;
  const uint64_t last = std::min(first + kResumptionWindowBits, (size - 4) * 8);
  const uint64_t budget = kBudgetPerByte * size + kBudgetBase;
  uint64_t spent = 0, endedUnproven = 0, tooLong = 0;
  Chain best;  // the unproven chain with the lowest bound
  bool budgetOut = false;
  for (uint64_t bit = first; bit < last; ++bit) {
    if (spent > budget) {
      budgetOut = true;
      break;
    }
    ++result.positionsTried;
    decoder.startChain();
    Chain chain = followChain(decoder, bit, result.positionsTried);
    if (chain.end == Chain::End::Accepted) {
      result.found = true;
      result.bit = chain.resumeBit;
      result.outputBytes = decoder.outputBytes();
      result.provableBytes = decoder.provableBytes();
      result.falseChanceLog2 = chain.boundLog2;
      result.headersCounted = chain.headers;
      return result;
    }
    if (decoder.written() && output && !output->restart()) chain.end = Chain::End::OutputFailed;
    if (chain.end == Chain::End::ReadFailed) {
      result.why = "reading the compressed bytes failed at " + bits(decoder.input().position());
      return result;
    }
    if (chain.end == Chain::End::OutputFailed) {
      result.why = "the decoded bytes could not be written";
      return result;
    }
    if (chain.end == Chain::End::TooLong) ++tooLong;
    if (chain.end == Chain::End::Unproven) {
      if (!endedUnproven || chain.boundLog2 < best.boundLog2) {
        best = chain;
        best.resumeBit = bit;
      }
      ++endedUnproven;
    }
    spent += decoder.work();
  }
  std::string tried = std::to_string(result.positionsTried) + " bit positions from byte " + std::to_string(from);
  if (budgetOut)
    result.why = "the search's decoding budget (" + std::to_string(budget) + " symbols) ran out after " + tried;
  else
    result.why = "none of the " + tried + " begins blocks that are valid to a final block ending just before the "
                 "Adler-32 trailer and prove themselves";
  if (endedUnproven)
    result.why += "; " + std::to_string(endedUnproven) + " reached that end too soon to be proven, the best from " +
                  bits(best.resumeBit) + " with " + std::to_string(best.headers) + " block headers, a bound of " +
                  log2Text(best.boundLog2) + " where under " + log2Text(kProvenLog2) + " is needed";
  if (tooLong)
    result.why += "; " + std::to_string(tooLong) + " decoded to more than the " + std::to_string(maxOutput) +
                  " bytes the stream can hold";
  return result;
}
