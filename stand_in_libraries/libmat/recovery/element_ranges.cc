/*
 * Reads a variable's stored elements from a content whose bytes each carry a state, in pieces of
 * about 1 MiB, so memory stays bounded whatever the count. An element's state is the least state
 * among its bytes. scanElements turns those states into rising ranges of recovered and unverified
 * indices. writeElements writes each element as stored, converted or as the fill value, then
 * writes fill for every element past the content's known end without reading it.
 */
#include "recovery/element_ranges.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

constexpr size_t kPieceBytes = size_t(1) << 20;

// The elements that may have a known byte: those before the content's
// known end. The rest are not read.
uint64_t elementsBeforeKnownEnd(const KnownContent &content, const StoredElements &elements) {
  const uint64_t end = content.knownEnd();
  if (end <= elements.dataAt || elements.size == 0) return 0;
  // Rounds up, so an element only partly before the end is still read: dataAt 100, size 8, end 117
  // gives (17 + 7) / 8 = 3 elements, the third covering bytes 116 to 123. The result is capped at
  // count.
  return std::min(elements.count, (end - elements.dataAt + elements.size - 1) / elements.size);
}

// Calls `each(first, n, bytes, states)` for the first `count` elements, in pieces.
template <typename Each>
bool inPieces(const KnownContent &content, const StoredElements &elements, uint64_t count, Each each) {
  std::vector<unsigned char> bytes, states;
  // Size 8 gives 131072 elements a piece; an element larger than 1 MiB still gets one per piece,
  // so such a piece exceeds kPieceBytes.
  const uint64_t perPiece = std::max<uint64_t>(1, kPieceBytes / std::max<size_t>(elements.size, 1));
  for (uint64_t first = 0; first < count; first += perPiece) {
    uint64_t n = std::min(perPiece, count - first);
    size_t length = static_cast<size_t>(n * elements.size);
    bytes.resize(length);
    states.resize(length);
    // A failed read stops at once; elements of earlier pieces have already been handed to `each`.
    if (!content.read(elements.dataAt + first * elements.size, length, bytes.data(), states.data())) return false;
    if (!each(first, n, bytes, states)) return false;
  }
  return true;
}

unsigned char leastState(const std::vector<unsigned char> &states, uint64_t i, size_t size) {
  const unsigned char *s = &states[static_cast<size_t>(i * size)];
  return *std::min_element(s, s + size);
}

}  // namespace

bool scanElements(const KnownContent &content, const StoredElements &elements, PartRecovery &part,
                  const ValidElement &valid) {
  ElementRangeBuilder known, unverified;
  bool read = inPieces(content, elements, elementsBeforeKnownEnd(content, elements),
                  [&](uint64_t first, uint64_t n, const std::vector<unsigned char> &bytes,
                      const std::vector<unsigned char> &states) {
                    for (uint64_t i = 0; i < n; ++i) {
                      unsigned char least = leastState(states, i, elements.size);
                      // `valid` is asked only when no byte is unknown; an element with an unknown
                      // byte is left out of both ranges anyway.
                      if (valid && least != kUnknownByte && !valid(&bytes[static_cast<size_t>(i * elements.size)])) {
                        continue;
                      }
                      // Pieces run in order and i rises within each, so indices reach the builder
                      // rising, as ElementRangeBuilder::add needs to merge neighbours.
                      if (least == kKnownByte) known.add(first + i);
                      else if (least == kUnverifiedByte) unverified.add(first + i);
                    }
                    return true;
                  });
  // The ranges are set even when the read failed, holding what the pieces before the failure gave.
  part.recovered = known.take();
  part.unverified = unverified.take();
  return read;
}

uint64_t mostRebuiltBytes(uint64_t fileBytes) {
  // The 16-fold bound saturates rather than overflow. A file of 100 MiB gives 1600 MiB; one of 10
  // MiB gives 160 MiB, raised to the 1 GiB floor.
  return std::max<uint64_t>(uint64_t(1) << 30, fileBytes > (UINT64_MAX >> 4) ? UINT64_MAX : 16 * fileBytes);
}

bool writeElements(const KnownContent &content, const StoredElements &elements, bool takeUnverified,
                   size_t outSize, const ConvertElement &convert, const unsigned char *fill, int out,
                   std::string &why, const ValidElement &valid) {
  std::vector<unsigned char> written;
  const unsigned char least = takeUnverified ? kUnverifiedByte : kKnownByte;
  const uint64_t known = elementsBeforeKnownEnd(content, elements);
  bool read = inPieces(content, elements, known,
                       [&](uint64_t, uint64_t n, const std::vector<unsigned char> &bytes,
                           const std::vector<unsigned char> &states) {
                         // Every byte taken and written as stored: the piece as it is.
                         if (!convert && !valid &&
                             std::all_of(states.begin(), states.end(), [least](unsigned char s) { return s >= least; })) {
                           if (writeAll(out, bytes.data(), bytes.size())) return true;
                           why = writeFailure();
                           return false;
                         }
                         written.resize(static_cast<size_t>(n * outSize));
                         for (uint64_t i = 0; i < n; ++i) {
                           unsigned char *to = &written[static_cast<size_t>(i * outSize)];
                           const unsigned char *stored = &bytes[static_cast<size_t>(i * elements.size)];
                           // A known element that `valid` rejects is written as fill, as is one
                           // whose least state is below `least`.
                           if (leastState(states, i, elements.size) >= least && (!valid || valid(stored))) {
                             if (convert) {
                               convert(stored, to);
                             } else {
                               std::copy(stored, stored + outSize, to);
                             }
                           } else {
                             std::copy(fill, fill + outSize, to);
                           }
                         }
                         if (writeAll(out, written.data(), written.size())) return true;
                         why = writeFailure();
                         return false;
                       });
  // Write failures have already set `why`, so an empty `why` means the content read failed.
  if (!read && why.empty()) why = "reading the decoded bytes back failed";
  if (!read) return false;
  // The rest, of which nothing is known: fill values.
  const uint64_t perPiece = std::max<uint64_t>(1, kPieceBytes / std::max<size_t>(outSize, 1));
  // known is at most count, so this subtraction cannot wrap.
  for (uint64_t left = elements.count - known; left != 0;) {
    const uint64_t n = std::min(perPiece, left);
    written.resize(static_cast<size_t>(n * outSize));
    for (uint64_t i = 0; i < n; ++i) std::copy(fill, fill + outSize, &written[static_cast<size_t>(i * outSize)]);
    if (!writeAll(out, written.data(), written.size())) {
      why = writeFailure();
      return false;
    }
    left -= n;
  }
  return true;
}
