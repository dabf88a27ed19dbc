// The element store: which targets it accepts, when it copies elements
// straight into a block, and what it stores, against values worked out
// here: numbers taken at their offsets, swapped and converted to the
// block's class.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/byte_order.h"
#include "v73/client/element_store.h"

namespace {

using namespace mat_v73;

DataSource sourceOf(uint32_t elementSize, uint64_t elements, std::vector<Target> targets) {
  DataSource source;
  source.elements = elements;
  source.elementSize = elementSize;
  source.targets = std::move(targets);
  return source;
}

TEST(V73ElementStore, AcceptsOnlyTargetsThatFitTheElementAndTheBlocks) {
  double values[4];
  uint8_t bytes[4];
  ArrayBlocks blocks;
  blocks.blocks[0] = {values, ArrayClass::Double, 4};
  blocks.blocks[1] = {bytes, ArrayClass::Uint8, 4};
  Target real{BlockRole::Real, {ArrayClass::Double, false, 0}};
  Target imaginary{BlockRole::Imaginary, {ArrayClass::Uint8, false, 8}};
  struct Case {
    const char *what;
    DataSource source;
    bool valid;
    bool direct;
  };
  Target twice = real;
  Target beyond{BlockRole::Imaginary, {ArrayClass::Uint8, false, 9}};
  Target notNumber{BlockRole::Imaginary, {ArrayClass::Cell, false, 8}};
  Target swapped{BlockRole::Real, {ArrayClass::Double, true, 0}};
  Target converted{BlockRole::Real, {ArrayClass::Single, false, 0}};
  const Case cases[] = {
      {"a double into a double block", sourceOf(8, 4, {real}), true, true},
      {"real and imaginary parts", sourceOf(9, 4, {real, imaginary}), true, false},
      {"swapped", sourceOf(8, 4, {swapped}), true, false},
      {"converted", sourceOf(4, 4, {converted}), true, false},
      {"a double inside a larger element", sourceOf(16, 4, {real}), true, false},
      {"no target", sourceOf(8, 4, {}), false, false},
      {"no element size", sourceOf(0, 4, {real}), false, false},
      {"one block twice", sourceOf(16, 4, {real, twice}), false, false},
      {"a number beyond its element", sourceOf(9, 4, {real, beyond}), false, false},
      {"a number of no numeric class", sourceOf(9, 4, {real, notNumber}), false, false},
      {"more elements than the block", sourceOf(8, 5, {real}), false, false},
  };
  for (const Case &c : cases) {
    ElementStore store(c.source, blocks);
    EXPECT_EQ(store.valid(), c.valid) << c.what;
    if (c.valid) {
      EXPECT_EQ(store.directBlock() != nullptr, c.direct) << c.what;
    }
  }
  // A store that discards checks the same and has nowhere to copy to.
  ElementStore discarding(sourceOf(8, 4, {real}), blocks, true);
  EXPECT_TRUE(discarding.valid());
  EXPECT_EQ(discarding.directBlock(), nullptr);
}

TEST(V73ElementStore, StoresEachNumberSwappedAndConverted) {
  // Elements of 8 bytes: an int16 in the other byte order at 2, a uint8 at
  // 7; more of them than one conversion step takes, stored from element 3.
  const uint64_t elements = 5000, first = 3;
  std::vector<unsigned char> stored(elements * 8);
  for (uint64_t e = 0; e < elements; ++e) {
    int16_t number = static_cast<int16_t>(e * 7 - 20000);
    unsigned char *at = &stored[e * 8];
    std::memcpy(at + 2, &number, 2);
    std::swap(at[2], at[3]);
    at[7] = static_cast<unsigned char>(e);
  }
  std::vector<double> real(first + elements, 0);
  std::vector<int32_t> imaginary(first + elements, 0);
  ArrayBlocks blocks;
  blocks.blocks[0] = {real.data(), ArrayClass::Double, first + elements};
  blocks.blocks[1] = {imaginary.data(), ArrayClass::Int32, first + elements};
  ElementStore store(sourceOf(8, first + elements,
                              {{BlockRole::Real, {ArrayClass::Int16, true, 2}},
                               {BlockRole::Imaginary, {ArrayClass::Uint8, false, 7}}}),
                     blocks);
  ASSERT_TRUE(store.valid());
  store.store(first, stored.data(), elements);
  EXPECT_EQ(real[first - 1], 0);
  for (uint64_t e = 0; e < elements; ++e) {
    ASSERT_EQ(real[first + e], static_cast<double>(static_cast<int16_t>(e * 7 - 20000))) << e;
    ASSERT_EQ(imaginary[first + e], static_cast<int32_t>(e & 0xFF)) << e;
  }
}

}  // namespace
