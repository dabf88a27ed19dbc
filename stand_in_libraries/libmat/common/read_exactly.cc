// Offsets past 2 GiB on 32-bit targets (32-bit Linux's pread): off_t and
// the file calls become 64-bit. It must come before any system header.
#define _FILE_OFFSET_BITS 64

#include "common/read_exactly.h"

#include <cerrno>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#endif

static_assert(sizeof(off_t) >= 8, "file offsets must be 64-bit");

namespace {

// One read of at most `length` bytes at `offset`: the bytes read, 0 at the
// end of the file, -1 on failure. Positioned, so that threads that share
// the file read at once (on Windows, ReadFile at the offset an OVERLAPPED
// gives, where lseek and read would race).
long long readAt(int fd, uint64_t offset, char *out, size_t length) {
#if defined(_WIN32)
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return -1;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!ReadFile(handle, out, static_cast<DWORD>(length), &got, &at)) {
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return got;
#else
  ssize_t got;
  do {
    got = ::pread(fd, out, length, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got;
#endif
}

}  // namespace

bool readExactly(int fd, uint64_t offset, void *destination, size_t length) {
  char *out = static_cast<char *>(destination);
  while (length > 0) {
    // At most 1 GiB a call, which every platform accepts.
    size_t part = length < (size_t(1) << 30) ? length : (size_t(1) << 30);
    long long got = readAt(fd, offset, out, part);
    if (got <= 0) return false;
    out += got;
    offset += static_cast<uint64_t>(got);
    length -= static_cast<size_t>(got);
  }
  return true;
}
