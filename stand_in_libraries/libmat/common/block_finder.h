// Finding where a dynamic-Huffman deflate block starts, from any bit of a
// stream: deflate has no markers, but a dynamic block's header is strict
// enough to be screened for. At a candidate bit the header must read
// BFINAL 0 and BTYPE 2, at most 286 literal/length and 30 distance codes,
// code length codes that form a complete prefix code, code lengths that
// decode with it without running past their count, an end-of-block code,
// and literal/length and distance codes that are complete (a lone
// distance code of length 1, or none, as zlib allows). Random bits pass
// rarely (rapidgzip measured about 200 in 10^12 positions); a candidate
// that passes is still only a candidate, and whoever uses it must prove it
// (inflating in parallel does so by the part before it ending there).
#ifndef STAND_IN_LIBRARIES_LIBMAT_COMMON_BLOCK_FINDER_H
#define STAND_IN_LIBRARIES_LIBMAT_COMMON_BLOCK_FINDER_H

#include <cstddef>
#include <cstdint>

#include "common/byte_order.h"

// Bits of a byte buffer, least significant first, from a bit position.
// Past the buffer's end it reads zero bits and says so by overrun().
class BufferBits {
 public:
  BufferBits(const unsigned char *data, size_t size, uint64_t bit) : data_(data), size_(size), bit_(bit) {}
  // The next 32 bits (zeros past the end), not used up.
  uint32_t peek() const {
    uint64_t byte = bit_ >> 3;
    uint64_t word = 0;
    if (byte + 8 <= size_) {
      word = byte_order::load<uint64_t>(data_ + byte, byte_order::hostIsBigEndian());
    } else {
      for (unsigned i = 0; i < 8 && byte + i < size_; ++i) word |= uint64_t(data_[byte + i]) << (8 * i);
    }
    return static_cast<uint32_t>(word >> (bit_ & 7));
  }
  uint32_t get(unsigned n) {
    uint32_t value = n == 0 ? 0 : peek() & (n >= 32 ? ~0u : (1u << n) - 1);
    bit_ += n;
    return value;
  }
  void skip(unsigned n) { bit_ += n; }
  uint64_t bit() const { return bit_; }
  void seek(uint64_t bit) { bit_ = bit; }
  bool overrun() const { return bit_ > uint64_t(size_) * 8; }
  const unsigned char *data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const unsigned char *data_;
  size_t size_;
  uint64_t bit_;
};

// The code lengths a dynamic block's header gives: lengths[0, literals)
// for literal/length symbols, then `distances` for distance symbols.
struct DynamicCodeLengths {
  uint8_t lengths[320];
  unsigned literals = 0;
  unsigned distances = 0;
};

// Reads a dynamic block's header from the reader's position, after its 3
// bits of BFINAL and BTYPE, as the file comment says; false if it is not
// one. The reader is left after the header.
bool readDynamicCodeLengths(BufferBits &bits, DynamicCodeLengths &codes);

// True if a prefix code of these lengths is complete (for distances:
// or a single code of length 1, or none).
bool completeCode(const uint8_t *lengths, unsigned count, bool distances);

// The first bit in [from, to) of data[0, size) at which a non-final
// dynamic block's header passes the screening; `to` if none does.
uint64_t findDynamicBlock(const unsigned char *data, size_t size, uint64_t from, uint64_t to);

#endif
