#include "v73/client/new_file_room.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace mat_v73 {

bool outOfRoom(const std::string &path, std::string &why) {
  constexpr uint64_t kRoom = uint64_t(1) << 20;
  struct stat file;
  if (path.empty() || stat(path.c_str(), &file) != 0) return false;
  struct statvfs system;
  int reason = 0;
  if (statvfs(path.c_str(), &system) == 0 && uint64_t(system.f_bavail) * system.f_frsize < kRoom) reason = ENOSPC;
  rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      uint64_t(file.st_size) + kRoom > uint64_t(limit.rlim_cur)) {
    reason = EFBIG;
  }
  if (reason == 0) return false;
  why = std::string("writing the new file failed: ") + std::strerror(reason) + " (the reader process ended writing it)";
  return true;
}

}  // namespace mat_v73
