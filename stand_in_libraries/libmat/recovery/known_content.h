// The bytes of a damaged variable's stored form, as far as they are known:
// a plain element's bytes in the file, or the bytes a damaged deflate
// stream gives back. Each byte is known (present, known good, and, when
// inflated, depending on no lost byte), unverified (inflated from a stream
// whose checksum failed at an unknown place) or unknown.
#ifndef STAND_IN_LIBRARIES_LIBMAT_RECOVERY_KNOWN_CONTENT_H
#define STAND_IN_LIBRARIES_LIBMAT_RECOVERY_KNOWN_CONTENT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/file_bytes.h"
#include "recovery/lost_ranges.h"

enum ByteState : unsigned char { kUnknownByte = 0, kUnverifiedByte = 1, kKnownByte = 2 };

class KnownContent {
 public:
  virtual ~KnownContent() = default;
  // The bytes the content has, known or not.
  virtual uint64_t size() const = 0;
  // Fills bytes[i] and state[i] for the content's bytes [offset, offset +
  // length); those past size() are unknown. False if reading failed.
  virtual bool read(uint64_t offset, size_t length, unsigned char *bytes, unsigned char *state) const = 0;
  // No byte at or after this offset is known or unverified.
  virtual uint64_t knownEnd() const = 0;
};

// Bytes [offset, offset + size) of a file: known where inside the file and
// not lost.
class PlainContent : public KnownContent {
 public:
  PlainContent(const FileBytes &file, uint64_t offset, uint64_t size, const LostRanges &lost)
      : file_(file), offset_(offset), size_(size), lost_(lost) {}
  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, size_t length, unsigned char *bytes, unsigned char *state) const override;
  uint64_t knownEnd() const override {
    return offset_ >= file_.size() ? 0 : std::min(size_, file_.size() - offset_);
  }

 private:
  const FileBytes &file_;
  uint64_t offset_;
  uint64_t size_;
  const LostRanges &lost_;
};

// A file of scratch bytes that is gone when closed: decoded content is kept
// there rather than in memory, which a large variable would not fit.
class ScratchFile {
 public:
  ScratchFile() = default;
  ScratchFile(const ScratchFile &) = delete;
  ScratchFile &operator=(const ScratchFile &) = delete;
  ~ScratchFile();
  bool open();
  bool append(const void *bytes, size_t length);
  // Reads exactly `length` bytes at `offset`; false if they are not there.
  bool readAt(uint64_t offset, void *bytes, size_t length) const;
  uint64_t size() const { return size_; }
  // Forgets everything written.
  bool clear();
  // Forgets the bytes from `size` on (no more than are there): the next
  // append writes over them.
  void shrinkTo(uint64_t size);

 private:
  std::FILE *file_ = nullptr;
  uint64_t size_ = 0;
  mutable bool atEnd_ = true;
};

// What a damaged deflate stream gave back: the bytes from its start up to
// where they stop being known (or unverified), and the bytes decoded after
// the last loss, placed so that they end where the content ends.
class DecodedContent : public KnownContent {
 public:
  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, size_t length, unsigned char *bytes, unsigned char *state) const override;
  uint64_t knownEnd() const override { return end.size() != 0 ? size_ : std::min(start.size(), size_); }

  uint64_t size_ = 0;          // the content's size, as its own header gives it
  ScratchFile start;           // content bytes [0, start.size())
  bool startUnverified = false;
  ScratchFile end;             // content bytes [size_ - end.size(), size_)
  ScratchFile endProvable;     // one byte per byte of `end`: 1 if provable
};

#endif
