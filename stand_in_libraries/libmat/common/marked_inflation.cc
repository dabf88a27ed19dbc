/*
 * Decodes deflate blocks directly, rather than through a library, so that output can carry markers
 * for window bytes not yet known. symbols_ begins with kWindow markers, so a back-reference that
 * reaches before the boundary copies markers just as it copies bytes. start() is called first,
 * then decodeBlock() repeatedly: it reads each block header and then either copies stored bytes or
 * calls decodeCodes(), which decodes Huffman codes through the single-level tables that
 * buildTable() builds. lastWindow() may be called once windowKnown() holds; resolve() is called
 * once the bytes before the boundary arrive.
 */
#include "common/marked_inflation.h"

#include <algorithm>

namespace {

// Deflate's length codes 257 to 285 and distance codes 0 to 29 each have a base and a count of
// extra bits: value = base + that many bits. For example, symbol 266 is index 9, base 13 with 1
// extra bit, so lengths 13 or 14.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                        33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// A table entry: symbol << 4 | code length; length 0 marks a code that an
// incomplete code leaves unused.
constexpr uint32_t kUnused = 0;

}  // namespace

// decodeCodes checks room only before each symbol, so one copy of up to 258 symbols may run past
// capacity_; the extra 258 slots hold it. Marker 256 + i reaches at most 33023, which fits 16
// bits.
MarkedInflation::MarkedInflation(size_t maxSymbols)
    : capacity_(kWindow + maxSymbols), symbols_(kWindow + maxSymbols + 258) {
  for (size_t i = 0; i < kWindow; ++i) symbols_[i] = static_cast<uint16_t>(256 + i);
}

void MarkedInflation::start(const unsigned char *data, size_t size, uint64_t bit) {
  bits_ = BufferBits(data, size, bit);
  blockEnd_ = bit;
  pos_ = kWindow;
  // markedEnd_ starts at the end of the markers, so windowKnown() needs kWindow symbols decoded
  // after them.
  markedEnd_ = kWindow;
}

// A single-level table indexed by the next `bits` bits (the longest code).
bool MarkedInflation::buildTable(const uint8_t *lengths, unsigned count, std::vector<uint32_t> &table,
                                 unsigned &bits) {
  // Unused symbols (length 0) are counted and then dropped, so they take no codes. bits ends as
  // the longest length used, or 1 if none is used.
  unsigned counts[16] = {0};
  for (unsigned s = 0; s < count; ++s) ++counts[lengths[s]];
  counts[0] = 0;
  bits = 1;
  for (unsigned length = 1; length <= 15; ++length)
    if (counts[length]) bits = length;
  unsigned next[16] = {0};
  // Canonical codes: the first code of each length is (first code of the previous length + its
  // count) << 1. For lengths {2,1,3,3}: next[1]=0, next[2]=2, next[3]=6, giving codes 10, 0, 110,
  // 111.
  for (unsigned length = 1, code = 0; length <= 15; ++length) {
    code = (code + counts[length - 1]) << 1;
    next[length] = code;
  }
  table.assign(size_t(1) << bits, kUnused);
  for (unsigned s = 0; s < count; ++s) {
    unsigned length = lengths[s];
    if (length == 0) continue;
    unsigned code = next[length]++, reversed = 0;
    // Codes are defined most significant bit first but read least significant bit first, so each
    // code is reversed. Every index whose low `length` bits match gets the entry: with bits 3,
    // reversed 01 fills indexes 1 and 5.
    for (unsigned i = 0; i < length; ++i) reversed |= ((code >> i) & 1) << (length - 1 - i);
    for (size_t i = reversed; i < table.size(); i += size_t(1) << length) table[i] = s << 4 | length;
  }
  return true;
}

