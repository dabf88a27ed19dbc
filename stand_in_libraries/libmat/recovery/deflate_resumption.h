// Decoding the end of a zlib stream after bytes of it were lost: from the
// first deflate block boundary after the loss that can be proven, to the
// stream's end. Deflate data carries no markers, so a boundary is found by
// trying each bit position and proven by what follows it; and the window of
// 32 KiB that back-references reach into is unknown there, so each decoded
// byte is marked provable only if it is a literal or a copy of provable
// bytes decoded since the resumption point.
//
// The proof. A position that is not a block boundary is taken to hold
// bits that are, to the decoder, uniformly random. For it to pass, the
// header read there must be valid, and so must every header after it up to
// the stream's final block, which must end in the byte before the Adler-32
// trailer, with no more output than the stream can hold. Once a chain of
// headers read from a false position meets a true boundary, every header
// after it is true; so a false chain is false from its first header to any
// header h_j of it that is false, and each of those headers passed on fresh
// bits. The chance that h_j is false is therefore at most the product, over
// the headers up to it, of the chance that random bits pass as a header:
//   - each header: 1/2 for its BFINAL bit (0 but for the last) and 1/4 for
//     its BTYPE;
//   - a stored block: 2^-16 (LEN and NLEN are complements);
//   - a dynamic block: (30/32)^2 for HLIT and HDIST in range, times the
//     exact chance that random 3-bit lengths for its HCLEN + 4 code length
//     codes make a complete prefix code (2^-7.0 to 2^-10.6);
// and, with the union bound over every position tried, decoding resumes at
// the first header h_j of the chain at which that product, times the
// number of positions tried so far and the harmonic number of the window
// (about 14.4), is below 2^-32: summed over every position the window
// could try, the chance of resuming at a false one stays below 2^-32. Blocks of the chain before
// h_j are decoded to check them, and their bytes are not used.
//
// Bounded: positions are tried in the first kResumptionWindowBits bits
// after the loss, and all the decoding the search does (every position's
// chain, until it fails) is held to a budget of symbols proportional to the
// stream's length; when either runs out, no boundary is proven.
#ifndef STAND_IN_LIBRARIES_LIBMAT_RECOVERY_DEFLATE_RESUMPTION_H
#define STAND_IN_LIBRARIES_LIBMAT_RECOVERY_DEFLATE_RESUMPTION_H

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint64_t kResumptionWindowBits = uint64_t(1) << 20;  // 128 KiB of compressed data

// A zlib stream's compressed bytes, from its 2-byte header to its 4-byte
// Adler-32 trailer, read by offset.
class CompressedBytes {
 public:
  virtual ~CompressedBytes() = default;
  virtual uint64_t size() const = 0;
  // False if any of the bytes asked for lies outside [0, size()).
  virtual bool read(uint64_t offset, unsigned char *out, size_t length) const = 0;
};

// Where the bytes decoded after the resumption point go, in order.
class ResumedOutput {
 public:
  virtual ~ResumedOutput() = default;
  // `length` decoded bytes; provable[i] is 0 where bytes[i] depends on a
  // byte before the resumption point (a back-reference into the unknown
  // window, followed through copies of copies), else 1. False stops the
  // decoding (the output failed).
  virtual bool write(const unsigned char *bytes, const unsigned char *provable, size_t length) = 0;
  // The position whose bytes were written turned out not to be proven
  // (its chain failed before the stream's end): forget them all. False
  // stops the decoding.
  virtual bool restart() = 0;
};

struct Resumption {
  bool found = false;
  uint64_t bit = 0;            // the resumption point, in bits from the stream's first byte
  uint64_t outputBytes = 0;    // decoded from there to the end of the final block
  uint64_t provableBytes = 0;  // of them, provable
  double falseChanceLog2 = 0;  // log2 of the bound on the chance the point is false
  unsigned headersCounted = 0;  // block headers whose chances make the bound
  uint64_t positionsTried = 0;
  std::string why;  // not found: why, in words
};

// Finds the first proven block boundary at or after byte `from` of the
// stream (the first byte after the last lost one) and decodes from it to
// the stream's end into `output` (null: only find and measure). The
// decoded bytes can be at most `maxOutput`.
Resumption resumeAfterLoss(const CompressedBytes &stream, uint64_t from, uint64_t maxOutput,
                           ResumedOutput *output);

#endif
