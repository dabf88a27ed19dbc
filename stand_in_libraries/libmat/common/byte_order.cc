/*
 * Swaps arrays of numbers in place, moving each value through memcpy so that unaligned buffers are
 * handled without casting.
 */
#include "common/byte_order.h"

namespace byte_order {

namespace {
template <typename Word>
void swapWords(unsigned char *bytes, size_t count) {
  for (size_t i = 0; i < count; ++i, bytes += sizeof(Word)) {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    word = swapped(word);
    std::memcpy(bytes, &word, sizeof word);
  }
}
}  // namespace

void swapEach(void *data, size_t count, size_t size) {
  unsigned char *bytes = static_cast<unsigned char *>(data);
  switch (size) {
    case 2: return swapWords<uint16_t>(bytes, count);
    case 4: return swapWords<uint32_t>(bytes, count);
    case 8: return swapWords<uint64_t>(bytes, count);
    // Sizes other than 2, 4 and 8, including 1, leave the bytes untouched.
    default: return;
  }
}

}  // namespace byte_order
