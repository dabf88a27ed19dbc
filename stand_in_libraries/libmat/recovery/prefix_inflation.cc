#include "recovery/prefix_inflation.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/environment_switches.h"

#if defined(MAT_INFLATE_WITH_ISAL)
#include <isa-l/igzip_lib.h>
#endif

namespace {

using End = PrefixInflation::End;

constexpr size_t kZlibPiece = size_t(1) << 20;
constexpr size_t kWindow = size_t(32) << 10;

// A point zlib can go on from: the stream's start (bit 0, before its zlib
// header), or a deflate block boundary `bit` bits into the stream, with
// `output` bytes decoded before it.
struct Boundary {
  uint64_t bit = 0;
  uint64_t output = 0;
};

// The Adler-32 of all of `out`, read back through `buffer`.
bool adlerOf(const ScratchFile &out, std::vector<unsigned char> &buffer, uLong &adler) {
  adler = adler32(0, Z_NULL, 0);
  for (uint64_t at = 0; at < out.size();) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), out.size() - at));
    if (!out.readAt(at, buffer.data(), n)) return false;
    adler = adler32(adler, buffer.data(), static_cast<uInt>(n));
    at += n;
  }
  return true;
}

// After raw deflate data ended at byte `at`: how zlib's inflate of the
// whole stream would end, by the Adler-32 trailer there (raw inflation
// does not read it) against all of the output.
End trailerEnd(const CompressedBytes &stream, uint64_t length, uint64_t at, const ScratchFile &out,
               std::vector<unsigned char> &buffer) {
  if (length - at < 4) return End::OutOfInput;
  unsigned char trailer[4];
  uLong adler = 0;
  if (!stream.read(at, trailer, sizeof trailer) || !adlerOf(out, buffer, adler)) return End::OutputFailed;
  const uLong stored = uLong(trailer[0]) << 24 | uLong(trailer[1]) << 16 | uLong(trailer[2]) << 8 | trailer[3];
  return stored == adler ? End::Ended : End::Broken;
}

// zlib's streaming inflate of bytes [0, length) of the stream, from `from`
// on, where `out` holds the `from.output` bytes decoded before it. From a
// block boundary, zlib inflates raw deflate data, primed with the bits of
// the boundary's byte that lie after it and given the last 32 KiB decoded
// as its window.
End inflateWithZlib(const CompressedBytes &stream, uint64_t length, const Boundary &from, ScratchFile &out,
                    uint64_t limit) {
  const bool raw = from.bit != 0;
  z_stream z{};
  if ((raw ? inflateInit2(&z, -MAX_WBITS) : inflateInit(&z)) != Z_OK) return End::Broken;
  uint64_t next = from.bit / 8;
  std::vector<unsigned char> input(static_cast<size_t>(std::min<uint64_t>(kZlibPiece, length - next + 1)));
  std::vector<unsigned char> output(kZlibPiece);
  End result = End::OutOfInput;
  if (raw) {
    const size_t window = static_cast<size_t>(std::min<uint64_t>(kWindow, from.output));
    const unsigned used = static_cast<unsigned>(from.bit % 8);
    if (!out.readAt(from.output - window, output.data(), window) ||
        (used != 0 && !stream.read(next++, input.data(), 1))) {
      result = End::OutputFailed;
    } else if (inflateSetDictionary(&z, output.data(), static_cast<uInt>(window)) != Z_OK ||
               (used != 0 && inflatePrime(&z, static_cast<int>(8 - used), input[0] >> used) != Z_OK)) {
      result = End::Broken;
    }
  }
  bool ended = false;
  while (result == End::OutOfInput && !ended) {
    if (z.avail_in == 0) {
      if (next == length) break;
      size_t n = static_cast<size_t>(std::min<uint64_t>(kZlibPiece, length - next));
      if (!stream.read(next, input.data(), n)) {
        result = End::OutputFailed;
        break;
      }
      next += n;
      z.next_in = input.data();
      z.avail_in = static_cast<uInt>(n);
    }
    z.next_out = output.data();
    z.avail_out = static_cast<uInt>(output.size());
    int status = inflate(&z, Z_NO_FLUSH);
    size_t made = output.size() - z.avail_out;
    made = static_cast<size_t>(std::min<uint64_t>(made, limit - std::min(limit, out.size())));
    if (made != 0 && !out.append(output.data(), made)) result = End::OutputFailed;
    else if (status == Z_STREAM_END) ended = true;
    else if (status != Z_OK && status != Z_BUF_ERROR) result = End::Broken;
    else if (out.size() >= limit && z.avail_out == 0) result = End::Broken;  // more than the content holds
  }
  const uint64_t unused = z.avail_in;
  inflateEnd(&z);
  if (!ended) return result;
  return raw ? trailerEnd(stream, length, next - unused, out, output) : End::Ended;
}

#if defined(MAT_INFLATE_WITH_ISAL)

constexpr size_t kLargestPiece = size_t(1) << 30;

// The zlib header this path takes: deflate with a 32 KiB window, its check
// right, no preset dictionary. zlib alone decides on any other.
bool plainHeader(const CompressedBytes &stream, uint64_t length) {
  unsigned char header[2];
  return length >= 2 && stream.read(0, header, 2) && header[0] == 0x78 && (header[0] * 256u + header[1]) % 31 == 0 &&
         (header[1] & 0x20) == 0;
}

