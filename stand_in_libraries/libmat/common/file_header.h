// The 128-byte header that starts MAT-files of versions 5 to 7.3: the
// writer's text (116 bytes), where the subsystem data element lies (8
// bytes), the version (2 bytes) and the writer's byte order (2 bytes: "IM"
// written little-endian, "MI" big-endian). The version and the offset are
// numbers in the writer's byte order.
#ifndef STAND_IN_LIBRARIES_LIBMAT_COMMON_FILE_HEADER_H
#define STAND_IN_LIBRARIES_LIBMAT_COMMON_FILE_HEADER_H

#include <cstdint>
#include <string>

#include "common/file_bytes.h"

constexpr uint64_t kFileHeaderBytes = 128;
constexpr uint64_t kHeaderTextBytes = 116;
constexpr uint64_t kSubsystemOffsetAt = 116;  // 8 bytes: the subsystem data element's offset
constexpr uint16_t kHeaderVersion5 = 0x0100;   // versions 5, 6 and 7
constexpr uint16_t kHeaderVersion73 = 0x0200;  // version 7.3 (an HDF5 file behind it)

struct FileHeader {
  std::string text;              // the writer's text, trailing spaces and NULs dropped
  uint64_t subsystemOffset = 0;  // 0: the file has no subsystem data element (8 spaces)
  uint16_t version = 0;
  bool bigEndian = false;        // the writer's byte order
  bool swapBytes = false;        // the file was written in the other byte order than this host's
};

// Reads the header at the start of `file`; false if the file is shorter
// than the header or names neither byte order ("IM", "MI").
bool readFileHeader(const FileBytes &file, FileHeader &header);

#endif
