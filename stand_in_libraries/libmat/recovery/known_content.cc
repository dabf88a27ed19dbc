/*
 * Reads the known bytes of a damaged variable's stored form, with one state per byte. PlainContent
 * takes them from the file and marks as unknown whatever lies past the file's end or inside a lost
 * range. DecodedContent joins two scratch files of inflated output: the decoded start, and the
 * bytes decoded after the last loss. ScratchFile appends at its logical size and reads anywhere,
 * seeking back before an append only after a read or shrink has moved the stream.
 */
#include "recovery/known_content.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

bool PlainContent::read(uint64_t offset, size_t length, unsigned char *bytes, unsigned char *state) const {
  // Callers read nothing into empty buffers, whose data() may be null.
  if (length == 0) return true;
  // Everything starts unknown and zeroed, so each early return below reports bytes outside the
  // content or the file as unknown.
  std::memset(state, kUnknownByte, length);
  std::memset(bytes, 0, length);
  if (offset >= size_) return true;
  size_t inside = static_cast<size_t>(std::min<uint64_t>(length, size_ - offset));
  uint64_t from = offset_ + offset;
  if (from >= file_.size()) return true;
  size_t present = static_cast<size_t>(std::min<uint64_t>(inside, file_.size() - from));
  if (!file_.readDirect(from, bytes, present)) return false;
  std::memset(state, kKnownByte, present);
  const std::vector<LostRanges::Range> &ranges = lost_.ranges();
  // This finds the first lost range ending after `from`; each range after it that starts before
  // from + present overlaps the bytes read. E.g. from 100, present 50 and range [120, 130) turn
  // state[20, 30) unknown.
  auto range = std::upper_bound(ranges.begin(), ranges.end(), from,
                                [](uint64_t at, const LostRanges::Range &r) { return at < r.to; });
  for (; range != ranges.end() && range->from < from + present; ++range) {
    uint64_t first = std::max(range->from, from), last = std::min(range->to, from + present);
    std::memset(state + (first - from), kUnknownByte, static_cast<size_t>(last - first));
  }
  return true;
}

ScratchFile::~ScratchFile() {
  if (file_ != nullptr) std::fclose(file_);
}

namespace {

bool seekTo(std::FILE *file, uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// A file in $TMPDIR (else /tmp) that has no name: gone when closed.
std::FILE *unnamedFile() {
#ifdef _WIN32
  return std::tmpfile();
#else
  const char *directory = std::getenv("TMPDIR");
  std::string path = std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") +
                     "/kestrum-scratch-XXXXXX";
  int fd = mkstemp(&path[0]);
  if (fd < 0) return nullptr;
  // Unlinking leaves the file reachable only through the descriptor, so it disappears when closed.
  unlink(path.c_str());
  std::FILE *file = fdopen(fd, "w+b");
  if (file == nullptr) close(fd);
  return file;
#endif
}

}  // namespace

bool ScratchFile::open() {
  if (file_ == nullptr) file_ = unnamedFile();
  size_ = 0;
  atEnd_ = true;
  return file_ != nullptr;
}

bool ScratchFile::append(const void *bytes, size_t length) {
  if (file_ == nullptr) return false;
  // A read or shrinkTo moves the position away from size_, so the append seeks back to land at the
  // logical end.
  if (!atEnd_ && !seekTo(file_, size_)) return false;
  atEnd_ = true;
  if (std::fwrite(bytes, 1, length, file_) != length) return false;
  size_ += length;
  return true;
}

bool ScratchFile::readAt(uint64_t offset, void *bytes, size_t length) const {
  if (length == 0) return true;
  if (file_ == nullptr || offset > size_ || length > size_ - offset) return false;
  atEnd_ = false;
  return seekTo(file_, offset) && std::fread(bytes, 1, length, file_) == length;
}

bool ScratchFile::clear() {
  if (file_ == nullptr) return false;
  std::fclose(file_);
  file_ = nullptr;
  // Closing drops the unnamed file and its bytes, and open makes a fresh empty one.
  return open();
}

void ScratchFile::shrinkTo(uint64_t size) {
  if (size >= size_) return;
  size_ = size;
  atEnd_ = false;
}

bool DecodedContent::read(uint64_t offset, size_t length, unsigned char *bytes, unsigned char *state) const {
  // Callers read nothing into empty buffers, whose data() may be null.
  if (length == 0) return true;
  std::memset(state, kUnknownByte, length);
  std::memset(bytes, 0, length);
  const uint64_t stop = offset + length;
  // From the start.
  uint64_t startEnd = std::min<uint64_t>(start.size(), size_);
  if (offset < startEnd) {
    size_t n = static_cast<size_t>(std::min(stop, startEnd) - offset);
    if (!start.readAt(offset, bytes, n)) return false;
    std::memset(state, startUnverified ? kUnverifiedByte : kKnownByte, n);
  }
  // From the end: the bytes after the last loss, and which are provable.
  uint64_t endFrom = size_ - std::min<uint64_t>(end.size(), size_);
  // Where start and end overlap, start's bytes are kept, because `from` never goes below startEnd.
  uint64_t from = std::max(offset, std::max(endFrom, startEnd));
  if (from < std::min<uint64_t>(stop, size_)) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(stop, size_) - from);
    // This gives the index into `end` of content byte `from`; any bytes of `end` beyond size_ are
    // skipped. E.g. size_ 100 and 30 end bytes give endFrom 70, so content byte 80 is end byte 10.
    uint64_t at = from - endFrom + (end.size() - (size_ - endFrom));
    unsigned char *b = bytes + (from - offset);
    unsigned char *s = state + (from - offset);
    if (!end.readAt(at, b, n) || !endProvable.readAt(at, s, n)) return false;
    // Bytes from `end` are only ever known or unknown, never unverified.
    for (size_t i = 0; i < n; ++i) s[i] = s[i] != 0 ? kKnownByte : kUnknownByte;
  }
  return true;
}
