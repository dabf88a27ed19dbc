// libFuzzer target with an oracle that knows the truth: each input picks
// one intact compressed MAT-file among the originals and says how to damage
// it (bytes changed or set, a 4 KiB page zeroed, the file cut). Where every
// change lies inside compressed streams (version 7 elements, version 7.3
// deflated chunks) or in the part cut off, and at least one stream still
// there lost a byte or no longer inflates (by zlib) to exactly what it held,
// the file is damaged beyond doubt: a stream's data cannot change without
// its Adler-32 failing but with probability 2^-32. (Some bits of a stream
// carry no data, the padding after its last block among them: a change
// there leaves the data as it was, and is no damage.) kestrum
// must then not report "Done", and the examination must find damage. And
// whatever the damage, the two agree: a file kestrum cannot read whole is
// one the examination finds damaged or cannot examine.
//
// The originals come from the folder named by ORACLE_ORIGINALS: each
// NAME.mat beside NAME.streams, one "offset length" line per compressed
// stream (fuzz/make_oracle_originals.py writes both).
#include <dirent.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "diagnose_mat_file.h"
#include "examination.h"
#include "open_descriptors.h"
#include "scratch_file.h"

namespace {

struct Stream {
  uint64_t offset, length;
};

struct Original {
  std::string name;
  std::vector<uint8_t> bytes;
  std::vector<Stream> streams;
};

std::vector<Original> originals;

void loadOriginals() {
  const char *folder = std::getenv("ORACLE_ORIGINALS");
  if (folder == nullptr) {
    std::fputs("ORACLE_ORIGINALS must name the folder of original files\n", stderr);
    std::exit(2);
  }
  DIR *dir = opendir(folder);
  if (dir == nullptr) std::exit(2);
  std::vector<std::string> names;
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mat") == 0) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    Original original;
    original.name = name;
    std::string path = std::string(folder) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    original.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::ifstream list(path.substr(0, path.size() - 4) + ".streams");
    Stream stream;
    while (list >> stream.offset >> stream.length) {
      if (stream.length != 0 && stream.offset + stream.length <= original.bytes.size()) {
        original.streams.push_back(stream);
      }
    }
    if (!original.streams.empty()) originals.push_back(std::move(original));
  }
  if (originals.empty()) {
    std::fputs("no original with compressed streams found\n", stderr);
    std::exit(2);
  }
}

uint32_t word(const uint8_t *data) {
  return data[0] | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
}

// Applies one 8-byte operation: a kind, a position (4 bytes), a length and
// a value. Positions may be taken inside a stream, near its end if asked,
// where the damage that checks miss most easily lies.
void apply(const Original &original, const uint8_t *op, std::vector<uint8_t> &file) {
  uint8_t kind = op[0];
  uint64_t position = word(op + 1);
  uint8_t length = op[5], value = op[6], pick = op[7];
  if (kind & 0x10) {
    const Stream &stream = original.streams[pick % original.streams.size()];
    uint64_t span = (kind & 0x20) ? std::min<uint64_t>(stream.length, 64) : stream.length;
    position = stream.offset + stream.length - span + position % span;
  }
  if (file.empty()) return;
  position %= file.size();
  switch (kind & 3) {
    case 0:
      file[position] ^= value == 0 ? 1 : value;
      break;
    case 1:
      std::fill(file.begin() + position, file.begin() + std::min<uint64_t>(file.size(), position + length % 64 + 1),
                value);
      break;
    case 2: {
      uint64_t page = position / 4096 * 4096;
      std::fill(file.begin() + page, file.begin() + std::min<uint64_t>(file.size(), page + 4096), 0);
      break;
    }
    default:
      file.resize(position);
  }
}

// The bytes the zlib stream `data` inflates to, and whether it ends with
// its Adler-32 right exactly at its last byte; at most `most` bytes.
bool inflateWhole(const uint8_t *data, size_t size, size_t most, std::string &out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  out.assign(most + 1, '\0');
  stream.next_in = const_cast<Bytef *>(data);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = reinterpret_cast<Bytef *>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  int status = inflate(&stream, Z_FINISH);
  out.resize(out.size() - stream.avail_out);
  bool whole = status == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  return whole;
}

// True if the stream, changed in `file`, still inflates to exactly what it
// held in the original.
bool sameData(const Original &original, const Stream &stream, const std::vector<uint8_t> &file) {
  std::string before, after;
  const size_t most = static_cast<size_t>(stream.length) * 1032 + 64;
  return inflateWhole(original.bytes.data() + stream.offset, stream.length, most, before) &&
         inflateWhole(file.data() + stream.offset, stream.length, most, after) && before == after;
}

bool inStream(const Original &original, uint64_t at) {
  for (const Stream &stream : original.streams) {
    if (at >= stream.offset && at < stream.offset + stream.length) return true;
  }
  return false;
}

// True if the damage is certain: every changed byte lies in a stream or in
// the part cut off, and some stream that is still there, whole or in part,
// lost or changed a byte. (A cut between elements leaves a shorter file
// that is sound as far as it goes.)
bool certainlyDamaged(const Original &original, const std::vector<uint8_t> &file) {
  for (uint64_t at = 0; at < file.size(); ++at) {
    if (file[at] != original.bytes[at] && !inStream(original, at)) return false;
  }
  for (const Stream &stream : original.streams) {
    if (stream.offset > file.size()) continue;  // cut off whole
    if (file.size() < stream.offset + stream.length) return true;  // cut inside
    if (!std::equal(file.begin() + stream.offset, file.begin() + stream.offset + stream.length,
                    original.bytes.begin() + stream.offset) &&
        !sameData(original, stream, file)) {
      return true;
    }
  }
  return false;
}

bool damageFound(const FileExamination &examination) {
  if (examination.stop.found || examination.fileFault.found) return true;
  if (!examination.skipped.empty() || examination.trailing.found) return true;
  for (const VariableExamination &v : examination.variables) {
    if (v.fault.found) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  loadOriginals();
  createScratchFile("damage-oracle-fuzz");
  silenceStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const Original &original = originals[data[0] % originals.size()];
  std::vector<uint8_t> file = original.bytes;
  for (size_t at = 1; at + 8 <= size; at += 8) apply(original, data + at, file);
  writeScratchFile(file.data(), file.size());
  const bool certain = certainlyDamaged(original, file);
  OpenDescriptors before;
  const int status = diagnoseMatFile(scratchFilePath());
  std::fflush(stdout);
  before.closeTheRest();
  FileExamination examination;
  std::string why;
  const bool examined = examineFile(scratchFilePath(), examination, why);
  before.closeTheRest();
  if (certain && status == 0) {
    std::fprintf(stderr, "kestrum says Done for %s with a compressed stream damaged\n",
                 original.name.c_str());
    std::abort();
  }
  if (status != 0 && examined && !damageFound(examination)) {
    std::fprintf(stderr, "kestrum fails on damaged %s and the examination finds nothing\n",
                 original.name.c_str());
    std::abort();
  }
  if (certain && examined && !damageFound(examination)) {
    std::fprintf(stderr, "the examination finds %s intact with a compressed stream damaged\n",
                 original.name.c_str());
    std::abort();
  }
  return 0;
}
