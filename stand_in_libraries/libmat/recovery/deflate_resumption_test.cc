// Decoding after a loss, against zlib: zlib streams of smooth doubles,
// random bytes and text, at levels 6 and 9, lose 4 KiB in their middle.
// The resumption must land on a block boundary that zlib's own inflate
// walks through, and its output must be the end of the data wherever it
// is marked provable; with room for less output, only a later boundary may
// be proven. Random bytes, and streams cut short, prove nothing.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "recovery/deflate_resumption.h"

namespace {

class Bytes : public CompressedBytes {
 public:
  // `lostBefore`: bytes before it are lost, and reading them is a fault.
  Bytes(std::string data, uint64_t lostBefore) : data_(std::move(data)), lostBefore_(lostBefore) {}
  uint64_t size() const override { return data_.size(); }
  bool read(uint64_t offset, unsigned char *out, size_t length) const override {
    if (offset > data_.size() || length > data_.size() - offset) {
      ++readsOutside;
      return false;
    }
    if (offset < lostBefore_) ++readsOfLostBytes;
    largestRead = std::max(largestRead, length);
    std::memcpy(out, data_.data() + offset, length);
    return true;
  }
  mutable int readsOutside = 0, readsOfLostBytes = 0;
  mutable size_t largestRead = 0;

 private:
  std::string data_;
  uint64_t lostBefore_;
};

class Sink : public ResumedOutput {
 public:
  bool write(const unsigned char *data, const unsigned char *flags, size_t length) override {
    bytes.append(reinterpret_cast<const char *>(data), length);
    provable.append(reinterpret_cast<const char *>(flags), length);
    return true;
  }
  bool restart() override {
    bytes.clear();
    provable.clear();
    return true;
  }
  std::string bytes, provable;
};

std::string zlibStream(const std::string &data, int level) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(&out[0]), &size, reinterpret_cast<const Bytef *>(data.data()),
                      data.size(), level),
            Z_OK);
  out.resize(size);
  return out;
}

