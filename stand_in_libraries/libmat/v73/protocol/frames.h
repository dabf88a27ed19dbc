// Frames on the channel between the version 7.3 reader process and its
// client (channel.h): each a 64-bit length (host byte order) and that many
// bytes: one message (messages.h) per frame.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V73_PROTOCOL_FRAMES_H
#define STAND_IN_LIBRARIES_LIBMAT_V73_PROTOCOL_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "v73/protocol/channel.h"

namespace mat_v73 {

// Sends one frame; false if the other side is gone.
bool sendFrame(Channel channel, const std::string &payload);

// Receives the frames that come on a channel. It takes what has arrived
// in one call, up to 64 KiB, so that many small frames sent one after
// another cost one system call, not two each.
class FrameReceiver {
 public:
  explicit FrameReceiver(Channel channel) : channel_(channel) {}

  // Receives one frame of at most `limit` bytes; false if the other side is
  // gone, the frame is longer, or `deadline` passes first.
  bool receive(std::string &payload, uint64_t limit, Deadline deadline);

 private:
  bool take(char *destination, size_t length, Deadline deadline);

  static constexpr size_t kBufferBytes = size_t(64) << 10;
  Channel channel_;
  std::vector<char> buffer_ = std::vector<char>(kBufferBytes);
  size_t start_ = 0;  // the bytes received and not yet taken
  size_t end_ = 0;
};

}  // namespace mat_v73

#endif
