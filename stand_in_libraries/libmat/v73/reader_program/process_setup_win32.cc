// Offsets past 2 GiB on 32-bit targets (MinGW's stat). It must come before
// any system header.
#define _FILE_OFFSET_BITS 64

#include "v73/reader_program/process_setup.h"

#include <sys/stat.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace mat_v73 {

Channel takeChannel(std::vector<std::string> &arguments) {
  const char prefix[] = "--channel=";
  if (arguments.empty() || arguments[0].compare(0, sizeof prefix - 1, prefix) != 0) return noChannel();
  const char *digits = arguments[0].c_str() + sizeof prefix - 1;
  char *end = nullptr;
  unsigned long long handle = std::strtoull(digits, &end, 10);
  if (end == digits || *end != '\0') return noChannel();
  arguments.erase(arguments.begin());
  // The handle is the reader's own, inherited from the client: it is kept
  // from any process this one might start.
  Channel channel = reinterpret_cast<Channel>(static_cast<uintptr_t>(handle));
  SetHandleInformation(channel, HANDLE_FLAG_INHERIT, 0);
  return channel;
}

uint64_t fileSizeOf(const char *path) {
  struct stat file;
  return stat(path, &file) == 0 && file.st_size > 0 ? static_cast<uint64_t>(file.st_size) : 0;
}

// The job object the client started the process in holds it to memory,
// CPU time and no child processes (client/child_process.h).
void limitResources(uint64_t) {
  // A crash ends the process without a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

void allowCpuFor(uint64_t) {}

}  // namespace mat_v73
