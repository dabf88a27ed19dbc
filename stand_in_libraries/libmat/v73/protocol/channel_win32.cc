#include "v73/protocol/channel.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

namespace mat_v73 {

namespace {

// One read or write with an OVERLAPPED structure. On an end opened
// overlapped (the client's) it may pend, and is then waited for until the
// deadline and cancelled after it; on an end opened for synchronous I/O
// (the reader process's) it completes before it returns. Either way the
// bytes it moved, or 0.
//
// Each thread keeps its one event for them (ReadFile and WriteFile reset it
// as they begin): making one for each would cost two more calls to Wine's
// server per transfer, where a file of thousands of variables makes tens of
// thousands of transfers.
template <typename Start>
DWORD transfer(HANDLE pipe, Deadline deadline, Start start) {
  static thread_local HANDLE event = nullptr;
  if (event == nullptr) event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return 0;
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  DWORD moved = 0;
  if (!start(&overlapped, &moved)) {
    moved = 0;
    if (GetLastError() == ERROR_IO_PENDING) {
      DWORD wait = INFINITE;
      if (deadline != Deadline::max()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        wait = static_cast<DWORD>(std::max<int64_t>(0, std::min<int64_t>(left.count(), INFINITE - 1)));
      }
      if (WaitForSingleObject(overlapped.hEvent, wait) != WAIT_OBJECT_0) CancelIoEx(pipe, &overlapped);
      // After a cancel this waits for the cancelled operation to finish, so
      // that `overlapped` outlives it.
      if (!GetOverlappedResult(pipe, &overlapped, &moved, TRUE)) moved = 0;
    }
  }
  return moved;
}

}  // namespace

bool channelSend(Channel channel, const void *data, size_t length) {
  const char *at = static_cast<const char *>(data);
  while (length > 0) {
    DWORD part = static_cast<DWORD>(std::min<size_t>(length, size_t(1) << 30));
    DWORD sent = transfer(channel, Deadline::max(), [&](OVERLAPPED *overlapped, DWORD *moved) {
      return WriteFile(channel, at, part, moved, overlapped) != 0;
    });
    if (sent == 0) return false;
    at += sent;
    length -= sent;
  }
  return true;
}

size_t channelReceive(Channel channel, void *destination, size_t length, Deadline deadline) {
  DWORD part = static_cast<DWORD>(std::min<size_t>(length, size_t(1) << 30));
  return transfer(channel, deadline, [&](OVERLAPPED *overlapped, DWORD *moved) {
    return ReadFile(channel, destination, part, moved, overlapped) != 0;
  });
}

void channelClose(Channel channel) {
  if (channel != noChannel() && channel != nullptr) CloseHandle(channel);
}

}  // namespace mat_v73
