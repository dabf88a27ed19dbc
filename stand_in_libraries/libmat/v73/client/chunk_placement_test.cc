// Placing stored chunks into an array on two threads. Many chunks, some
// deflated and some stored as they are, edge chunks reaching beyond the
// array, written to the file in shuffled order, must land where the grid
// puts them: straight into the block, row by row, or through the element
// store's conversions. A damaged chunk fails the placement cleanly, and
// the lowest damaged one is reported however the threads share the work.
// (The sanitizer build watches the threads.)
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/file_bytes.h"
#include "v73/client/chunk_placement.h"

namespace {

using namespace mat_v73;

// Element (i, j) has the value i * 1000 + j. It is stored as a double, or
// as a 16-byte compound of that value as a big-endian int32 at byte 4 and
// its negative as a little-endian float at byte 8.
void putElement(bool compound, uint64_t i, uint64_t j, unsigned char *out) {
  double value = static_cast<double>(i * 1000 + j);
  if (!compound) {
    std::memcpy(out, &value, 8);
    if (byte_order::hostIsBigEndian()) std::reverse(out, out + 8);
    return;
  }
  uint32_t number = static_cast<uint32_t>(i * 1000 + j);
  for (int b = 0; b < 4; ++b) out[4 + b] = static_cast<unsigned char>(number >> (24 - 8 * b));
  float negative = -static_cast<float>(value);
  std::memcpy(out + 8, &negative, 4);
  if (byte_order::hostIsBigEndian()) std::reverse(out + 8, out + 12);
}

struct Layout {
  uint64_t dims[2];
  uint64_t chunk[2];
  bool compound;
};

// A chunked dataset in a file: its chunk list, every third chunk stored as
// it is and the others deflated.
struct ChunkedFile {
  ChunkList list;
  FileBytes bytes;
  std::vector<std::vector<unsigned char>> stored;  // each chunk as written
};

void writeChunks(const Layout &layout, const std::string &path, ChunkedFile &out) {
  size_t size = layout.compound ? 16 : 8;
  ChunkGrid &grid = out.list.grid;
  grid.rank = 2;
  grid.elementSize = size;
  for (int d = 0; d < 2; ++d) {
    grid.dims[d] = layout.dims[d];
    grid.chunk[d] = layout.chunk[d];
  }
  uint64_t count = chunkCountOf(grid);
  out.stored.resize(count);
  out.list.chunks.resize(count);
  for (uint64_t n = 0; n < count; ++n) {
    uint64_t origin[kMaxChunkRank];
    originOf(grid, n, origin);
    std::vector<unsigned char> chunk(layout.chunk[0] * layout.chunk[1] * size, 0xEE);
    for (uint64_t a = 0; a < layout.chunk[0]; ++a) {
      for (uint64_t b = 0; b < layout.chunk[1]; ++b) {
        uint64_t i = origin[0] + a, j = origin[1] + b;
        if (i < layout.dims[0] && j < layout.dims[1]) {
          putElement(layout.compound, i, j, &chunk[(a * layout.chunk[1] + b) * size]);
        }
      }
    }
    out.list.chunks[n].deflated = n % 3 != 0;
    if (out.list.chunks[n].deflated) {
      uLongf length = compressBound(chunk.size());
      std::vector<unsigned char> deflated(length);
      compress2(deflated.data(), &length, chunk.data(), chunk.size(), 6);
      deflated.resize(length);
      chunk = deflated;
    }
    out.stored[n] = chunk;
  }
  // The chunks lie in the file in shuffled order, after a few bytes.
  std::vector<uint64_t> order(count);
  for (uint64_t n = 0; n < count; ++n) order[n] = n;
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  std::string content(100, 'h');
  for (uint64_t n : order) {
    out.list.chunks[n].offset = content.size();
    out.list.chunks[n].bytes = out.stored[n].size();
    content.append(out.stored[n].begin(), out.stored[n].end());
  }
  FILE *file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), file), content.size());
  std::fclose(file);
  ASSERT_TRUE(out.bytes.open(path.c_str()));
}

// The source whose elements are the chunks' elements, with one target per
// value of an element.
DataSource sourceOf(const Layout &layout) {
  DataSource source;
  source.kind = SourceKind::Chunks;
  source.elements = layout.dims[0] * layout.dims[1];
  source.elementSize = layout.compound ? 16 : 8;
  if (!layout.compound) {
    source.targets.push_back({BlockRole::Real, {ArrayClass::Double, byte_order::hostIsBigEndian(), 0}});
  } else {
    source.targets.push_back({BlockRole::Real, {ArrayClass::Int32, !byte_order::hostIsBigEndian(), 4}});
    source.targets.push_back({BlockRole::Imaginary, {ArrayClass::Single, byte_order::hostIsBigEndian(), 8}});
  }
  return source;
}

