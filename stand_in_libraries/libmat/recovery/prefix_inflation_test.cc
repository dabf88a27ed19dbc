// The bytes before a loss, inflated fast, against zlib's own streaming
// inflate of the same bytes: streams of smooth doubles, text and random
// bytes, made by zlib at levels 0 to 9, with blocks of many sizes (the
// small ones mix fixed and stored blocks in), with fixed codes only, and
// with all of these in one stream; cut at every byte near block
// boundaries, near the stream's end and at random places, whole, and
// damaged before the cut. Each cut must give zlib's output, byte for byte,
// and zlib's ending. Where the build has ISA-L (and MAT_INFLATER does not
// ask for zlib), most of the output must come from it.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/environment_switches.h"
#include "common/inflater.h"
#include "recovery/prefix_inflation.h"

namespace {

using End = PrefixInflation::End;

class Bytes : public CompressedBytes {
 public:
  explicit Bytes(const std::string &data) : data_(data) {}
  uint64_t size() const override { return data_.size(); }
  bool read(uint64_t offset, unsigned char *out, size_t length) const override {
    if (offset > data_.size() || length > data_.size() - offset) return false;
    std::memcpy(out, data_.data() + offset, length);
    return true;
  }

 private:
  const std::string &data_;
};

std::string doubles(size_t count, unsigned seed) {
  std::mt19937_64 random(seed);
  std::string bytes(count * sizeof(double), '\0');
  double value = 0;
  for (size_t i = 0; i < count; ++i) {
    value += std::round((static_cast<double>(random() % 2001) - 1000) / 10) / 100;
    std::memcpy(&bytes[i * sizeof value], &value, sizeof value);
  }
  return bytes;
}

std::string text(size_t length, unsigned seed) {
  static const char *const kWords[] = {"inflate ", "block ", "boundary ", "window,\n", "symbol ", "the ", "of "};
  std::mt19937 random(seed);
  std::string bytes;
  while (bytes.size() < length) bytes += kWords[random() % (sizeof kWords / sizeof kWords[0])];
  bytes.resize(length);
  return bytes;
}

std::string randomBytes(size_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(length, '\0');
  for (char &c : bytes) c = static_cast<char>(random());
  return bytes;
}

// How zlib makes a part of a stream.
struct Deflating {
  int level, memLevel, strategy;
};

// A zlib stream of `parts`, each deflated its own way (deflateParams ends
// a block where the way changes) and flushed to a byte boundary after it.
std::string deflateParts(const std::vector<std::pair<std::string, Deflating>> &parts) {
  z_stream z{};
  const Deflating &first = parts.front().second;
  EXPECT_EQ(deflateInit2(&z, first.level, Z_DEFLATED, MAX_WBITS, first.memLevel, first.strategy), Z_OK);
  std::string out;
  std::vector<unsigned char> buffer(1 << 16);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      EXPECT_EQ(deflateParams(&z, parts[i].second.level, parts[i].second.strategy), Z_OK);
      out.append(reinterpret_cast<char *>(buffer.data()), buffer.size() - z.avail_out);
    }
    const std::string &data = parts[i].first;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    const int flush = i + 1 == parts.size() ? Z_FINISH : Z_SYNC_FLUSH;
    int status = Z_OK;
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      status = deflate(&z, flush);
      out.append(reinterpret_cast<char *>(buffer.data()), buffer.size() - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  }
  deflateEnd(&z);
  return out;
}

// The byte offsets of the stream's block boundaries, as zlib walks them.
std::vector<size_t> blockBoundaries(const std::string &stream) {
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  std::vector<size_t> boundaries;
  std::vector<unsigned char> buffer(1 << 16);
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  for (int status = Z_OK; status == Z_OK;) {
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    status = inflate(&z, Z_BLOCK);
    if ((z.data_type & 128) != 0) boundaries.push_back(stream.size() - z.avail_in);
  }
  inflateEnd(&z);
  return boundaries;
}

struct Inflated {
  std::string bytes;
  End end = End::Broken;
};

// zlib's streaming inflate of the stream's first `length` bytes.
Inflated zlibInflate(const std::string &stream, size_t length) {
  Inflated result;
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  std::vector<unsigned char> buffer(1 << 16);
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.data()));
  z.avail_in = static_cast<uInt>(length);
  int status = Z_OK;
  do {
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    status = inflate(&z, Z_NO_FLUSH);
    result.bytes.append(reinterpret_cast<char *>(buffer.data()), buffer.size() - z.avail_out);
  } while (status == Z_OK && z.avail_out == 0);
  inflateEnd(&z);
  result.end = status == Z_STREAM_END                     ? End::Ended
               : status == Z_OK || status == Z_BUF_ERROR ? End::OutOfInput
                                                         : End::Broken;
  return result;
}

const char *endName(End end) {
  switch (end) {
    case End::Ended: return "ended";
    case End::OutOfInput: return "out of input";
    case End::Broken: return "broken";
    case End::OutputFailed: return "output failed";
  }
  return "?";
}

// Small pieces, so that streams of a few hundred KiB pass through every
// way of feeding ISA-L: the usual pieces, the searches on the way, the
// fine tail.
PrefixPieces smallPieces(size_t finePiece) {
  PrefixPieces pieces;
  pieces.shortest = 0;
  pieces.piece = 4096;
  pieces.finePiece = finePiece;
  pieces.fineTail = 1024;
  pieces.searchEvery = 16384;
  pieces.searchSpan = 2048;
  return pieces;
}

struct Tally {
  uint64_t cuts = 0, output = 0, fast = 0;
};

