// The inflater on ISA-L's igzip, about twice as fast as zlib on x86-64. It
// parses the zlib header and checks the Adler-32 itself (ISAL_ZLIB), so a
// stream passes or fails here as it does through zlib.
#include <isa-l/igzip_lib.h>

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

class IsalInflater : public InflaterInput {
 public:
  bool start() override {
    isal_inflate_init(&state_);
    state_.crc_flag = ISAL_ZLIB;
    forgetInput();
    started_ = true;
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
};

}  // namespace

std::unique_ptr<Inflater> makeIsalInflater() { return std::unique_ptr<Inflater>(new IsalInflater); }