TEST(V73ChunkPlacement, ManyChunksLandWhereTheGridPutsThem) {
  const Layout layouts[] = {
      {{37, 23}, {4, 3}, false},    // edge chunks in both dimensions, rows of 3
      {{50, 6}, {7, 6}, false},     // rows span the array: chunks go straight in
      {{300, 1}, {1, 1}, false},    // one element per chunk
      {{29, 31}, {5, 8}, true},     // a compound, converted and byte-swapped
  };
  std::string path = ::testing::TempDir() + "v73_chunk_placement.bin";
  for (const Layout &layout : layouts) {
    SCOPED_TRACE(std::to_string(layout.dims[0]) + "x" + std::to_string(layout.dims[1]));
    ChunkedFile file;
    writeChunks(layout, path, file);
    uint64_t elements = layout.dims[0] * layout.dims[1];
    ASSERT_TRUE(isSoundChunkList(file.list, elements * file.list.grid.elementSize,
                                 file.bytes.size()));
    DataSource source = sourceOf(layout);
    std::vector<double> real(elements, -1);
    std::vector<float> imaginary(elements, 1);
    ArrayBlocks blocks;
    blocks.blocks[0] = {real.data(), ArrayClass::Double, elements};
    blocks.blocks[1] = {imaginary.data(), ArrayClass::Single, elements};
    ElementStore store(source, blocks);
    ASSERT_TRUE(store.valid());
    ChunkFault fault;
    ASSERT_TRUE(placeChunks(file.list, file.bytes, store, &fault)) << fault.why;
    for (uint64_t i = 0; i < layout.dims[0]; ++i) {
      for (uint64_t j = 0; j < layout.dims[1]; ++j) {
        double value = static_cast<double>(i * 1000 + j);
        ASSERT_EQ(real[i * layout.dims[1] + j], value) << i << "," << j;
        if (layout.compound) {
          ASSERT_EQ(imaginary[i * layout.dims[1] + j], -static_cast<float>(value));
        }
      }
    }
  }
  std::remove(path.c_str());
}

TEST(V73ChunkPlacement, TheLowestDamagedChunkStopsThePlacement) {
  const Layout layout = {{64, 40}, {4, 2}, false};  // 320 chunks
  std::string path = ::testing::TempDir() + "v73_chunk_damage.bin";
  ChunkedFile file;
  writeChunks(layout, path, file);
  // Chunks 170 and 290, both deflated: the last byte of each, part of its
  // Adler-32, changed in the file.
  FILE *changed = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(changed, nullptr);
  for (uint64_t n : {uint64_t(290), uint64_t(170)}) {
    ASSERT_TRUE(file.list.chunks[n].deflated);
    const StoredChunk &chunk = file.list.chunks[n];
    std::fseek(changed, static_cast<long>(chunk.offset + chunk.bytes - 1), SEEK_SET);
    std::fputc(file.stored[n].back() ^ 0x5A, changed);
  }
  std::fclose(changed);
  ASSERT_TRUE(file.bytes.close() && file.bytes.open(path.c_str()));
  uint64_t elements = layout.dims[0] * layout.dims[1];
  DataSource source = sourceOf(layout);
  // The threads take runs of chunks in whatever order they get to them: the
  // same chunk is reported every time, at the same offset, whether the
  // store keeps the values or discards them (as an examination's does).
  uint64_t firstAt = 0;
  for (int round = 0; round < 20; ++round) {
    bool discard = round % 2 == 1;
    std::vector<double> real(discard ? 0 : elements);
    ArrayBlocks blocks;
    blocks.blocks[0] = {discard ? nullptr : real.data(), ArrayClass::Double, elements};
    ElementStore store(source, blocks, discard);
    ASSERT_TRUE(store.valid());
    ChunkFault fault;
    ASSERT_FALSE(placeChunks(file.list, file.bytes, store, &fault));
    EXPECT_EQ(fault.chunk, 170u);
    EXPECT_EQ(fault.why, "Adler-32 mismatch at the end of its deflate stream");
    const StoredChunk &chunk = file.list.chunks[170];
    EXPECT_GE(fault.at, chunk.offset);
    EXPECT_LE(fault.at, chunk.offset + chunk.bytes);
    if (round == 0) firstAt = fault.at;
    EXPECT_EQ(fault.at, firstAt);
    // Every chunk before it was placed.
    if (!discard) {
      EXPECT_EQ(real[(168 / 20) * 4 * 40 + (168 % 20) * 2], static_cast<double>((168 / 20) * 4 * 1000 + (168 % 20) * 2));
    }
  }
  std::remove(path.c_str());
}

}  // namespace
