/*
 * Moves the channel's bytes over a POSIX socket. A send loops until every byte is written. A
 * receive polls with the time left before its deadline, then takes whatever one recv gives. Both
 * retry calls interrupted by a signal.
 */
#include "v73/protocol/channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace mat_v73 {

namespace {

// Waits until the socket has something to read; false at the deadline.
bool waitForInput(int socket, Deadline deadline) {
  // With no deadline the recv itself blocks, so there is nothing to poll.
  if (deadline == Deadline::max()) return true;  // a blocking receive waits
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd input{socket, POLLIN, 0};
    // The timeout is clamped to fit poll's int; each round recomputes what is left.
    int ready = poll(&input, 1, static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

bool channelSend(Channel channel, const void *data, size_t length) {
  const char *at = static_cast<const char *>(data);
  while (length > 0) {
    // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE.
    ssize_t sent = send(channel, at, length, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    at += sent;
    length -= static_cast<size_t>(sent);
  }
  return true;
}

size_t channelReceive(Channel channel, void *destination, size_t length, Deadline deadline) {
  for (;;) {
    if (!waitForInput(channel, deadline)) return 0;
    ssize_t received = recv(channel, destination, length, 0);
    if (received < 0 && errno == EINTR) continue;
    // A closed peer (recv gives 0) and an error both give 0.
    return received > 0 ? static_cast<size_t>(received) : 0;
  }
}

void channelClose(Channel channel) {
  if (channel >= 0) close(channel);
}

}  // namespace mat_v73
