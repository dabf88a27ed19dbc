// A large read on two threads against the same read on one: zlib streams of
// random doubles and of a random walk, whole and with damage around the
// middle of their compressed bytes (where the second thread starts: in the
// block before, in the blocks after) and in the Adler-32, read after a
// small read as a reader reads a variable's header first. The bytes, the
// verdict, the break's text and the compressed bytes used must be the
// same; the whole stream of random doubles must have been read on two
// threads.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/inflated_range.h"

namespace {

struct Result {
  bool headRead = false, bodyRead = false, ended = false, failed = false;
  std::string error;
  uint64_t used = 0;
  std::vector<unsigned char> bytes;
};

// Reads `length` inflated bytes of the stream stored at `offset` of `path`:
// 64 first, then the rest in one read.
Result readStream(const std::string &path, uint64_t offset, uint64_t streamLength, size_t length,
                  EnvironmentSwitches::Split split, InflateWorkspace::SplitCounts &counts) {
  FileBytes file;
  Result result;
  if (!file.open(path.c_str())) return result;
  InflateWorkspace workspace;
  workspace.split = split;
  InflatedRange range(file, offset, streamLength, &workspace);
  result.bytes.assign(length, 0);
  result.headRead = range.read(result.bytes.data(), 64);
  result.bodyRead = result.headRead && range.read(result.bytes.data() + 64, length - 64);
  result.ended = result.bodyRead && range.endsHere();
  result.failed = range.failed();
  result.error = range.errorText();
  result.used = range.compressedBytesUsed();
  if (!result.bodyRead) result.bytes.clear();  // a failed read leaves no promise about its room
  counts = workspace.splitCounts;
  return result;
}

std::vector<unsigned char> doubles(bool walk, size_t count, uint32_t seed) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> step;
  std::vector<double> values(count);
  double at = 0;
  for (double &value : values) {
    at = walk ? at + step(random) : static_cast<double>(random()) / 3.0;
    value = walk ? std::round(at * 4096) / 4096 : at;
  }
  std::vector<unsigned char> bytes(count * 8);
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

TEST(InflatedRangeSplit, SameBytesAndVerdictAsOneThread) {
  if (!makeIsalInflater()) GTEST_SKIP() << "two threads need ISA-L, which this build lacks";
  const std::string path = testing::TempDir() + "inflated_range_split_" + std::to_string(getpid());
  const uint64_t offset = 100;  // the stream lies inside the file, other bytes before and after it
  for (bool walk : {false, true}) {
    SCOPED_TRACE(walk ? "random walk" : "random doubles");
    std::vector<unsigned char> data = doubles(walk, 1u << 20, walk ? 7 : 8);
    uLongf packedLength = compressBound(data.size());
    std::vector<unsigned char> packed(packedLength);
    ASSERT_EQ(compress2(packed.data(), &packedLength, data.data(), data.size(), 6), Z_OK);
    packed.resize(packedLength);
    const size_t middle = packed.size() / 2;
    // Damage: none; in the block before the middle; a little and well
    // after it; in the checksum; and the stream cut short after the middle.
    std::vector<std::pair<long, int>> damages = {{-1, 0},
                                                 {static_cast<long>(middle) - 3000, 0x10},
                                                 {static_cast<long>(middle) + 5, 0x01},
                                                 {static_cast<long>(middle) + 60000, 0x80},
                                                 {static_cast<long>(middle) + 400000, 0x04},
                                                 {static_cast<long>(packed.size()) - 2, 0x01},
                                                 {-2, 0}};
    for (auto [at, flip] : damages) {
      SCOPED_TRACE("damage at " + std::to_string(at));
      std::vector<unsigned char> stream = packed;
      if (at >= 0) stream[static_cast<size_t>(at)] ^= static_cast<unsigned char>(flip);
      if (at == -2) stream.resize(middle + 200000);
      std::vector<unsigned char> fileBytes(offset, 0x5a);
      fileBytes.insert(fileBytes.end(), stream.begin(), stream.end());
      fileBytes.insert(fileBytes.end(), 37, 0xa5);
      FILE *out = std::fopen(path.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      ASSERT_EQ(std::fwrite(fileBytes.data(), 1, fileBytes.size(), out), fileBytes.size());
      ASSERT_EQ(std::fclose(out), 0);

      InflateWorkspace::SplitCounts one, two;
      Result alone = readStream(path, offset, stream.size(), data.size(), EnvironmentSwitches::Split::Never, one);
      Result split = readStream(path, offset, stream.size(), data.size(), EnvironmentSwitches::Split::Always, two);
      EXPECT_EQ(one.tried, 0u);
      EXPECT_EQ(two.tried, 1u);
      EXPECT_EQ(split.headRead, alone.headRead);
      EXPECT_EQ(split.bodyRead, alone.bodyRead);
      EXPECT_EQ(split.ended, alone.ended);
      EXPECT_EQ(split.failed, alone.failed);
      EXPECT_EQ(split.error, alone.error);
      EXPECT_EQ(split.used, alone.used);
      EXPECT_TRUE(split.bytes == alone.bytes);
      if (at == -1) {
        EXPECT_TRUE(alone.ended);
        EXPECT_TRUE(alone.bytes == data);
        // Random doubles take few copies: the window's markers are gone
        // within a few blocks. A random walk's copies keep reaching back
        // to the unknown window past the bound, and the attempt is given up.
        EXPECT_EQ(two.accepted, walk ? 0u : 1u);
      }
    }
  }
  std::remove(path.c_str());
}

// A false boundary the search meets first: in the middle of the stream a
// stored block holds another deflate stream, whose dynamic blocks pass the
// screening and inflate well with markers. The first part does not end
// there, so the attempt is given up, and the bytes are one thread's.
TEST(InflatedRangeSplit, RefusesABoundaryTheFirstPartDoesNotEndAt) {
  if (!makeIsalInflater()) GTEST_SKIP() << "two threads need ISA-L, which this build lacks";
  std::mt19937 random(3);
  std::vector<unsigned char> data(1u << 22), embedded(1u << 19);
  for (unsigned char &byte : data) byte = static_cast<unsigned char>(random() % 200);
  for (unsigned char &byte : embedded) byte = static_cast<unsigned char>(random() % 100);
  uLongf embeddedLength = compressBound(embedded.size());
  std::vector<unsigned char> inner(embeddedLength);
  ASSERT_EQ(compress2(inner.data(), &embeddedLength, embedded.data(), embedded.size(), 6), Z_OK);
  inner.resize(embeddedLength);

  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 6), Z_OK);
  std::vector<unsigned char> stream(compressBound(data.size() + inner.size()) + 4096);
  z.next_out = stream.data();
  z.avail_out = static_cast<uInt>(stream.size());
  auto feed = [&](unsigned char *bytes, size_t n, int flush) {
    z.next_in = bytes;
    z.avail_in = static_cast<uInt>(n);
    return deflate(&z, flush);
  };
  ASSERT_EQ(feed(data.data(), data.size() / 2, Z_NO_FLUSH), Z_OK);
  ASSERT_EQ(deflateParams(&z, 0, Z_DEFAULT_STRATEGY), Z_OK);
  ASSERT_EQ(feed(inner.data(), inner.size(), Z_FULL_FLUSH), Z_OK);
  ASSERT_EQ(deflateParams(&z, 6, Z_DEFAULT_STRATEGY), Z_OK);
  ASSERT_EQ(feed(data.data() + data.size() / 2, data.size() / 2, Z_FINISH), Z_STREAM_END);
  stream.resize(z.total_out);
  deflateEnd(&z);

  const std::string path = testing::TempDir() + "inflated_range_false_" + std::to_string(getpid());
  FILE *out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fwrite(stream.data(), 1, stream.size(), out), stream.size());
  ASSERT_EQ(std::fclose(out), 0);
  std::vector<unsigned char> whole(data.begin(), data.begin() + static_cast<long>(data.size() / 2));
  whole.insert(whole.end(), inner.begin(), inner.end());
  whole.insert(whole.end(), data.begin() + static_cast<long>(data.size() / 2), data.end());
  InflateWorkspace::SplitCounts counts;
  Result split = readStream(path, 0, stream.size(), whole.size(), EnvironmentSwitches::Split::Always, counts);
  std::remove(path.c_str());
  EXPECT_TRUE(split.ended);
  EXPECT_TRUE(split.bytes == whole);
  EXPECT_EQ(counts.tried, 1u);
  EXPECT_EQ(counts.refuted, 1u);
  EXPECT_EQ(counts.accepted, 0u);
}

}  // namespace
