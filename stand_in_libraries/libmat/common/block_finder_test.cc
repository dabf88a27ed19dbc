// The block finder on real streams: every non-final dynamic block's header
// that zlib wrote is found where it starts (the true boundaries, taken from
// inflating the stream block by block), and between them the finder
// stops only at candidates that inflating with markers then refutes or
// that are the true one (false boundaries do pass the screening; none may
// decode as far as a true one).
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "common/block_finder.h"
#include "common/marked_inflation.h"

namespace {

TEST(BlockFinder, FindsTrueBoundariesAndFalseOnesFail) {
  std::mt19937 random(5);
  std::vector<unsigned char> data(3u << 20);
  double walk = 0;
  for (size_t i = 0; i < data.size(); i += 8) {
    walk += static_cast<double>(random() % 2001) / 1000.0 - 1.0;
    double value = std::round(walk * 256) / 256;
    std::memcpy(&data[i], &value, 8);
  }
  uLongf length = compressBound(data.size());
  std::vector<unsigned char> packed(length);
  ASSERT_EQ(compress2(packed.data(), &length, data.data(), data.size(), 6), Z_OK);
  packed.resize(length);
  const unsigned char *deflate = packed.data() + 2;  // past the zlib header
  const size_t size = packed.size() - 6;

  // The true boundaries: inflating from the start with markers (the
  // window before the stream is never referred to) block by block.
  std::vector<uint64_t> boundaries;
  MarkedInflation whole(data.size() + 1);
  whole.start(deflate, size, 0);
  for (;;) {
    MarkedInflation::Step step = whole.decodeBlock();
    ASSERT_TRUE(step == MarkedInflation::Step::Block || step == MarkedInflation::Step::Final);
    if (step == MarkedInflation::Step::Final) break;
    boundaries.push_back(whole.bit());
  }
  ASSERT_GT(boundaries.size(), 20u);
  std::vector<unsigned char> inflated(whole.decoded());
  ASSERT_TRUE(whole.resolve(nullptr, 0, inflated.data()));
  EXPECT_TRUE(inflated == data);

  // From a little after each true boundary, the next true one is found,
  // and every candidate before it fails to inflate as a block.
  unsigned falseCandidates = 0;
  MarkedInflation marked(1u << 20);
  for (size_t i = 0; i + 1 < boundaries.size(); ++i) {
    uint64_t from = boundaries[i] + 1, next = boundaries[i + 1];
    // The finder looks for non-final dynamic blocks only (the final one is
    // such a block with BFINAL set).
    if ((BufferBits(deflate, size, next).peek() & 7) != 4) continue;
    for (;;) {
      uint64_t found = findDynamicBlock(deflate, size, from, next + 1);
      ASSERT_LE(found, next);
      if (found == next) break;
      marked.start(deflate, size, found);
      MarkedInflation::Step step = MarkedInflation::Step::Block;
      for (int blocks = 0; blocks < 3 && step == MarkedInflation::Step::Block; ++blocks) step = marked.decodeBlock();
      EXPECT_NE(step, MarkedInflation::Step::Block) << "a false boundary at bit " << found;
      ++falseCandidates;
      from = found + 1;
    }
  }
  RecordProperty("falseCandidates", static_cast<int>(falseCandidates));
}

// Sets n bits at `bit` of `bytes` to `value`, least significant first.
void setBits(std::vector<unsigned char> &bytes, uint64_t bit, unsigned n, uint32_t value) {
  for (unsigned i = 0; i < n; ++i, ++bit) {
    unsigned char mask = static_cast<unsigned char>(1u << (bit % 8));
    bytes[bit / 8] = static_cast<unsigned char>((value >> i) & 1 ? bytes[bit / 8] | mask : bytes[bit / 8] & ~mask);
  }
}

// A true header made false in each way the screening checks is refused at
// its bit: final, not dynamic, too many codes, an over-subscribed code
// length code, and (changing a code length) literal/length codes that are
// no longer complete.
TEST(BlockFinder, RefusesHeadersBrokenEachWay) {
  std::mt19937 random(9);
  std::vector<unsigned char> data(1u << 20);
  for (unsigned char &byte : data) byte = static_cast<unsigned char>(random() % 64);
  uLongf length = compressBound(data.size());
  std::vector<unsigned char> packed(length);
  ASSERT_EQ(compress2(packed.data(), &length, data.data(), data.size(), 6), Z_OK);
  std::vector<unsigned char> deflate(packed.begin() + 2, packed.begin() + static_cast<long>(length) - 4);
  ASSERT_EQ(findDynamicBlock(deflate.data(), deflate.size(), 0, 1), 0u) << "the first block is dynamic";
  BufferBits bits(deflate.data(), deflate.size(), 3);
  DynamicCodeLengths codes;
  ASSERT_TRUE(readDynamicCodeLengths(bits, codes));
  const unsigned lengthCodes = ((deflate[1] >> 5) | (deflate[2] & 1) << 3) + 4;
  struct Change {
    const char *what;
    uint64_t bit;
    unsigned n;
    uint32_t value;
  };
  const std::vector<Change> changes = {
      {"final", 0, 1, 1},
      {"fixed", 1, 2, 1},
      {"287 literal/length codes", 3, 5, 30},
      {"31 distance codes", 8, 5, 30},
  };
  for (const Change &change : changes) {
    std::vector<unsigned char> changed = deflate;
    setBits(changed, change.bit, change.n, change.value);
    EXPECT_EQ(findDynamicBlock(changed.data(), changed.size(), 0, 1), 1u) << change.what;
  }
  std::vector<unsigned char> oversubscribed = deflate;
  for (unsigned i = 0; i < lengthCodes; ++i) setBits(oversubscribed, 17 + 3 * i, 3, 1);
  EXPECT_EQ(findDynamicBlock(oversubscribed.data(), oversubscribed.size(), 0, 1), 1u) << "code length codes of length 1";
  // One literal/length code made a bit longer: the code is incomplete.
  unsigned symbol = 0;
  while (codes.lengths[symbol] == 0 || codes.lengths[symbol] == 15) ++symbol;
  uint8_t lengths[320];
  std::copy(codes.lengths, codes.lengths + codes.literals, lengths);
  EXPECT_TRUE(completeCode(lengths, codes.literals, false));
  ++lengths[symbol];
  EXPECT_FALSE(completeCode(lengths, codes.literals, false));
}

}  // namespace
