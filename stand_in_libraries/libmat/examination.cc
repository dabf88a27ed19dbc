// Examining a file: its version is found as the readers find it
// (versions.h), and that version's examiner looks at it. Salvage writes into a temporary file
// beside the output and renames it when complete, so that a failed salvage
// leaves nothing behind and never touches the file examined.
#include "examination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>

#include "common/environment_switches.h"
#include "common/file_bytes.h"
#include "common/open_flags.h"
#include "versions.h"

namespace {

// Names are unique within a file as its writers write it; one that comes
// again (two files joined, say) is marked on each later variable.
void markRepeatedNames(FileExamination &examination) {
  std::map<std::string, uint64_t> first;
  for (VariableExamination &v : examination.variables) {
    if (!v.described || v.name.empty()) continue;
    auto found = first.emplace(v.name, v.index);
    if (found.second) continue;
    v.repeatsName = true;
    v.firstWithName = found.first->second;
  }
}

// Why a file cannot be opened for reading, in the system's words where
// they say more than that.
std::string openFailure(const char *path) {
  struct stat status;
  if (stat(path, &status) != 0) return std::string("cannot be opened: ") + std::strerror(errno);
  if (!S_ISREG(status.st_mode)) {
    return S_ISDIR(status.st_mode) ? "is a directory, not a MAT-file"
                                   : "is not a regular file (a pipe, a device or a socket)";
  }
  int fd = ::open(path, O_RDONLY | O_BINARY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::string("cannot be opened: ") + std::strerror(errno);
  ::close(fd);
  return "cannot be opened as a regular file";
}

bool examineVersion(const char *path, FileExamination &examination, std::string &why) {
  FileBytes file;
  if (!file.open(path)) {
    why = openFailure(path);
    return false;
  }
  examination.fileBytes = file.size();
  const FileVersion *version = findVersion(file);
  if (version == nullptr) {
    // Damaged where a version is recognized (a version 5 header, a version
    // 4 first record): what follows is located all the same. The host's
    // operations still refuse the file.
    if (examineUnrecognized(file, examination) != nullptr) return true;
    why = "not a MAT-file: no version 5 to 7.3 header, and no version 4 record at its start";
    return false;
  }
  examination.version = version->name;
  return version->examine(path, file, examination, why);
}

}  // namespace

std::string refusedEnvironmentSwitches() { return environmentSwitches().refusal; }

bool examineFile(const char *path, FileExamination &examination, std::string &why) {
  examination = FileExamination();
  if (!environmentSwitches().refusal.empty()) {
    why = environmentSwitches().refusal;
    return false;
  }
  if (!examineVersion(path, examination, why)) return false;
  markRepeatedNames(examination);
  return true;
}

namespace {

// True if `a` and `b` name the same file.
bool sameFile(const char *a, const char *b) {
  struct stat first, second;
  return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

namespace {

// The version entry for a file examined earlier: null, with `why`, if the
// file now looks otherwise.
const FileVersion *versionExamined(const FileBytes &file, const FileExamination &examination, std::string &why) {
  // A file examined as recognized by none is still recognized by none.
  const FileVersion *version = findVersion(file);
  if (version == nullptr) {
    version = versionNamed(examination.version);
  } else if (examination.headerDamaged) {
    version = nullptr;
  }
  if (version == nullptr || examination.version != version->name) {
    why = "the file examined has changed";
    return nullptr;
  }
  return version;
}

// The incomplete new file being written, where a signal handler can read
// it (removeIncompleteNewFile): a fixed buffer, and a flag set once it holds
// the path.
char incompletePath[4096];
volatile std::sig_atomic_t incompleteNamed = 0;

// Writes a new file at `outPath` with `write`, into a temporary file beside
// it that is renamed over it when complete: a failed write leaves nothing
// behind, and the file examined is never written to.
template <typename Write>
bool writeNewFile(const char *path, const char *outPath, bool overwrite, Write write, std::string &why) {
  struct stat existing;
  bool exists = stat(outPath, &existing) == 0;
  if (exists && sameFile(path, outPath)) {
    why = "the new file would overwrite the file examined";
    return false;
  }
  if (exists && !overwrite) {
    why = "the new file already exists";
    return false;
  }
  std::string partial = std::string(outPath) + ".partial-XXXXXX";
  int fd = mkstemp(&partial[0]);
  if (fd < 0) {
    why = std::string("no file can be created beside the new file: ") + std::strerror(errno);
    return false;
  }
#if !defined(_WIN32)
  // The permissions a new file gets, not mkstemp's private ones.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
#endif
  ::close(fd);
  if (partial.size() < sizeof incompletePath) {
    std::memcpy(incompletePath, partial.c_str(), partial.size() + 1);
    incompleteNamed = 1;
  }
  bool written = write(partial.c_str());
  if (written && std::rename(partial.c_str(), outPath) != 0) {
    why = std::string("the new file cannot be put in place: ") + std::strerror(errno);
    written = false;
  }
  incompleteNamed = 0;
  if (!written) std::remove(partial.c_str());
  return written;
}

// The file `path`, opened again as `file`, and the version entry for its
// earlier examination: null, with `why`, if it cannot be opened or now
// looks otherwise.
const FileVersion *openExamined(const char *path, const FileExamination &examination, FileBytes &file,
                                std::string &why) {
  if (!file.open(path)) {
    why = "the file examined cannot be opened again";
    return nullptr;
  }
  return versionExamined(file, examination, why);
}

}  // namespace

bool salvageFile(const char *path, const FileExamination &examination, const char *outPath,
                 bool overwrite, std::string &why) {
  FileBytes file;
  const FileVersion *version = openExamined(path, examination, file, why);
  if (version == nullptr) return false;
  bool anyIntact = false;
  for (const VariableExamination &v : examination.variables) anyIntact = anyIntact || isSalvageable(v);
  if (!version->mayBeEmpty && !anyIntact) {
    why = std::string("no variable is intact, and a version ") + version->name + " file cannot be empty";
    return false;
  }
  return writeNewFile(
      path, outPath, overwrite,
      [&](const char *partial) { return version->salvage(path, file, examination, partial, why); }, why);
}

bool readLostRanges(const char *mapPath, LostRanges &ranges, std::string &why) {
  std::FILE *in = std::fopen(mapPath, "rb");
  if (in == nullptr) {
    why = std::string(mapPath) + ": cannot be opened: " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) != 0;) {
    text.append(buffer, got);
    if (text.size() > (64u << 20)) break;
  }
  bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed || text.size() > (64u << 20)) {
    why = std::string(mapPath) + (failed ? ": cannot be read" : ": larger than 64 MiB, not a list of ranges");
    return false;
  }
  if (!parseLostRanges(text, ranges, why)) {
    why = std::string(mapPath) + ": " + why;
    return false;
  }
  return true;
}

void removeIncompleteNewFile() {
  if (incompleteNamed) ::unlink(incompletePath);
}

bool recoverFile(const char *path, FileExamination &examination, const RecoveryOptions &options,
                 const char *outPath, bool overwrite, std::string &why) {
  FileBytes file;
  const FileVersion *version = openExamined(path, examination, file, why);
  if (version == nullptr) return false;
  if (outPath == nullptr) return version->recover(path, file, examination, options, nullptr, why);
  return writeNewFile(
      path, outPath, overwrite,
      [&](const char *partial) { return version->recover(path, file, examination, options, partial, why); },
      why);
}