MarkedInflation::Step MarkedInflation::decodeBlock() {
  // Each call restarts at the end of the last whole block, and the 3 header bits give BFINAL and
  // then the block type.
  bits_.seek(blockEnd_);
  uint32_t head = bits_.get(3);
  const bool final = head & 1;
  const unsigned type = head >> 1;
  Step step = Step::Block;
  if (type == 0) {
    bits_.seek((bits_.bit() + 7) & ~uint64_t(7));
    uint32_t length = bits_.get(16), complement = bits_.get(16);
    if (length != (~complement & 0xffff)) return Step::Invalid;
    uint64_t byte = bits_.bit() / 8;
    if (byte + length > bits_.size()) return Step::OutOfInput;
    // A stored block is checked against the input and the room before copying, so it is copied
    // whole or not at all.
    if (pos_ + length > capacity_) return Step::Full;
    for (uint32_t i = 0; i < length; ++i) symbols_[pos_ + i] = bits_.data()[byte + i];
    pos_ += length;
    bits_.skip(length * 8);
  } else if (type == 1) {
    uint8_t lengths[320];
    // The fixed code's lengths: literals 0–143 use 8 bits, 144–255 use 9, 256–279 use 7, 280–287
    // use 8, followed by 30 distance codes of 5 bits.
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    std::fill(lengths + 288, lengths + 318, 5);
    buildTable(lengths, 288, literalTable_, literalBits_);
    buildTable(lengths + 288, 30, distanceTable_, distanceBits_);
    step = decodeCodes();
  } else if (type == 2) {
    DynamicCodeLengths codes;
    if (!readDynamicCodeLengths(bits_, codes)) return bits_.overrun() ? Step::OutOfInput : Step::Invalid;
    buildTable(codes.lengths, codes.literals, literalTable_, literalBits_);
    buildTable(codes.lengths + codes.literals, codes.distances, distanceTable_, distanceBits_);
    step = decodeCodes();
  } else {
    return Step::Invalid;
  }
  if (step != Step::Block) return step;
  if (bits_.overrun()) return Step::OutOfInput;
  // blockEnd_ advances only after a whole block is decoded without overrun, so bit() always names
  // a block boundary.
  blockEnd_ = bits_.bit();
  return final ? Step::Final : Step::Block;
}

MarkedInflation::Step MarkedInflation::decodeCodes() {
  uint16_t *out = symbols_.data();
  const uint32_t *literals = literalTable_.data(), *distances = distanceTable_.data();
  const uint32_t literalMask = (1u << literalBits_) - 1, distanceMask = (1u << distanceBits_) - 1;
  size_t pos = pos_, markedEnd = markedEnd_;
  Step step = Step::Block;
  for (;;) {
    if (bits_.overrun()) {
      step = Step::OutOfInput;
      break;
    }
    if (pos >= capacity_) {
      step = Step::Full;
      break;
    }
    uint32_t e = literals[bits_.peek() & literalMask];
    if ((e & 15) == kUnused) {
      step = Step::Invalid;
      break;
    }
    bits_.skip(e & 15);
    uint32_t symbol = e >> 4;
    if (symbol < 256) {
      out[pos++] = static_cast<uint16_t>(symbol);
      continue;
    }
    if (symbol == 256) break;
    if (symbol > 285) {
      step = Step::Invalid;
      break;
    }
    unsigned length = kLengthBase[symbol - 257] + bits_.get(kLengthExtra[symbol - 257]);
    e = distances[bits_.peek() & distanceMask];
    if ((e & 15) == kUnused || (e >> 4) >= 30) {
      step = Step::Invalid;
      break;
    }
    bits_.skip(e & 15);
    unsigned code = e >> 4;
    size_t distance = kDistanceBase[code] + bits_.get(kDistanceExtra[code]);
    if (distance > pos) {  // before even the unknown window
      step = Step::Invalid;
      break;
    }
    const uint16_t *from = out + pos - distance;
    uint16_t any = 0;
    // The copy runs forward one symbol at a time, so overlapping copies repeat: distance 1, length
    // 5 repeats one symbol five times. OR-ing the copied symbols reaches 256 only if a marker was
    // among them.
    for (unsigned i = 0; i < length; ++i) {
      out[pos + i] = from[i];
      any |= from[i];
    }
    pos += length;
    if (any >= 256) markedEnd = pos;
  }
  // The last copy may pass capacity_; pos_ is clamped so decoded() stays at most maxSymbols.
  pos_ = std::min(pos, capacity_);
  markedEnd_ = markedEnd;
  return step;
}

void MarkedInflation::lastWindow(unsigned char *out) const {
  const uint16_t *from = symbols_.data() + pos_ - kWindow;
  for (size_t i = 0; i < kWindow; ++i) out[i] = static_cast<unsigned char>(from[i]);
}

bool MarkedInflation::resolve(const unsigned char *window, size_t windowLength, unsigned char *out) const {
  windowLength = std::min(windowLength, kWindow);
  const size_t missing = kWindow - windowLength;
  for (size_t i = kWindow; i < pos_; ++i) {
    uint16_t s = symbols_[i];
    if (s < 256) {
      out[i - kWindow] = static_cast<unsigned char>(s);
    } else {
      size_t at = s - 256u;
      if (at < missing) return false;
      // Marker `at` counts from 32 KiB before the boundary. With windowLength 1000, at 32767 (the
      // last byte) reads window[999], and any at below 31768 fails.
      out[i - kWindow] = window[windowLength - (kWindow - at)];
    }
  }
  return true;
}
