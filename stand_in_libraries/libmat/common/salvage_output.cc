#include "common/salvage_output.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/open_flags.h"

bool writeSalvageInto(const char *outPath, const std::function<bool(int out, std::string &why)> &write,
                      std::string &why) {
  int out = ::open(outPath, O_WRONLY | O_TRUNC | O_BINARY | O_CLOEXEC);
  if (out < 0) {
    why = "the salvaged file cannot be written";
    return false;
  }
  bool written = write(out, why);
  if (::close(out) != 0 && written) {
    why = "writing the salvaged file failed";
    written = false;
  }
  return written;
}
