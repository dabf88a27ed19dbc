/*
 * Fills an array's blocks from one data source in one of four ways, chosen by the source's kind: a
 * file range read straight into a block or through a window, a chunk list handed to placeChunks,
 * bytes held inline, or a stream from the plan source. fillFromSource first builds the
 * ElementStore and the source's total byte size, and every path depends on both. With discard set,
 * each path still reads or checks the bytes but keeps nothing.
 */
#include "v73/client/data_filling.h"

#include <algorithm>
#include <vector>

#include "common/checked_arithmetic.h"
#include "common/inflater.h"
#include "common/text_format.h"
#include "v73/client/chunk_placement.h"

namespace mat_v73 {

namespace {

// With 16-byte elements a window holds 262144 elements; an element larger than the window still
// gets one element per read.
constexpr size_t kWindow = size_t(4) << 20;  // stored bytes converted at a time

bool fillFromExtent(const DataSource &source, uint64_t bytes, const FileBytes &file,
                    const ElementStore &store) {
  // The whole range is checked up front, so no window read can run past the end of the file.
  if (!file.holds(source.offset, bytes)) return false;
  if (store.directBlock() != nullptr) {
    // A direct block already holds values in stored form, so the range is read into it in one call
    // without a window.
    return file.readDirect(source.offset, store.directBlock(), static_cast<size_t>(bytes));
  }
  size_t perWindow = std::max<size_t>(1, kWindow / source.elementSize);
  std::vector<unsigned char> window;
  for (uint64_t first = 0; first < source.elements; first += perWindow) {
    size_t count = static_cast<size_t>(std::min<uint64_t>(perWindow, source.elements - first));
    window.resize(count * source.elementSize);
    // Window offsets grow by whole elements, so each read starts on an element boundary.
    if (!file.readDirect(source.offset + first * source.elementSize, window.data(),
                         window.size())) {
      return false;
    }
    store.store(first, window.data(), count);
  }
  return true;
}

// A streamed source comes in the form of its one block.
bool fillFromStream(const DataSource &source, uint64_t bytes, const FileBytes &file,
                    const ElementStore &store, PlanSource &streams, DataFault *examined) {
  // Its bytes come from libhdf5's reading of the file: no more than the
  // file can hold, inflated.
  if (bytes / kMaxInflation > file.size() + kInflationSlack) return false;
  // A discarding store accepts every streamed piece and drops it. Any other store needs a direct
  // block, because the stream writes the bytes as they come.
  bool streamed = store.discards() ? streams.streamPieces(source.offset, bytes,
                                                          [](const void *, size_t) { return true; })
                                   : store.directBlock() != nullptr &&
                                         streams.stream(source.offset, store.directBlock(), bytes);
  if (!streamed && examined != nullptr) {
    examined->why = "libhdf5 cannot read the data (in a form it converts)";
  }
  return streamed;
}

bool fillFromChunks(const DataSource &source, uint64_t bytes, const FileBytes &file,
                    const ElementStore &store, DataFault *examined) {
  // The grid's element size must equal the source's, or chunk offsets would not line up with
  // element numbers.
  if (source.chunks.grid.elementSize != source.elementSize ||
      !isSoundChunkList(source.chunks, bytes, file.size())) {
    if (examined != nullptr) examined->why = "its chunks do not fit the dataset or the file";
    return false;
  }
  ChunkFault fault;
  if (placeChunks(source.chunks, file, store, &fault)) return true;
  if (examined != nullptr) {
    examined->why = formatText("chunk %llu of %llu: %s", ull(fault.chunk),
                               ull(source.chunks.chunks.size()), fault.why.c_str());
    // Marks that the fault points into the file, at the failing chunk's offset.
    examined->placed = true;
    examined->at = fault.at;
  }
  return false;
}

}  // namespace

bool fillFromSource(const DataSource &source, ArrayBlocks &blocks, const FileBytes &file,
                    PlanSource &streams, DataFault *examined, bool discard) {
  ElementStore store(source, blocks, discard);
  uint64_t bytes = 0;
  // The total size must not overflow and must fit in size_t, since later paths cast it to size_t.
  if (!store.valid() || !checked::multiply(source.elements, source.elementSize, bytes) ||
      bytes > SIZE_MAX) {
    return false;
  }
  switch (source.kind) {
    case SourceKind::Extent:
      // Discarding an extent reads nothing.
      if (discard) {
        // Stored numbers as they lie: any bytes are numbers, so the file
        // holding them is all there is to check.
        if (file.holds(source.offset, bytes)) return true;
        if (examined != nullptr) examined->why = "its data lies beyond the end of the file";
        return false;
      }
      return fillFromExtent(source, bytes, file, store);
    case SourceKind::Chunks: return fillFromChunks(source, bytes, file, store, examined);
    case SourceKind::Inline:
      // Inline bytes must be exactly the elements' size, because store reads count times
      // elementSize bytes.
      if (source.bytes.size() != bytes) return false;
      store.store(0, reinterpret_cast<const unsigned char *>(source.bytes.data()),
                  static_cast<size_t>(source.elements));
      return true;
    case SourceKind::Streamed: return fillFromStream(source, bytes, file, store, streams, examined);
  }
  // A kind value outside the listed ones fails.
  return false;
}

}  // namespace mat_v73
