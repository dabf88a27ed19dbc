/*
 * Parses the 128-byte header. The byte-order mark decides whether the version and the subsystem
 * offset are swapped, and the text is kept without its trailing padding.
 */
#include "common/file_header.h"

#include <cstring>

#include "common/byte_order.h"

namespace {

constexpr size_t kVersionAt = 124;
constexpr size_t kByteOrderAt = 126;

}  // namespace

bool readFileHeader(const FileBytes &file, FileHeader &header) {
  unsigned char bytes[kFileHeaderBytes];
  if (!file.readAt(0, bytes, sizeof bytes)) return false;
  const bool little = std::memcmp(bytes + kByteOrderAt, "IM", 2) == 0;
  const bool big = std::memcmp(bytes + kByteOrderAt, "MI", 2) == 0;
  if (!little && !big) return false;
  header = FileHeader();
  header.bigEndian = big;
  // Swaps only when the writer's order differs from the host's, for example a "MI" file read on a
  // little-endian host.
  header.swapBytes = big != byte_order::hostIsBigEndian();
  header.version = byte_order::load<uint16_t>(bytes + kVersionAt, header.swapBytes);
  static const unsigned char kSpaces[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  // Eight spaces mean there is no subsystem element, and subsystemOffset stays 0.
  if (std::memcmp(bytes + kSubsystemOffsetAt, kSpaces, sizeof kSpaces) != 0) {
    header.subsystemOffset = byte_order::load<uint64_t>(bytes + kSubsystemOffsetAt, header.swapBytes);
  }
  std::string text(reinterpret_cast<const char *>(bytes), kHeaderTextBytes);
  // Drops both trailing spaces and NULs; a text that is all padding leaves header.text empty.
  size_t end = text.find_last_not_of(std::string(" \0", 2));
  if (end != std::string::npos) header.text = text.substr(0, end + 1);
  return true;
}
