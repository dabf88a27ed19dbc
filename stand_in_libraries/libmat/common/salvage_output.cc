/*
 * Opens the existing outPath truncated, lets the caller write through its descriptor, then closes
 * it, reporting each failure in why.
 */
#include "common/salvage_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/open_flags.h"
#include "common/write_all.h"

bool writeSalvageInto(const char *outPath, const std::function<bool(int out, std::string &why)> &write,
                      std::string &why) {
  int out = ::open(outPath, O_WRONLY | O_TRUNC | O_BINARY | O_CLOEXEC);
  if (out < 0) {
    why = std::string("the new file cannot be opened for writing: ") + std::strerror(errno);
    return false;
  }
  bool written = write(out, why);
  // A close failure is reported only when writing succeeded, keeping write's own reason otherwise.
  if (::close(out) != 0 && written) {
    why = writeFailure();
    written = false;
  }
  return written;
}
