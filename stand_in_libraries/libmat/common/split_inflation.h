// The second part of a zlib stream inflated on a thread of its own while
// the reading thread inflates the first. From a byte near the middle of
// the compressed bytes it looks for a dynamic block's header
// (block_finder.h), inflates from there with the window unknown
// (marked_inflation.h) until a block ends with 32 KiB of known bytes
// before it, then goes on with ISA-L, that window as its dictionary,
// straight into the caller's memory.
//
// Bounded: the search tries the bit positions of kSearchBytes compressed
// bytes, and inflates with markers from at most kCandidates of them, each
// to at most kMarkedSymbols symbols, holding kInputBytes compressed bytes
// at once; past any bound the attempt is given up, and the reading thread
// simply goes on alone. Nothing found
// here is trusted: the reading thread accepts the boundary only if its own
// inflating stops exactly there between two blocks.
#ifndef STAND_IN_LIBRARIES_LIBMAT_COMMON_SPLIT_INFLATION_H
#define STAND_IN_LIBRARIES_LIBMAT_COMMON_SPLIT_INFLATION_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/file_bytes.h"
#include "common/inflater.h"
#include "common/marked_inflation.h"

class SplitInflation {
 public:
  static constexpr size_t kSearchBytes = size_t(256) << 10;
  static constexpr unsigned kCandidates = 16;
  static constexpr size_t kMarkedSymbols = size_t(2) << 20;
  static constexpr size_t kInputBytes = size_t(4) << 20;

  // The stream is [streamOffset, streamOffset + streamLength) of `file`;
  // the search starts at its byte `searchFrom`. What is inflated goes to
  // room bytes at `out`, after the part with markers.
  SplitInflation(const FileBytes &file, uint64_t streamOffset, uint64_t streamLength, uint64_t searchFrom,
                 unsigned char *out, size_t room);

  // On the second thread.
  void run();

  // From the reading thread: waits until the boundary is fixed or the
  // attempt given up; true, with its bit from the stream's first byte, in
  // the first case: the bit at which this part starts, which the first
  // part must end at.
  bool waitForBoundary(uint64_t &bit);
  // Asks the thread to stop after its current step.
  void stop() { stop_ = true; }

  // After the thread is joined:
  // True if it inflated from a boundary with ISA-L, and how much.
  bool usable() const { return state_ == State::Inflating && produced_ > 0; }
  const MarkedInflation &marked() const { return marked_; }
  size_t produced() const { return produced_; }
  std::unique_ptr<Inflater> takeInflater() { return std::move(inflater_); }
  // Candidates that the search found and inflating with markers refuted.
  unsigned falseCandidates() const { return falseCandidates_; }

 private:
  enum class State { Searching, Inflating, GivenUp };
  bool findBoundary();
  void inflateOn();
  void settle(State state);
  bool readInput(uint64_t from);

  const FileBytes &file_;
  uint64_t streamOffset_, streamLength_, searchFrom_;
  unsigned char *out_;
  size_t room_;
  std::vector<unsigned char> input_;
  uint64_t inputFrom_ = 0;  // the stream byte input_ starts at
  MarkedInflation marked_;
  std::unique_ptr<Inflater> inflater_;
  uint64_t boundary_ = 0;  // where inflating with markers started, from the stream's first bit
  uint64_t bit_ = 0;       // where ISA-L takes over
  size_t produced_ = 0;
  unsigned falseCandidates_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable settled_;
  State state_ = State::Searching;
};

#endif