// After a call that left room in its output (so that nothing decoded is
// held back), with `used` bytes of the stream given: whether ISA-L stands
// at a block boundary, about to read a block header or holding the start
// of one, and if so where. The bits it holds are the last of those given:
// `read_in_length` bits in its bit buffer and, while a header is only in
// part there, `tmp_in_size` bytes kept aside after them.
bool boundaryOf(const inflate_state &state, uint64_t used, uint64_t &bit) {
  if (state.block_state != ISAL_BLOCK_NEW_HDR && state.block_state != ISAL_BLOCK_HDR) return false;
  if (state.read_in_length < 0 || state.tmp_in_size < 0) return false;
  const uint64_t held = 8 * uint64_t(state.tmp_in_size) + uint64_t(state.read_in_length);
  if (held > 8 * used) return false;
  bit = 8 * used - held;
  return bit >= 16;  // after the zlib header
}

PrefixInflation inflateWithIsal(const CompressedBytes &stream, uint64_t length, ScratchFile &out, uint64_t limit,
                                const PrefixPieces &pieces) {
  PrefixInflation result;
  // 85 KiB, set up by isal_inflate_init: on the heap.
  std::unique_ptr<inflate_state> state(new inflate_state);
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_ZLIB;
  // isal_inflate takes 32-bit lengths.
  const size_t piece = std::min(std::max<size_t>(pieces.piece, 1), kLargestPiece);
  const size_t finePiece = std::min(std::max<size_t>(pieces.finePiece, 1), kLargestPiece);
  std::vector<unsigned char> input(std::max(piece, finePiece)), output(std::max<size_t>(piece, kWindow));
  const uint64_t tail = length - std::min(length, pieces.fineTail);
  uint64_t searchFrom = pieces.searchEvery;
  Boundary last;
  bool handOver = false;  // to zlib, before the bytes are used up
  uint64_t heldFrom = 0, held = 0;  // input[0, held) holds bytes [heldFrom, heldFrom + held)
  for (uint64_t next = 0; next < length && !handOver;) {
    if (next >= searchFrom + pieces.searchSpan) searchFrom = next + pieces.searchEvery;
    const bool fine = next >= tail || next >= searchFrom;
    const size_t take = static_cast<size_t>(
        fine ? std::min<uint64_t>(finePiece, length - next) : std::min({uint64_t(piece), tail - next, searchFrom - next}));
    if (next < heldFrom || next + take > heldFrom + held) {
      // Read as much as the input holds: fine pieces are handed out of it.
      heldFrom = next;
      held = std::min<uint64_t>(input.size(), length - next);
      if (!stream.read(heldFrom, input.data(), static_cast<size_t>(held))) {
        result.end = End::OutputFailed;
        return result;
      }
    }
    state->next_in = input.data() + (next - heldFrom);
    state->avail_in = static_cast<uint32_t>(take);
    const uint64_t before = out.size();
    int status = ISAL_DECOMP_OK;
    do {
      state->next_out = output.data();
      state->avail_out = static_cast<uint32_t>(output.size());
      status = isal_inflate(state.get());
      const size_t made = output.size() - state->avail_out;
      if (made > limit - std::min(limit, out.size())) {
        handOver = true;  // zlib decides on output past the limit
        break;
      }
      if (made != 0 && !out.append(output.data(), made)) {
        result.end = End::OutputFailed;
        return result;
      }
    } while (status == ISAL_DECOMP_OK && state->avail_out == 0 && state->block_state != ISAL_BLOCK_FINISH);
    if (handOver || status < 0 || status == ISAL_NEED_DICT) {
      handOver = true;  // broken, as ISA-L sees it: zlib decides
      break;
    }
    if (state->block_state == ISAL_BLOCK_FINISH) {
      result.end = End::Ended;  // its Adler-32 checked by ISA-L
      result.fastBytes = out.size();
      return result;
    }
    const uint64_t used = next + take - state->avail_in;
    uint64_t bit = 0;
    if (state->avail_out != 0 && boundaryOf(*state, used, bit) && bit > last.bit) {
      last.bit = bit;
      last.output = out.size();
      if (next >= searchFrom && next < tail) searchFrom = used + pieces.searchEvery;
    }
    if (used == next && out.size() == before) break;  // no progress: zlib decides
    next = used;
  }
  out.shrinkTo(last.output);
  result.fastBytes = last.output;
  result.zlibFromBit = last.bit;
  result.end = inflateWithZlib(stream, length, last, out, limit);
  return result;
}

#endif

}  // namespace

PrefixInflation inflatePrefix(const CompressedBytes &stream, uint64_t length, ScratchFile &out, uint64_t limit,
                              const PrefixPieces &pieces) {
#if defined(MAT_INFLATE_WITH_ISAL)
  const EnvironmentSwitches::Inflater inflater = environmentSwitches().inflater;
  const bool everyStream = inflater == EnvironmentSwitches::Inflater::Isal;
  if (inflater != EnvironmentSwitches::Inflater::Zlib && (length >= pieces.shortest || everyStream) &&
      plainHeader(stream, length)) {
    return inflateWithIsal(stream, length, out, limit, pieces);
  }
#else
  (void)pieces;
#endif
  PrefixInflation result;
  result.end = inflateWithZlib(stream, length, Boundary(), out, limit);
  return result;
}