// The bit at which each block of `stream` starts, with the bytes inflated
// before it, as zlib's inflate reports them when it stops after each block.
std::map<uint64_t, uint64_t> blockStarts(const std::string &stream, size_t dataSize) {
  std::map<uint64_t, uint64_t> starts;
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  std::string out(dataSize + 1, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef *>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  for (;;) {
    int status = inflate(&z, Z_BLOCK);
    if (status == Z_STREAM_END) break;
    if (status != Z_OK) {
      ADD_FAILURE() << "zlib: " << status;
      break;
    }
    // 128: stopped between blocks; 64: the last block was decoded.
    if ((z.data_type & 128) && !(z.data_type & 64)) starts[z.total_in * 8 - (z.data_type & 7)] = z.total_out;
  }
  inflateEnd(&z);
  return starts;
}

struct Sample {
  const char *name;
  std::string data;
};

std::vector<Sample> samples() {
  std::mt19937_64 random(7);
  std::string walk, noise(1 << 20, '\0'), text;
  std::normal_distribution<double> step(0.0, 0.01);
  double value = 100;
  for (int i = 0; i < (1 << 18); ++i) {
    value += step(random);
    walk.append(reinterpret_cast<const char *>(&value), sizeof value);
  }
  for (char &c : noise) c = static_cast<char>(random());
  std::vector<std::string> words;
  for (int i = 0; i < 400; ++i) {
    std::string word;
    for (size_t letters = 2 + random() % 8; letters > 0; --letters) word += static_cast<char>('a' + random() % 26);
    words.push_back(word);
  }
  while (text.size() < (2u << 20)) {
    // Zipf-like: the first words come up most
    double u = std::generate_canonical<double, 32>(random);
    text += words[static_cast<size_t>(words.size() * u * u * u)];
    text += random() % 12 ? " " : random() % 2 ? ".\n" : ", " + std::to_string(random() % 10000) + " ";
  }
  return {{"doubles", walk}, {"random bytes", noise}, {"text", text}};
}

TEST(DeflateResumption, ProvesTrueBoundariesAndProvableBytesOnlyAndNothingInGarbage) {
  for (const Sample &sample : samples()) {
    for (int level : {6, 9}) {
      SCOPED_TRACE(std::string(sample.name) + " at level " + std::to_string(level));
      std::string stream = zlibStream(sample.data, level);
      std::map<uint64_t, uint64_t> starts = blockStarts(stream, sample.data.size());
      ASSERT_GT(starts.size(), 12u);
      uint64_t lost = stream.size() / 2, from = lost + 4096;
      std::fill(stream.begin() + lost, stream.begin() + from, '\0');
      Bytes bytes(stream, from);
      Sink sink;
      Resumption resumed = resumeAfterLoss(bytes, from, sample.data.size(), &sink);
      ASSERT_TRUE(resumed.found) << resumed.why;
      auto start = starts.find(resumed.bit);
      ASSERT_NE(start, starts.end()) << "bit " << resumed.bit << " is not where a block starts";
      EXPECT_GE(resumed.bit, from * 8);
      EXPECT_LT(resumed.falseChanceLog2, -32);
      ASSERT_EQ(resumed.outputBytes, sample.data.size() - start->second);
      ASSERT_EQ(sink.bytes.size(), resumed.outputBytes);
      uint64_t provable = 0, wrong = 0;
      for (size_t i = 0; i < sink.bytes.size(); ++i) {
        if (!sink.provable[i]) continue;
        ++provable;
        wrong += sink.bytes[i] != sample.data[start->second + i];
      }
      EXPECT_EQ(wrong, 0u);
      EXPECT_EQ(provable, resumed.provableBytes);
      EXPECT_GT(provable, 0u);
      EXPECT_EQ(bytes.readsOutside, 0);
      EXPECT_EQ(bytes.readsOfLostBytes, 0);
      EXPECT_LE(bytes.largestRead, size_t(1) << 20);
      std::printf("%s, level %d: resumed %llu bytes after the loss, %u block headers for 2^%.1f; "
                  "%.2f%% of %llu bytes provable\n",
                  sample.name, level, static_cast<unsigned long long>(resumed.bit / 8 - from),
                  resumed.headersCounted, resumed.falseChanceLog2, 100.0 * provable / resumed.outputBytes,
                  static_cast<unsigned long long>(resumed.outputBytes));

      // Room for one byte less: that boundary fails, a later one may pass.
      Resumption later = resumeAfterLoss(bytes, from, resumed.outputBytes - 1, nullptr);
      if (later.found) {
        auto laterStart = starts.find(later.bit);
        ASSERT_NE(laterStart, starts.end()) << "bit " << later.bit << " is not where a block starts";
        EXPECT_EQ(later.outputBytes, sample.data.size() - laterStart->second);
        EXPECT_LT(later.outputBytes, resumed.outputBytes);
      } else {
        EXPECT_FALSE(later.why.empty());
      }

      // Cut short after the loss: no final block ends before a trailer.
      Bytes cut(stream.substr(0, from + (stream.size() - from) / 2), from);
      Sink cutSink;
      Resumption none = resumeAfterLoss(cut, from, sample.data.size(), &cutSink);
      EXPECT_FALSE(none.found) << "at bit " << none.bit;
      EXPECT_FALSE(none.why.empty());
      EXPECT_TRUE(cutSink.bytes.empty());
      EXPECT_EQ(cut.readsOutside + cut.readsOfLostBytes, 0);
    }
  }

  std::mt19937_64 random(5);
  for (int seed = 0; seed < 3; ++seed) {
    std::string garbage(300000, '\0');
    for (char &c : garbage) c = static_cast<char>(random());
    Bytes bytes(garbage, 1000);
    Sink sink;
    Resumption none = resumeAfterLoss(bytes, 1000, uint64_t(1) << 30, &sink);
    EXPECT_FALSE(none.found) << "at bit " << none.bit;
    EXPECT_FALSE(none.why.empty());
    EXPECT_TRUE(sink.bytes.empty());
    EXPECT_EQ(bytes.readsOutside + bytes.readsOfLostBytes, 0);
    std::printf("random bytes: %llu positions tried; %s\n", static_cast<unsigned long long>(none.positionsTried),
                none.why.c_str());
    Resumption tooLate = resumeAfterLoss(bytes, garbage.size() - 5, uint64_t(1) << 30, &sink);
    EXPECT_FALSE(tooLate.found);
    EXPECT_FALSE(tooLate.why.empty());
  }
}

}  // namespace
