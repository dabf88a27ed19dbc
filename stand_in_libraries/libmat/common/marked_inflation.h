// Inflating deflate blocks from a block boundary inside a stream whose 32
// KiB window before that boundary is not known yet (the part before it is
// being inflated elsewhere). Each output symbol is 16 bits: below 256 a
// byte; 256 + i a marker for byte i of the unknown window (i = 0 its
// first, 32 KiB before the boundary), copied along by back-references as
// a byte would be. Once the window is known, resolve() turns markers into
// bytes. The output is bounded: inflating stops when it is full.
#ifndef STAND_IN_LIBRARIES_LIBMAT_COMMON_MARKED_INFLATION_H
#define STAND_IN_LIBRARIES_LIBMAT_COMMON_MARKED_INFLATION_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/block_finder.h"

class MarkedInflation {
 public:
  static constexpr size_t kWindow = size_t(1) << 15;

  enum class Step {
    Block,       // a non-final block decoded
    Final,       // the final block decoded
    Invalid,     // not valid deflate data (or a false boundary)
    Full,        // the output bound was reached
    OutOfInput,  // the block runs past the bytes given
  };

  // At most maxSymbols symbols are decoded.
  explicit MarkedInflation(size_t maxSymbols);

  // Starts at `bit` of data[0, size), a block boundary.
  void start(const unsigned char *data, size_t size, uint64_t bit);
  // Decodes the next whole block.
  Step decodeBlock();

  // After the last whole block decoded.
  uint64_t bit() const { return blockEnd_; }
  size_t decoded() const { return pos_ - kWindow; }
  // True once at least kWindow symbols are decoded and the last kWindow
  // of them are all bytes, so that inflating can go on from them alone.
  bool windowKnown() const { return decoded() >= kWindow && pos_ - markedEnd_ >= kWindow; }
  // The last kWindow decoded symbols as bytes (windowKnown() must hold).
  void lastWindow(unsigned char *out) const;
  // The decoded symbols as bytes, markers taken from `window`, the
  // `windowLength` bytes just before the boundary (at most kWindow);
  // false if a marker names a byte before them.
  bool resolve(const unsigned char *window, size_t windowLength, unsigned char *out) const;

 private:
  bool buildTable(const uint8_t *lengths, unsigned count, std::vector<uint32_t> &table, unsigned &bits);
  Step decodeCodes();

  size_t capacity_;
  std::vector<uint16_t> symbols_;  // [0, kWindow): the markers; then what is decoded
  size_t pos_ = kWindow;
  size_t markedEnd_ = 0;  // one past the last marker written
  BufferBits bits_{nullptr, 0, 0};
  uint64_t blockEnd_ = 0;
  std::vector<uint32_t> literalTable_, distanceTable_;
  unsigned literalBits_ = 0, distanceBits_ = 0;
};

#endif
