#include "v73/first_bytes.h"

#include <cstring>

#include "common/byte_order.h"
#include "common/file_header.h"

namespace mat_v73 {

namespace {

// libhdf5 looks for its signature at 0 and at each power of two from 512.
const unsigned char kSignature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1A, '\n'};

bool findSuperblock(const FileBytes &file, uint64_t &superblock) {
  for (uint64_t at = 0; at < file.size(); at = at == 0 ? 512 : at * 2) {
    unsigned char bytes[sizeof kSignature];
    if (!file.readAt(at, bytes, sizeof bytes)) return false;
    if (std::memcmp(bytes, kSignature, sizeof kSignature) == 0) {
      superblock = at;
      return true;
    }
  }
  return false;
}

}  // namespace

bool hasVersion73Header(const FileBytes &file) {
  FileHeader header;
  return readFileHeader(file, header) && header.version == kHeaderVersion73;
}

void examineHeader(const FileBytes &file, FileExamination &examination) {
  FileHeader header;
  if (readFileHeader(file, header)) {
    examination.headerText = header.text;
    examination.bigEndian = header.bigEndian;
  }
  uint64_t superblock = 0;
  unsigned char version = 0;
  if (findSuperblock(file, superblock) && file.readAt(superblock + 8, &version, 1)) {
    examination.superblockVersion = version;
  }
}

// Versions 0 and 1 give the sizes of addresses at byte 13 and the base
// address at 24 (28 in version 1); versions 2 and 3 at bytes 9 and 12. The
// end-of-file address, the third address from the base address on, counts
// from the start of the file, user block included.
bool declaredFileBytes(const FileBytes &file, uint64_t &bytes) {
  uint64_t superblock = 0;
  unsigned char head[64];
  if (!findSuperblock(file, superblock) || !file.readAt(superblock, head, sizeof head)) return false;
  unsigned version = head[8];
  if (version > 3) return false;
  unsigned size = version <= 1 ? head[13] : head[9];
  unsigned baseAt = version == 0 ? 24 : version == 1 ? 28 : 12;
  if (size != 4 && size != 8) return false;
  const unsigned char *end = head + baseAt + 2 * size;
  const bool swap = byte_order::hostIsBigEndian();  // HDF5 addresses are little-endian
  bytes = size == 4 ? byte_order::load<uint32_t>(end, swap) : byte_order::load<uint64_t>(end, swap);
  return true;
}

}  // namespace mat_v73
