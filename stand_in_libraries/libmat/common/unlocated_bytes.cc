/*
 * Records where locating ends in a FileExamination, scanning trailing bytes for zeros in 4096-byte
 * pieces.
 */
#include "common/unlocated_bytes.h"

#include <algorithm>

bool allZeros(const FileBytes &file, uint64_t offset) {
  unsigned char piece[4096];
  for (uint64_t at = offset; at < file.size(); at += sizeof piece) {
    // The last piece may be short: for 10000 bytes from the offset, pieces of 4096, 4096 and 1808.
    size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof piece, file.size() - at));
    // A failed read counts as not all zeros.
    if (!file.readAt(at, piece, n)) return false;
    if (std::any_of(piece, piece + n, [](unsigned char c) { return c != 0; })) return false;
  }
  // An offset at or past the end reads nothing and gives true.
  return true;
}

void noteTrailing(const FileBytes &file, uint64_t offset, FileExamination &examination) {
  examination.trailing.found = true;
  examination.trailing.at = offset;
  examination.trailing.bytes = file.size() - offset;
  examination.trailing.zeros = allZeros(file, offset);
}

void stopAt(FileExamination &examination, uint64_t offset, const std::string &why) {
  examination.stop.found = true;
  examination.stop.what = why;
  examination.stop.placed = true;
  examination.stop.at = offset;
}
