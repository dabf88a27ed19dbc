#include "v73/protocol/frames.h"

#include <algorithm>
#include <cstring>

namespace mat_v73 {

namespace {

bool receiveExactly(Channel channel, void *destination, size_t length, Deadline deadline) {
  char *at = static_cast<char *>(destination);
  while (length > 0) {
    size_t received = channelReceive(channel, at, length, deadline);
    if (received == 0) return false;
    at += received;
    length -= received;
  }
  return true;
}

}  // namespace

bool sendFrame(Channel channel, const std::string &payload) {
  uint64_t length = payload.size();
  // A small frame goes in one send, so that the other side wakes once.
  constexpr size_t kSmallFrame = size_t(64) << 10;
  if (payload.size() <= kSmallFrame) {
    char frame[sizeof length + kSmallFrame];
    std::memcpy(frame, &length, sizeof length);
    std::memcpy(frame + sizeof length, payload.data(), payload.size());
    return channelSend(channel, frame, sizeof length + payload.size());
  }
  return channelSend(channel, &length, sizeof length) && channelSend(channel, payload.data(), payload.size());
}

bool FrameReceiver::take(char *destination, size_t length, Deadline deadline) {
  while (length > 0) {
    if (start_ == end_) {
      // What does not fit the buffer goes straight where it belongs.
      if (length >= buffer_.size()) return receiveExactly(channel_, destination, length, deadline);
      start_ = end_ = 0;
      end_ = channelReceive(channel_, buffer_.data(), buffer_.size(), deadline);
      if (end_ == 0) return false;
    }
    size_t part = std::min(length, end_ - start_);
    std::memcpy(destination, &buffer_[start_], part);
    start_ += part;
    destination += part;
    length -= part;
  }
  return true;
}

bool FrameReceiver::receive(std::string &payload, uint64_t limit, Deadline deadline) {
  uint64_t length = 0;
  char field[sizeof length];
  if (!take(field, sizeof field, deadline)) return false;
  std::memcpy(&length, field, sizeof length);
  if (length > limit) return false;
  // The frame is taken in pieces as it arrives, so that a length that lies
  // costs no more memory than the bytes that really come.
  constexpr size_t kPiece = size_t(1) << 20;
  payload.clear();
  while (payload.size() < length) {
    size_t piece = static_cast<size_t>(std::min<uint64_t>(kPiece, length - payload.size()));
    size_t at = payload.size();
    payload.resize(at + piece);
    if (!take(&payload[at], piece, deadline)) return false;
  }
  return true;
}

}  // namespace mat_v73
