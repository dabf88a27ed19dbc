/*
 * Tells whether the new file the reader process was writing when it ended had run out of room.
 * outOfRoom stats the file, then asks the platform's helper whether its volume has less than kRoom
 * bytes free or, on POSIX, whether growing it by kRoom would pass this process's soft file size
 * limit; a nonzero errno becomes the text in `why`.
 */
#include "v73/client/new_file_room.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/statvfs.h>
#endif
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace mat_v73 {

namespace {

// 1 MiB: less room than this counts as none.
constexpr uint64_t kRoom = uint64_t(1) << 20;

#if defined(_WIN32)
// Windows has no file size limit; the volume's free space is asked of the
// file's directory.
int reasonOutOfRoom(const std::string &path, uint64_t) {
  // Keeps the path up to and including its last separator, so "C:\out\a.mat" gives "C:\out\"; a
  // bare name gives an empty string, and the current directory's volume is asked.
  std::string directory = path.substr(0, path.find_last_of("\\/") == std::string::npos ? 0 : path.find_last_of("\\/") + 1);
  ULARGE_INTEGER available;
  if (GetDiskFreeSpaceExA(directory.empty() ? nullptr : directory.c_str(), &available, nullptr, nullptr) &&
      available.QuadPart < kRoom) {
    return ENOSPC;
  }
  return 0;
}
#else
int reasonOutOfRoom(const std::string &path, uint64_t fileSize) {
  int reason = 0;
  struct statvfs system;
  // Blocks free to unprivileged users times the fragment size; if statvfs fails, this check is
  // skipped.
  if (statvfs(path.c_str(), &system) == 0 && uint64_t(system.f_bavail) * system.f_frsize < kRoom) reason = ENOSPC;
  rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      fileSize + kRoom > uint64_t(limit.rlim_cur)) {
    // Checked after the free space, so EFBIG replaces ENOSPC when both hold.
    reason = EFBIG;
  }
  return reason;
}
#endif

}  // namespace

bool outOfRoom(const std::string &path, std::string &why) {
  struct stat file;
  // An empty path or a file that cannot be stat'ed is not out of room, and `why` is left as it
  // was.
  if (path.empty() || stat(path.c_str(), &file) != 0) return false;
  int reason = reasonOutOfRoom(path, uint64_t(file.st_size));
  if (reason == 0) return false;
  why = std::string("writing the new file failed: ") + std::strerror(reason) + " (the reader process ended writing it)";
  return true;
}

}  // namespace mat_v73
