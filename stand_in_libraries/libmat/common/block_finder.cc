/*
 * Searches a buffer bit by bit for where a non-final DEFLATE block with dynamic Huffman codes
 * could start. Each position must first pass a cheap screen of the header's opening fields.
 * readDynamicCodeLengths then decodes the code length code and the literal/length and distance
 * lengths. completeCode rejects any code that is oversubscribed, or incomplete except for the
 * allowed distance codes.
 */
#include "common/block_finder.h"

#include <algorithm>

namespace {

// The order in which a header gives the code length code's lengths.
constexpr uint8_t kLengthCodeOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The canonical code of `lengths` (at most 7 bits long) as a table of
// 2^7 entries indexed by the next 7 bits: symbol << 4 | length.
void buildLengthCodeTable(const uint8_t lengths[19], uint16_t table[128]) {
  unsigned count[8] = {0};
  for (unsigned s = 0; s < 19; ++s) ++count[lengths[s]];
  count[0] = 0;
  unsigned next[8] = {0};
  // These are the first canonical codes per length. With one length-1 symbol and two length-2
  // symbols, next[1] is 0 and next[2] is (0 + 1) << 1 = 2, so the codes are 0, 10 and 11.
  for (unsigned length = 1, code = 0; length <= 7; ++length) {
    code = (code + count[length - 1]) << 1;
    next[length] = code;
  }
  for (unsigned s = 0; s < 19; ++s) {
    unsigned length = lengths[s];
    if (length == 0) continue;
    unsigned code = next[length]++, reversed = 0;
    // Huffman codes are sent most significant bit first while the bits are read least significant
    // first, so the table is indexed by the reversed code. A 2-bit code 10 fills indices 1, 5, 9
    // and so on up to 125.
    for (unsigned i = 0; i < length; ++i) reversed |= ((code >> i) & 1) << (length - 1 - i);
    for (unsigned i = reversed; i < 128; i += 1u << length) table[i] = static_cast<uint16_t>(s << 4 | length);
  }
}

}  // namespace

bool completeCode(const uint8_t *lengths, unsigned count, bool distances) {
  unsigned counts[16] = {0};
  for (unsigned s = 0; s < count; ++s) ++counts[lengths[s]];
  // left counts the unused codes at each length, doubling per bit. Lengths {1, 1} leave 0, which
  // is complete; {1} leaves 1, which is allowed only as a lone length-1 distance code.
  int left = 1;
  unsigned used = 0;
  for (unsigned length = 1; length <= 15; ++length) {
    left = left * 2 - static_cast<int>(counts[length]);
    used += counts[length];
    if (left < 0) return false;
  }
  if (left == 0) return true;
  return distances && (used == 0 || (used == 1 && counts[1] == 1));
}

bool readDynamicCodeLengths(BufferBits &bits, DynamicCodeLengths &codes) {
  uint32_t head = bits.get(14);
  unsigned literals = (head & 31) + 257, distances = ((head >> 5) & 31) + 1, lengthCodes = (head >> 10) + 4;
  if (literals > 286 || distances > 30) return false;
  uint8_t lengthCodeLengths[19] = {0};
  for (unsigned i = 0; i < lengthCodes; ++i) lengthCodeLengths[kLengthCodeOrder[i]] = static_cast<uint8_t>(bits.get(3));
  // A complete code length code also fills all 128 table entries, so no unset entry is read.
  if (!completeCode(lengthCodeLengths, 19, false)) return false;
  uint16_t table[128];
  buildLengthCodeTable(lengthCodeLengths, table);
  const unsigned total = literals + distances;
  for (unsigned i = 0; i < total;) {
    uint16_t e = table[bits.peek() & 127];
    bits.skip(e & 15);
    unsigned symbol = e >> 4;
    if (symbol < 16) {
      codes.lengths[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t repeated = 0;
    unsigned times;
    if (symbol == 16) {
      if (i == 0) return false;
      repeated = codes.lengths[i - 1];
      times = 3 + bits.get(2);
    } else if (symbol == 17) {
      times = 3 + bits.get(3);
    } else {
      times = 11 + bits.get(7);
    }
    // Repeats may run from literal lengths into distance lengths, since both are read as one run
    // up to total, but not past it.
    if (i + times > total) return false;
    std::fill(codes.lengths + i, codes.lengths + i + times, repeated);
    i += times;
  }
  // Symbol 256, the end of block, must have a code.
  if (bits.overrun() || codes.lengths[256] == 0) return false;
  if (!completeCode(codes.lengths, literals, false) || !completeCode(codes.lengths + literals, distances, true))
    return false;
  codes.literals = literals;
  codes.distances = distances;
  return true;
}

uint64_t findDynamicBlock(const unsigned char *data, size_t size, uint64_t from, uint64_t to) {
  to = std::min<uint64_t>(to, uint64_t(size) * 8);
  BufferBits bits(data, size, from);
  DynamicCodeLengths codes;
  for (uint64_t bit = from; bit < to; ++bit) {
    bits.seek(bit);
    uint32_t word = bits.peek();
    // BFINAL 0, BTYPE 2 (bits 1 0 read least significant first), then
    // HLIT <= 29 and HDIST <= 29: a cheap screen that most positions fail.
    if ((word & 7) != 4 || ((word >> 3) & 31) > 29 || ((word >> 8) & 31) > 29) continue;
    bits.skip(3);
    if (readDynamicCodeLengths(bits, codes)) return bit;
  }
  return to;
}
