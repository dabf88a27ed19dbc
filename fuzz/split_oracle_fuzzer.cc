// A large read on two threads, with the same read on one thread as the
// oracle. Each input makes a zlib stream and damages it: its first bytes
// choose the data (noise, a random walk, runs, or the input itself
// repeated), its length and deflate level; the rest are changes (byte
// position as a fraction of the stream, weighted toward its middle where
// the second thread starts, and a value to XOR), and a cut. The stream is
// read through InflatedRange both ways; any difference in the bytes, the
// verdict, the break's text or the compressed bytes used aborts.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "common/inflated_range.h"
#include "scratch_file.h"

namespace {

struct Outcome {
  bool read = false, ended = false, failed = false;
  const char *error = "";
  uint64_t used = 0;
  std::vector<unsigned char> bytes;
};

Outcome readOnce(size_t length, size_t streamLength, EnvironmentSwitches::Split split) {
  FileBytes file;
  Outcome outcome;
  if (!file.open(scratchFilePath())) std::abort();
  InflateWorkspace workspace;
  workspace.split = split;
  InflatedRange range(file, 0, streamLength, &workspace);
  outcome.bytes.assign(length, 0);
  outcome.read = range.read(outcome.bytes.data(), 16) && range.read(outcome.bytes.data() + 16, length - 16);
  outcome.ended = outcome.read && range.endsHere();
  outcome.failed = range.failed();
  outcome.error = range.errorText();
  outcome.used = range.compressedBytesUsed();
  if (!outcome.read) outcome.bytes.clear();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  createScratchFile("split_oracle");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  const unsigned kind = data[0] % 4, level = 1 + data[1] % 9;
  const size_t length = (size_t(64) << 10) + (size_t(data[2]) << 12);  // 64 KiB to 1 MiB
  std::mt19937 random(data[3]);
  std::vector<unsigned char> plain(length);
  double walk = 0;
  for (size_t i = 0; i < length; i += 8) {
    double value = kind == 0 ? static_cast<double>(random()) : std::round((walk += (random() % 2001) / 1000.0 - 1) * 64);
    std::memcpy(&plain[i], &value, 8);
  }
  if (kind == 2)
    for (size_t i = 0; i < length; ++i) plain[i] = static_cast<unsigned char>((i / 997) % 7);
  if (kind == 3 && size > 4)
    for (size_t i = 0; i < length; ++i) plain[i] = data[4 + i % (size - 4)];
  uLongf packedLength = compressBound(length);
  std::vector<unsigned char> stream(packedLength);
  if (compress2(stream.data(), &packedLength, plain.data(), length, static_cast<int>(level)) != Z_OK) std::abort();
  stream.resize(packedLength);
  // Changes: 3 bytes each, a position around the middle and a value.
  for (size_t at = 4; kind != 3 && at + 3 <= size; at += 3) {
    if (data[at] == 0xff) {  // a cut
      stream.resize(std::max<size_t>(2, stream.size() * data[at + 1] / 256));
      continue;
    }
    long spread = static_cast<long>(stream.size()) / 8;
    long offset = (static_cast<long>(data[at] << 8 | data[at + 1]) - 32768) * spread / 32768;
    size_t where = static_cast<size_t>(std::max<long>(0, std::min<long>(static_cast<long>(stream.size()) - 1,
                                                                      static_cast<long>(stream.size() / 2) + offset)));
    stream[where] ^= data[at + 2];
  }
  writeScratchFile(stream.data(), stream.size());
  Outcome one = readOnce(length, stream.size(), EnvironmentSwitches::Split::Never);
  Outcome two = readOnce(length, stream.size(), EnvironmentSwitches::Split::Always);
  if (one.read != two.read || one.ended != two.ended || one.failed != two.failed ||
      std::strcmp(one.error, two.error) != 0 || one.used != two.used || one.bytes != two.bytes)
    std::abort();
  return 0;
}
