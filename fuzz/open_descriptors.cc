/*
 * Snapshots which of descriptors 0 to 255 are open, then closes any opened since and reaps ended
 * children without waiting.
 */
#include "open_descriptors.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// fcntl fails with -1 on a closed descriptor.
bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }
}  // namespace

OpenDescriptors::OpenDescriptors() {
  for (int fd = 0; fd < kWatched; ++fd) open_[fd] = isOpen(fd);
}

void OpenDescriptors::closeTheRest() const {
  for (int fd = 0; fd < kWatched; ++fd) {
    if (!open_[fd] && isOpen(fd)) close(fd);
  }
  // WNOHANG returns 0 while children still run, and -1 when none remain.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}
