// A large read inflated on two threads. The reading thread inflates from
// where the stream stands with the workspace's ISA-L inflater, while a
// second thread (SplitInflation) takes the stream up at a block boundary
// it finds near the middle of the compressed bytes left and inflates from
// there into the caller's memory at `guess`, a little past where it
// expects the boundary's output to start.
//
// The boundary is accepted only if the reading thread, given input up to
// the byte the boundary lies in, stops exactly at its bit between two
// blocks, with its own output short of `guess`. Then the second part's
// bytes are moved down to follow the first, its markers take the bytes of
// the first part's last 32 KiB, the first part's Adler-32 goes on over the
// marked bytes, the second thread's inflater combines it with its own, and,
// now checking the stream's checksum, becomes the workspace's and inflates
// the rest. In every other case the second thread is stopped and its
// output forgotten; the reading thread goes on alone as it would have, and
// since its inflater is ISA-L, any break it meets is checked with zlib as
// before. So the bytes and the verdict are those of one thread.
#include "common/inflated_range.h"

#if defined(MAT_INFLATE_WITH_ISAL)

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

#include "common/split_inflation.h"

namespace {
// Two threads pay for a read of this many bytes or more, from a stream
// with at least kSplitStream compressed bytes left.
constexpr size_t kSplitRead = size_t(32) << 20;
constexpr uint64_t kSplitStream = uint64_t(4) << 20;
}  // namespace

bool InflatedRange::splitPays(size_t room) const {
  using Split = EnvironmentSwitches::Split;
  if (workspace_.split == Split::Never || withZlib_ || workspace_.fileShared) return false;
  uint64_t left = end_ - offset_ - std::min(end_ - offset_, inflater().inputUsed());
  if (workspace_.split == Split::Always) return left >= 64;
  return room >= kSplitRead && left >= kSplitStream;
}

Inflater::Status InflatedRange::inflateDirect(unsigned char *out, size_t room, size_t &produced) {
  if (!splitPays(room)) return inflateSome(out, room, produced);
  return inflateSplit(out, room, produced);
}

Inflater::Status InflatedRange::inflateSplit(unsigned char *out, size_t room, size_t &produced) {
  const uint64_t streamLength = end_ - offset_;
  const uint64_t used = inflater().inputUsed();
  if (streamLength < 4 + used) return inflateSome(out, room, produced);
  const uint64_t searchFrom = used + (streamLength - 4 - used) / 2;
  if (offset_ + searchFrom < next_) return inflateSome(out, room, produced);
  // Where the second part's output is expected to start, if the read takes
  // the rest of the stream at an even rate, and a margin of 1/64: the first
  // part must end before it, and the second part's last bytes that did not
  // fit are inflated after the two meet, so the margin costs as much.
  const uint64_t left = streamLength - 4 - used;
  const size_t guess = static_cast<size_t>(
      std::min<uint64_t>(room, static_cast<uint64_t>(static_cast<double>(room) * static_cast<double>(searchFrom - used) /
                                                     static_cast<double>(left)) +
                                   room / 64 + 1));
  SplitInflation second(file_, offset_, streamLength, searchFrom, out + guess, room - guess);
  // The second thread is joined on every way out, an exception's included.
  struct Helper {
    SplitInflation &second;
    std::thread thread;
    ~Helper() {
      if (!thread.joinable()) return;
      second.stop();
      thread.join();
    }
  } helper{second, {}};
  try {
    helper.thread = std::thread([&second] { second.run(); });
  } catch (const std::system_error &) {
    return inflateSome(out, room, produced);
  }
  ++workspace_.splitCounts.tried;
  auto join = [&] {
    if (!helper.thread.joinable()) return;
    second.stop();
    helper.thread.join();
    workspace_.splitCounts.falseCandidates += second.falseCandidates();
    inputLimit_ = end_;
  };
  // The reading thread alone from out + done, as if there were no other.
  auto alone = [&](size_t done) {
    join();
    size_t more = 0;
    Inflater::Status status = inflateSome(out + done, room - done, more);
    produced = done + more;
    return status;
  };
  // Inflates the first part up to `limit`; true if it stopped there for
  // want of input, short of `guess`.
  size_t done = 0;
  Inflater::Status status = Inflater::Status::NeedInput;
  auto upTo = [&](uint64_t limit) {
    inputLimit_ = offset_ + limit;
    size_t more = 0;
    status = inflateSome(out + done, guess - done, more);
    done += more;
    return status == Inflater::Status::NeedInput && next_ == inputLimit_ && inputLimit_ < end_;
  };
  uint64_t boundary = 0, stoppedAt = 0;
  if (!upTo(searchFrom)) {
    join();
    if (status != Inflater::Status::Full) {
      produced = done;
      return status;
    }
    return alone(done);
  }
  if (!second.waitForBoundary(boundary) || !upTo((boundary + 7) / 8)) {
    join();
    if (status != Inflater::Status::Full && status != Inflater::Status::NeedInput) {
      produced = done;
      return status;
    }
    return alone(done);
  }
  if (!inflater().nextBlockBit(stoppedAt) || stoppedAt != boundary) {
    ++workspace_.splitCounts.refuted;
    return alone(done);
  }
  join();
  uint32_t adler = 0;
  if (!second.usable() || !inflater().adlerSoFar(adler)) return alone(done);
  const MarkedInflation &marked = second.marked();
  const size_t markedBytes = marked.decoded(), secondBytes = second.produced();
  if (done + markedBytes + secondBytes > room) return alone(done);
  std::memmove(out + done + markedBytes, out + guess + markedBytes, secondBytes);
  const size_t windowLength = std::min(done, MarkedInflation::kWindow);
  if (!marked.resolve(out + done - windowLength, windowLength, out + done)) return alone(done);
  // The marked bytes follow the first part's: its Adler-32 goes on over them.
  adler = static_cast<uint32_t>(::adler32(adler, out + done, static_cast<uInt>(markedBytes)));
  std::unique_ptr<Inflater> continued = second.takeInflater();
  if (!continued || !continued->followOn(adler)) return alone(done);
  continued->giveInput(nullptr, 0);
  workspace_.inflater = std::move(continued);
  next_ = offset_ + workspace_.inflater->inputUsed();
  ++workspace_.splitCounts.accepted;
  return alone(done + markedBytes + secondBytes);
}

#else

// Without ISA-L (the Windows build, whose MinGW has no std::thread), every
// read inflates on one thread.
Inflater::Status InflatedRange::inflateDirect(unsigned char *out, size_t room, size_t &produced) {
  return inflateSome(out, room, produced);
}

#endif
