/*
 * Recovers what a damaged zlib stream inside a file decodes to. A first inflation of the whole
 * stream, made only when nothing is cut off or known lost, either ends whole or meets damage at an
 * unknown place; in the second case, if allowed, pages of zeros are taken as lost. Otherwise the
 * stream is inflated into the start scratch file up to the first lost or missing byte. When the
 * stream's end is present and the first decoded bytes give the content's size, decoding resumes
 * after the last lost byte into the end scratch files. Each outcome adds notes in words.
 */
#include "recovery/stream_recovery.h"

#include <algorithm>
#include <vector>

#include "common/inflater.h"
#include "common/text_format.h"
#include "recovery/deflate_resumption.h"
#include "recovery/prefix_inflation.h"

namespace {

// Pages are aligned to file offsets, not to stream offsets.
constexpr uint64_t kPageBytes = 4096;

using Inflation = PrefixInflation::End;

class FileStream : public CompressedBytes {
 public:
  FileStream(const FileBytes &file, uint64_t offset, uint64_t length)
      : file_(file), offset_(offset), length_(length) {}
  uint64_t size() const override { return length_; }
  bool read(uint64_t offset, unsigned char *out, size_t length) const override {
    // The window is checked without overflow: length is compared with what remains after offset,
    // not offset + length with length_.
    return offset <= length_ && length <= length_ - offset && file_.readDirect(offset_ + offset, out, length);
  }

 private:
  const FileBytes &file_;
  uint64_t offset_, length_;
};

// The page-aligned runs of zero bytes, at least a page long, in [from, to)
// of the file.
LostRanges zeroPages(const FileBytes &file, uint64_t from, uint64_t to) {
  LostRanges pages;
  std::vector<unsigned char> page(kPageBytes);
  // The search starts at the first page boundary at or after `from` (from 5000 gives 8192) and
  // takes only whole pages that end by `to`.
  for (uint64_t at = (from + kPageBytes - 1) / kPageBytes * kPageBytes; at + kPageBytes <= to; at += kPageBytes) {
    // A page that cannot be read ends the search; pages found before it are kept.
    if (!file.readDirect(at, page.data(), page.size())) break;
    if (std::all_of(page.begin(), page.end(), [](unsigned char b) { return b == 0; })) {
      pages.add(at, at + kPageBytes);
    }
  }
  return pages;
}

class ScratchOutput : public ResumedOutput {
 public:
  explicit ScratchOutput(DecodedContent &content) : content_(content) {}
  bool write(const unsigned char *bytes, const unsigned char *provable, size_t length) override {
    // Each decoded byte is written with its provable mark, so end and endProvable grow together.
    return content_.end.append(bytes, length) && content_.endProvable.append(provable, length);
  }
  bool restart() override { return content_.end.clear() && content_.endProvable.clear(); }

 private:
  DecodedContent &content_;
};

bool readStart(const ScratchFile &start, uint64_t &size, const ContentSize &contentSize) {
  unsigned char first[64];
  // contentSize is given at most the first 64 inflated bytes.
  size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof first, start.size()));
  return start.readAt(0, first, n) && contentSize(first, n, size);
}

// A stream damaged where nobody knows: what it decoded to is unverified.
StreamRecovery unverified(std::unique_ptr<DecodedContent> content, const ContentSize &contentSize,
                          StreamRecovery recovery, const char *damage) {
  uint64_t size = 0;
  content->startUnverified = true;
  // When the first bytes do not give a size, the size falls back to the number of bytes decoded.
  content->size_ = readStart(content->start, size, contentSize) ? size : content->start.size();
  recovery.notes.push_back(formatText("%s: it decodes to %llu bytes, none of them verified", damage,
                                      static_cast<unsigned long long>(content->start.size())));
  recovery.content = std::move(content);
  return recovery;
}

}  // namespace