// Inflates the stream's first `length` bytes both ways and compares.
void checkCut(const std::string &name, const std::string &stream, size_t length, const PrefixPieces &pieces,
              Tally &tally) {
  const Inflated expected = zlibInflate(stream, length);
  ScratchFile out;
  ASSERT_TRUE(out.open());
  const PrefixInflation got = inflatePrefix(Bytes(stream), length, out, uint64_t(1) << 40, pieces);
  std::string bytes(static_cast<size_t>(out.size()), '\0');
  ASSERT_TRUE(out.readAt(0, &bytes[0], bytes.size()));
  ++tally.cuts;
  tally.output += bytes.size();
  tally.fast += got.fastBytes;
  EXPECT_EQ(endName(got.end), std::string(endName(expected.end))) << name << ", cut after " << length << " bytes";
  if (bytes != expected.bytes) {
    size_t same = 0;
    while (same < std::min(bytes.size(), expected.bytes.size()) && bytes[same] == expected.bytes[same]) ++same;
    ADD_FAILURE() << name << ", cut after " << length << " bytes: " << bytes.size() << " bytes, zlib "
                  << expected.bytes.size() << ", the same for the first " << same << "; zlib took over at bit "
                  << got.zlibFromBit;
  }
  EXPECT_LE(got.fastBytes, bytes.size()) << name << ", cut after " << length << " bytes";
}

// Every byte near each of (about 24 of) the stream's block boundaries,
// every byte of its last 40, and 40 random places.
std::vector<size_t> cutsOf(const std::string &stream, std::mt19937 &random) {
  std::vector<size_t> cuts;
  const std::vector<size_t> boundaries = blockBoundaries(stream);
  EXPECT_GE(boundaries.size(), 2u);
  const size_t step = std::max<size_t>(1, boundaries.size() / 24);
  for (size_t i = 0; i < boundaries.size(); i += step) {
    for (size_t at = boundaries[i] > 3 ? boundaries[i] - 3 : 0; at <= boundaries[i] + 6; ++at) cuts.push_back(at);
  }
  for (size_t at = stream.size() > 40 ? stream.size() - 40 : 0; at <= stream.size(); ++at) cuts.push_back(at);
  for (int i = 0; i < 40; ++i) cuts.push_back(random() % (stream.size() + 1));
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  while (!cuts.empty() && cuts.back() > stream.size()) cuts.pop_back();
  return cuts;
}

TEST(PrefixInflationTest, GivesZlibsOutputAndEndingWhereverTheStreamIsCut) {
  const std::vector<std::pair<std::string, std::string>> data = {
      {"doubles", doubles(8192, 1)}, {"text", text(65536, 2)}, {"random bytes", randomBytes(32768, 3)}};
  const std::vector<std::pair<std::string, Deflating>> ways = {
      {"level 6", {6, 8, Z_DEFAULT_STRATEGY}},   {"level 1, small blocks", {1, 1, Z_DEFAULT_STRATEGY}},
      {"level 9, small blocks", {9, 2, Z_DEFAULT_STRATEGY}}, {"level 0", {0, 8, Z_DEFAULT_STRATEGY}},
      {"fixed codes", {6, 3, Z_FIXED}},          {"filtered", {5, 4, Z_FILTERED}}};
  std::mt19937 random(11);
  Tally tally;
  for (const auto &d : data) {
    for (const auto &way : ways) {
      const std::string stream = deflateParts({{d.second, way.second}});
      const std::string name = d.first + ", " + way.first;
      for (size_t cut : cutsOf(stream, random)) checkCut(name, stream, cut, smallPieces(cut % 2 ? 16 : 64), tally);
    }
  }
  // Every kind of block in one stream, with empty stored blocks between.
  std::string stream = deflateParts({{data[0].second, {6, 8, Z_DEFAULT_STRATEGY}},
                                     {data[2].second.substr(0, 10000), {0, 8, Z_DEFAULT_STRATEGY}},
                                     {data[1].second, {6, 8, Z_FIXED}},
                                     {data[0].second.substr(0, 20000), {1, 8, Z_DEFAULT_STRATEGY}}});
  for (size_t cut : cutsOf(stream, random)) checkCut("mixed blocks", stream, cut, smallPieces(64), tally);
  // With the usual pieces: a stream this short inflates with zlib alone.
  for (size_t cut : {size_t(0), size_t(1), size_t(2), stream.size() / 2, stream.size() - 4, stream.size()}) {
    checkCut("mixed blocks, usual pieces", stream, cut, PrefixPieces(), tally);
  }
  // Damaged: a byte changed, the stream cut after it.
  for (int i = 0; i < 300; ++i) {
    const std::string &from = i % 3 == 0 ? data[0].second : i % 3 == 1 ? data[1].second : data[2].second;
    std::string damaged = deflateParts({{from, {i % 10, 1 + i % 9, Z_DEFAULT_STRATEGY}}});
    const size_t at = 2 + random() % (damaged.size() - 2);
    damaged[at] = static_cast<char>(damaged[at] ^ (1 + random() % 255));
    const size_t cut = std::min(damaged.size(), at + 1 + random() % 3000);
    checkCut("damaged at byte " + std::to_string(at), damaged, i % 4 == 0 ? damaged.size() : cut, smallPieces(64),
             tally);
  }
  EXPECT_GT(tally.cuts, 3000u);
  if (makeIsalInflater() != nullptr && environmentSwitches().inflater != EnvironmentSwitches::Inflater::Zlib) {
    EXPECT_GT(tally.fast, tally.output / 2) << "of " << tally.output << " bytes, ISA-L decoded " << tally.fast;
  } else {
    EXPECT_EQ(tally.fast, 0u);
  }
}

}  // namespace
