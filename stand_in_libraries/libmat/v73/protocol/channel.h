// The channel between the version 7.3 reader process and its client: one
// duplex byte stream. On POSIX systems it is a socket of a socketpair; on
// Windows it is a named pipe, whose client's end opens overlapped so that
// a receive can wait with a deadline. frames.h carries frames over it.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V73_PROTOCOL_CHANNEL_H
#define STAND_IN_LIBRARIES_LIBMAT_V73_PROTOCOL_CHANNEL_H

#include <chrono>
#include <cstddef>

namespace mat_v73 {

using Deadline = std::chrono::steady_clock::time_point;

#if defined(_WIN32)
using Channel = void *;  // a pipe's HANDLE
inline Channel noChannel() { return reinterpret_cast<void *>(static_cast<long long>(-1)); }
#else
using Channel = int;  // a socket's descriptor
inline Channel noChannel() { return -1; }
#endif

// Sends all `length` bytes; false if the other side is gone.
bool channelSend(Channel channel, const void *data, size_t length);

// Receives between 1 and `length` bytes into `destination`, waiting for
// them no later than `deadline` (Deadline::max(): as long as it takes); 0
// if the other side is gone, the deadline passed or the channel failed.
size_t channelReceive(Channel channel, void *destination, size_t length, Deadline deadline);

// Closes one end; the other side's receive then sees it gone.
void channelClose(Channel channel);

}  // namespace mat_v73

#endif
