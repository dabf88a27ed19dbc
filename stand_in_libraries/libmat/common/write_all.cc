/*
 * Writes a whole buffer to a descriptor, retrying short and interrupted writes, and phrases errno
 * as a failure message.
 */
#include "common/write_all.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

bool writeAll(int out, const void *bytes, size_t length) {
  const unsigned char *next = static_cast<const unsigned char *>(bytes);
  while (length != 0) {
    ssize_t n = ::write(out, next, length);
    // A signal before any byte was written is retried, not reported.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // a regular file takes at least one byte or says why
      return false;
    }
    next += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

std::string writeFailure() { return std::string("writing the new file failed: ") + std::strerror(errno); }
