// Inflating the first bytes of a zlib stream whose later bytes are lost or
// missing, with exactly the result of zlib's streaming inflate of those
// bytes: every byte whose bits are all there, and the same ending.
//
// Where the build has ISA-L (x86-64 Linux), ISA-L inflates the bytes, much
// faster than zlib, and remembers the last deflate block boundary it was
// seen to stand at. ISA-L may stop a few symbols short of zlib where the
// bytes run out, and it lets pass some damage that zlib refuses; so once
// ISA-L has used the bytes up, or broken, zlib goes on from that boundary
// (ISA-L's output after it dropped), with the last 32 KiB decoded as its
// window, and decides how the stream ends. ISA-L is seen at a boundary
// only when a call ends inside a block header, so it is fed small pieces
// where a boundary is wanted: near the end of the bytes, and now and then
// on the way, so that zlib never has far to go. Elsewhere, with
// MAT_INFLATER=zlib, or for short streams, zlib inflates it all.
#ifndef STAND_IN_LIBRARIES_LIBMAT_RECOVERY_PREFIX_INFLATION_H
#define STAND_IN_LIBRARIES_LIBMAT_RECOVERY_PREFIX_INFLATION_H

#include <cstddef>
#include <cstdint>

#include "recovery/deflate_resumption.h"
#include "recovery/known_content.h"

struct PrefixInflation {
  // How the inflation ended: the stream ended with its Adler-32 right; the
  // bytes ran out first; the stream is damaged (or its output would pass
  // the limit); reading the bytes or writing the output failed.
  enum class End { Ended, OutOfInput, Broken, OutputFailed } end = End::Broken;
  uint64_t fastBytes = 0;    // of the output, the bytes ISA-L decoded and kept
  uint64_t zlibFromBit = 0;  // where zlib took over, in bits from the stream's first byte
};

// How the bytes are handed to ISA-L; the defaults suit large streams, and
// tests make them small to reach every path on small ones.
struct PrefixPieces {
  uint64_t shortest = uint64_t(1) << 20;  // shorter prefixes inflate with zlib alone
  size_t piece = size_t(1) << 20;         // the usual piece
  size_t finePiece = 64;                  // the piece where a boundary is wanted
  uint64_t fineTail = uint64_t(128) << 10;  // the last bytes, all fed in fine pieces
  uint64_t searchEvery = uint64_t(32) << 20;  // on the way, fine pieces this often...
  uint64_t searchSpan = uint64_t(256) << 10;  // ...until a boundary is seen or this many bytes pass
};

// Inflates bytes [0, length) of `stream` (a zlib stream from its 2-byte
// header on) and appends what they decode to to `out`, which must be
// empty; at most `limit` bytes of output.
PrefixInflation inflatePrefix(const CompressedBytes &stream, uint64_t length, ScratchFile &out, uint64_t limit,
                              const PrefixPieces &pieces = PrefixPieces());

#endif
