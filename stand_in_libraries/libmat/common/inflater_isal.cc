// The inflater on ISA-L's igzip, about twice as fast as zlib on x86-64. It
// parses the zlib header and checks the Adler-32 itself (ISAL_ZLIB), so a
// stream passes or fails here as it does through zlib.
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <new>

#include "common/inflater_input.h"

namespace {

// isal_inflate takes 32-bit lengths.
constexpr size_t kLargestCall = size_t(1) << 30;

const char *describeError(int status) {
  switch (status) {
    case ISAL_INVALID_BLOCK: return "invalid block type";
    case ISAL_INVALID_SYMBOL: return "invalid code";
    case ISAL_INVALID_LOOKBACK: return "invalid distance too far back";
    case ISAL_INVALID_WRAPPER: return "incorrect header check";
    case ISAL_UNSUPPORTED_METHOD: return "unknown compression method";
    case ISAL_INCORRECT_CHECKSUM: return "incorrect data check";
    case ISAL_NEED_DICT: return "needs a preset dictionary";
    default: return "inflate failed";
  }
}

// igzip keeps the running Adler-32 less one in its low half (so that it
// starts from 0); these turn it to and from the checksum's own form.
uint32_t adlerOfRunning(uint32_t running) { return (running & 0xffff0000u) | (((running & 0xffff) + 1) % 65521); }
uint32_t runningOfAdler(uint32_t adler) { return (adler & 0xffff0000u) | (((adler & 0xffff) + 65520) % 65521); }

class IsalInflater : public InflaterInput {
 public:
  bool start() override {
    isal_inflate_init(&state_);
    state_.crc_flag = ISAL_ZLIB;
    forgetInput();
    started_ = true;
    inflated_ = 0;
    return true;
  }

  // Inside the stream, its zlib header long passed: igzip inflates raw
  // deflate with the window as its dictionary, keeping an Adler-32 of its
  // own output (ISAL_ZLIB_NO_HDR: no header, no check at the end) until
  // followOn() makes it the stream's.
  bool startAt(uint64_t bit, unsigned char partialByte, const unsigned char *window) {
    isal_inflate_init(&state_);
    state_.crc_flag = ISAL_ZLIB_NO_HDR;
    forgetInput();
    if (isal_inflate_set_dict(&state_, const_cast<uint8_t *>(window), 32768) != COMP_OK) return false;
    if (bit % 8 != 0) {
      state_.read_in = partialByte >> (bit % 8);
      state_.read_in_length = static_cast<int32_t>(8 - bit % 8);
    }
    countUsedBefore((bit + 7) / 8);
    started_ = true;
    inflated_ = 0;
    return true;
  }

  bool nextBlockBit(uint64_t &bit) const override {
    if (!started_ || isBroken() || inputLeft_ != 0 || state_.bfinal) return false;
    // Bits taken from the input but not used: those igzip holds, and, of
    // a header cut short by the end of the input, the bytes it keeps aside
    // (it put its bits back as they were before the header).
    uint64_t held = static_cast<uint64_t>(state_.read_in_length);
    if (state_.block_state == ISAL_BLOCK_HDR) {
      held += uint64_t(state_.tmp_in_size) * 8;
    } else if (state_.block_state != ISAL_BLOCK_NEW_HDR || state_.tmp_in_size != 0) {
      return false;
    }
    if (held > inputUsed() * 8) return false;
    bit = inputUsed() * 8 - held;
    return true;
  }

  bool adlerSoFar(uint32_t &adler) const override {
    if (!started_ || isBroken() || state_.crc_flag != ISAL_ZLIB || state_.block_state == ISAL_BLOCK_FINISH)
      return false;
    adler = adlerOfRunning(state_.crc);
    return true;
  }

  bool followOn(uint32_t adlerBefore) override {
    if (!started_ || isBroken() || state_.crc_flag != ISAL_ZLIB_NO_HDR || state_.block_state == ISAL_BLOCK_FINISH ||
        state_.block_state == ISAL_BLOCK_INPUT_DONE)
      return false;
    uint32_t own = adlerOfRunning(state_.crc);
    uint32_t whole = static_cast<uint32_t>(adler32_combine64(adlerBefore, own, static_cast<z_off64_t>(inflated_)));
    state_.crc = runningOfAdler(whole);
    state_.crc_flag = ISAL_ZLIB;
    state_.wrapper_flag = 1;
    return true;
  }

  Status inflate(unsigned char *output, size_t room, size_t &produced) override {
    produced = 0;
    if (!started_) return broken("inflater not started");
    if (isBroken()) return Status::Broken;
    while (produced < room) {
      if (state_.block_state == ISAL_BLOCK_FINISH) return ended();
      uint32_t in = static_cast<uint32_t>(std::min(inputLeft_, kLargestCall));
      uint32_t out = static_cast<uint32_t>(std::min(room - produced, kLargestCall));
      state_.next_in = const_cast<uint8_t *>(input_);
      state_.avail_in = in;
      state_.next_out = output + produced;
      state_.avail_out = out;
      int status = isal_inflate(&state_);
      size_t used = in - state_.avail_in;
      size_t made = out - state_.avail_out;
      take(used);
      produced += made;
      inflated_ += made;
      if (status < 0 || status == ISAL_NEED_DICT) return broken(describeError(status));
      if (state_.block_state == ISAL_BLOCK_FINISH) return ended();
      if (used == 0 && made == 0) {
        if (inputLeft_ == 0) return Status::NeedInput;
        return broken("no progress");
      }
    }
    return state_.block_state == ISAL_BLOCK_FINISH ? ended() : Status::Full;
  }


 private:
  // At the end of the stream, igzip may hold bytes read past it in its bit
  // buffer; they are handed back, so that bytes after a stream show as
  // input left over, as they do with zlib.
  Status ended() {
    giveBack(static_cast<size_t>(state_.read_in_length / 8));
    state_.read_in_length = 0;
    state_.read_in = 0;
    return Status::End;
  }

  // Not value-initialized: it is 85 KiB, and isal_inflate_init sets what
  // inflating needs.
  inflate_state state_;
  bool started_ = false;
  uint64_t inflated_ = 0;  // bytes inflated since start (igzip's count is 32-bit)
};

}  // namespace

std::unique_ptr<Inflater> makeIsalInflater() { return std::unique_ptr<Inflater>(new IsalInflater); }

std::unique_ptr<Inflater> makeIsalInflaterAt(uint64_t bit, unsigned char partialByte, const unsigned char *window) {
  std::unique_ptr<IsalInflater> inflater(new IsalInflater);
  if (!inflater->startAt(bit, partialByte, window)) return nullptr;
  return std::unique_ptr<Inflater>(std::move(inflater));
}
