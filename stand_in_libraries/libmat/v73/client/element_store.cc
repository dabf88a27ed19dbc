/*
 * Builds, from a source's targets, one destination per block and checks that each number fits
 * inside the stored element and each block has the source's element count. The store is direct
 * when its one target already has the block's memory form. store() then copies straight into that
 * block, or, for each destination, gathers its number from every element in batches, swaps bytes,
 * and copies or converts into the block. It writes only to elements first to first+count, so
 * disjoint ranges can be stored from several threads.
 */
#include "v73/client/element_store.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"

namespace mat_v73 {

namespace {

// Values gathered, swapped and converted per step.
constexpr size_t kBatch = 2048;

bool isStoredNumberClass(ArrayClass cls) { return isNumericClass(cls); }

}  // namespace

ElementStore::ElementStore(const DataSource &source, ArrayBlocks &blocks, bool discards)
    : elementSize_(source.elementSize), discards_(discards) {
  // Marks which roles are taken, so two targets naming one block make the store invalid.
  bool seen[4] = {false, false, false, false};
  // Returning early leaves valid_ false.
  if (source.targets.empty() || source.elementSize == 0) return;
  for (const Target &target : source.targets) {
    size_t role = static_cast<size_t>(target.role);
    if (role > 3 || seen[role]) return;
    seen[role] = true;
    const Block &block = blocks.blocks[role];
    size_t numberSize = ::elementSize(target.number.cls);
    // The fit test subtracts instead of adding so it cannot overflow. For example, a 4-byte float
    // at offset 8 of a 16-byte element passes because 4 ≤ 16 − 8. Null block data is allowed only
    // when discarding.
    if (!isStoredNumberClass(target.number.cls) || target.number.offset > source.elementSize ||
        numberSize > source.elementSize - target.number.offset || block.count != source.elements ||
        (block.count > 0 && block.data == nullptr && !discards) ||
        ::elementSize(block.cls) == 0) {
      return;
    }
    destinations_.push_back({static_cast<unsigned char *>(block.data), block.cls,
                             ::elementSize(block.cls), target.number});
  }
  // destinations_ is non-empty here, because targets was non-empty and every target pushed one.
  const Destination &first = destinations_.front();
  // A host-order double at offset 0 of an 8-byte element qualifies: the stored bytes are already
  // the block's values.
  if (!discards && destinations_.size() == 1 && !first.number.swap && first.number.offset == 0 &&
      first.number.cls == standin::storageClass(first.cls) && first.size == source.elementSize) {
    direct_ = first.data;
  }
  valid_ = true;
}

void ElementStore::store(uint64_t first, const unsigned char *stored, size_t count) const {
  if (discards_) return;
  if (direct_ != nullptr) {
    std::memcpy(direct_ + first * elementSize_, stored, count * elementSize_);
    return;
  }
  // Holds one batch of kBatch numbers of up to 8 bytes each.
  alignas(8) unsigned char numbers[kBatch * 8];
  for (const Destination &d : destinations_) {
    size_t numberSize = ::elementSize(d.number.cls);
    for (size_t done = 0; done < count;) {
      size_t n = std::min(kBatch, count - done);
      const unsigned char *from = stored + done * elementSize_ + d.number.offset;
      for (size_t i = 0; i < n; ++i) {
        // Gathers the number from each strided element into a packed run.
        std::memcpy(numbers + i * numberSize, from + i * elementSize_, numberSize);
      }
      if (d.number.swap) byte_order::swapEach(numbers, n, numberSize);
      unsigned char *to = d.data + (first + done) * d.size;
      // When the number's class is the block's storage class, a plain copy is enough; otherwise
      // the values are converted.
      if (d.number.cls == standin::storageClass(d.cls)) {
        std::memcpy(to, numbers, n * numberSize);
      } else {
        standin::convertValues(d.number.cls, numbers, d.cls, to, n);
      }
      done += n;
    }
  }
}

}  // namespace mat_v73
