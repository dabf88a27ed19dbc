#include "common/split_inflation.h"

#include <algorithm>
#include <new>

#include "common/block_finder.h"

namespace {
// ISA-L inflates in steps of this much output, between which the thread
// looks whether it is asked to stop.
constexpr size_t kStep = size_t(1) << 20;
}  // namespace

SplitInflation::SplitInflation(const FileBytes &file, uint64_t streamOffset, uint64_t streamLength,
                               uint64_t searchFrom, unsigned char *out, size_t room)
    : file_(file),
      streamOffset_(streamOffset),
      streamLength_(streamLength),
      searchFrom_(searchFrom),
      out_(out),
      room_(room),
      marked_(kMarkedSymbols) {}

void SplitInflation::settle(State state) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = state;
  settled_.notify_all();
}

bool SplitInflation::waitForBoundary(uint64_t &bit) {
  std::unique_lock<std::mutex> lock(mutex_);
  settled_.wait(lock, [this] { return state_ != State::Searching; });
  bit = boundary_;
  return state_ == State::Inflating;
}

// Compressed bytes from stream byte `from`, as many as fit, never the
// 4-byte Adler-32 trailer.
bool SplitInflation::readInput(uint64_t from) {
  if (streamLength_ < 4 || from >= streamLength_ - 4) return false;
  size_t take = static_cast<size_t>(std::min<uint64_t>(kInputBytes, streamLength_ - 4 - from));
  input_.resize(take);
  inputFrom_ = from;
  return file_.readDirect(streamOffset_ + from, input_.data(), take);
}

// The first candidate after searchFrom_ from which blocks inflate, with
// markers, to one ending after 32 KiB of known bytes.
bool SplitInflation::findBoundary() {
  if (!readInput(searchFrom_)) return false;
  const uint64_t searchEnd = std::min<uint64_t>(uint64_t(kSearchBytes) * 8, uint64_t(input_.size()) * 8);
  for (uint64_t from = 0; from < searchEnd && falseCandidates_ < kCandidates && !stop_;) {
    uint64_t candidate = findDynamicBlock(input_.data(), input_.size(), from, searchEnd);
    if (candidate >= searchEnd) return false;
    marked_.start(input_.data(), input_.size(), candidate);
    for (;;) {
      MarkedInflation::Step step = marked_.decodeBlock();
      if (step == MarkedInflation::Step::Block && marked_.windowKnown()) {
        boundary_ = inputFrom_ * 8 + candidate;
        bit_ = inputFrom_ * 8 + marked_.bit();
        return true;
      }
      if (step == MarkedInflation::Step::Block) continue;
      if (step != MarkedInflation::Step::Invalid) return false;  // markers persist, or the stream ends
      break;
    }
    ++falseCandidates_;
    from = candidate + 1;
  }
  return false;
}

// ISA-L from the boundary, with the known window, into out_ after the
// symbols inflated with markers.
void SplitInflation::inflateOn() {
  unsigned char window[MarkedInflation::kWindow];
  marked_.lastWindow(window);
  const uint64_t at = bit_ / 8 - inputFrom_;
  inflater_ = makeIsalInflaterAt(bit_, input_[at], window);
  if (!inflater_) return;
  size_t skip = static_cast<size_t>(at + (bit_ % 8 != 0 ? 1 : 0));
  inflater_->giveInput(input_.data() + skip, input_.size() - skip);
  const size_t start = marked_.decoded();
  if (start >= room_) return;
  while (!stop_ && start + produced_ < room_) {
    size_t made = 0;
    size_t step = std::min(kStep, room_ - start - produced_);
    Inflater::Status status = inflater_->inflate(out_ + start + produced_, step, made);
    produced_ += made;
    if (status == Inflater::Status::Full) continue;
    if (status != Inflater::Status::NeedInput || !readInput(inflater_->inputUsed())) {
      // Broken, or the stream's end: the reading thread finds either itself.
      produced_ = 0;
      return;
    }
    inflater_->giveInput(input_.data(), input_.size());
  }
}

void SplitInflation::run() {
  try {
    if (!findBoundary()) {
      settle(State::GivenUp);
      return;
    }
    settle(State::Inflating);
    inflateOn();
  } catch (const std::bad_alloc &) {
    settle(State::GivenUp);
  }
}