StreamRecovery recoverStream(const FileBytes &file, uint64_t offset, uint64_t length, uint64_t presentLength,
                             const RecoveryOptions &options, const ContentSize &contentSize) {
  StreamRecovery recovery;
  const uint64_t streamEnd = offset + length;
  // The present end is never past the stream or the file. Offset 100, length 1000, presentLength
  // 600 and a 650-byte file give 650, so the stream is cut.
  const uint64_t present = std::min(offset + std::min(presentLength, length), file.size());
  const bool cut = present < streamEnd;
  LostRanges lost = options.lost;
  // A firstLost equal to present means no byte of the present part is known lost; the branch below
  // relies on that.
  uint64_t firstLost = lost.firstLostIn(offset, present);
  auto content = std::unique_ptr<DecodedContent>(new DecodedContent);
  if (!content->start.open() || !content->end.open() || !content->endProvable.open()) {
    recovery.notes.push_back("no scratch file could be made for the decoded bytes");
    return recovery;
  }
  // Whole, with no byte known lost: it fails somewhere nobody knows.
  const uint64_t unlimited = kMaxInflation * length + kInflationSlack;
  const FileStream stream(file, offset, length);
  Inflation ended = Inflation::OutOfInput;
  if (!cut && firstLost == present) {
    ended = inflatePrefix(stream, present - offset, content->start, unlimited).end;
    // Ended means the whole stream decoded to its end, and a scratch write failure cannot be
    // retried; either outcome is final.
    if (ended == Inflation::Ended || ended == Inflation::OutputFailed) {
      if (ended == Inflation::Ended) {
        uint64_t size = 0;
        content->size_ = readStart(content->start, size, contentSize) ? size : content->start.size();
        recovery.content = std::move(content);
      } else {
        recovery.notes.push_back("writing the decoded bytes to a scratch file failed");
      }
      return recovery;
    }
    LostRanges pages = options.assumeZeroPagesLost ? zeroPages(file, offset, present) : LostRanges();
    if (pages.empty()) {
      return unverified(std::move(content), contentSize, std::move(recovery),
                        "the deflate stream is damaged at an unknown place (its checksum fails or it breaks, "
                        "and no lost byte is known)");
    }
    // The zero pages join the lost bytes, so the next inflation stops at the first of them and
    // resumption starts after the last.
    for (const LostRanges::Range &page : pages.ranges()) lost.add(page.from, page.to);
    recovery.notes.push_back(formatText(
        "assumed lost: %llu bytes of zeros in whole 4 KiB pages, from offset 0x%llX (an assumption: "
        "a crash leaves pages of zeros where data was not yet written)",
        static_cast<unsigned long long>(pages.bytes()),
        static_cast<unsigned long long>(pages.ranges().front().from)));
    firstLost = lost.firstLostIn(offset, present);
    // The bytes decoded by the failed whole pass are dropped before decoding again from the start;
    // if they cannot be, nothing is returned.
    if (!content->start.clear()) return recovery;
  }
  // The bytes before the first lost or missing one.
  ended = inflatePrefix(stream, firstLost - offset, content->start, unlimited).end;
  if (ended == Inflation::OutputFailed) {
    recovery.notes.push_back("writing the decoded bytes to a scratch file failed");
    return recovery;
  }
  uint64_t size = 0;
  bool sized = readStart(content->start, size, contentSize);
  if (ended == Inflation::Broken) {
    // Broken before the bytes known lost: there is damage nobody named.
    return unverified(std::move(content), contentSize, std::move(recovery),
                      "the deflate stream breaks before the bytes known lost, at an unknown place");
  }
  content->size_ = sized ? size : content->start.size();
  // The stream reached its end before any lost or missing byte, so the prefix holds all of it.
  if (ended == Inflation::Ended) {
    recovery.content = std::move(content);
    return recovery;
  }
  recovery.notes.push_back(formatText(
      "%llu bytes decoded before %s at offset 0x%llX", static_cast<unsigned long long>(content->start.size()),
      firstLost == present && cut ? "the end of the file" : "the bytes known lost",
      static_cast<unsigned long long>(firstLost)));
  // After the last lost byte, when the stream's end is there to prove a
  // resumption point by.
  if (!cut && sized) {
    // `from` is the stream-relative offset just after the last lost byte.
    uint64_t from = lost.endOfLastLossIn(offset, streamEnd) - offset;
    ScratchOutput output(*content);
    // The tail must fill what the prefix left: a 10000-byte content with 4000 bytes decoded leaves
    // 6000. The min keeps this from wrapping when the prefix is longer.
    Resumption resumed = resumeAfterLoss(stream, from, content->size_ - std::min(content->size_, content->start.size()), &output);
    if (resumed.found) {
      recovery.notes.push_back(formatText(
          "decoding resumed at compressed byte %llu bit %u, %llu bytes after the last lost byte, at a "
          "block boundary proven by %u block headers (the chance it is not one is below 2^%.0f): %llu "
          "bytes decoded to the stream's end, %llu of them provable",
          static_cast<unsigned long long>(resumed.bit / 8), static_cast<unsigned>(resumed.bit % 8),
          static_cast<unsigned long long>(resumed.bit / 8 - from), resumed.headersCounted,
          resumed.falseChanceLog2, static_cast<unsigned long long>(resumed.outputBytes),
          static_cast<unsigned long long>(resumed.provableBytes)));
    } else {
      // A failed search may leave partial bytes in the end files; they are cleared so that no
      // unproven tail is kept.
      content->end.clear();
      content->endProvable.clear();
      recovery.notes.push_back("no block boundary after the last lost byte could be proven: " + resumed.why);
    }
  }
  // Without a resumption, the content holds only the prefix.
  recovery.content = std::move(content);
  return recovery;
}
