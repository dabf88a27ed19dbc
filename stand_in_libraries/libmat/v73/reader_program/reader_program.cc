// mat_v73_reader FILE: the version 7.3 reader process. libmat starts it for
// each version 7.3 file it opens, with a socket on descriptor 3 and its
// standard streams on /dev/null, and sends it requests (messages.h): the
// directory (or the entries of a root group located by hand), the plans of
// variables, the pieces of a streamed source, salvage, close. libhdf5 runs here, held by the kernel to limits that grow with
// the file (reader_limits.h), so that a crash, a loop or a runaway
// allocation on a damaged file ends this process, not the one reading.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <csignal>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "v73/reader_program/plan_builder.h"
#include "v73/reader_program/recovery.h"
#include "v73/protocol/messages.h"
#include "v73/protocol/frames.h"
#include "v73/protocol/reader_limits.h"

namespace {

using namespace mat_v73;

constexpr int kChannel = 3;
// Salvage and recovery requests name variables, and a recovery the bytes
// lost; other requests are a few numbers.
constexpr uint64_t kLargestRequest = uint64_t(64) << 20;

// The address space the process has mapped now, from /proc.
uint64_t mappedBytes() {
  FILE *statm = std::fopen("/proc/self/statm", "r");
  unsigned long long pages = 0;
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
  std::fclose(statm);
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

void limit(int resource, uint64_t soft, uint64_t hard) {
  rlimit current;
  if (getrlimit(resource, &current) != 0) return;
  // Never above what the process was already held to.
  rlimit wanted{static_cast<rlim_t>(soft), static_cast<rlim_t>(hard)};
  if (current.rlim_max != RLIM_INFINITY && wanted.rlim_max > current.rlim_max) {
    wanted.rlim_max = current.rlim_max;
  }
  if (wanted.rlim_cur > wanted.rlim_max) wanted.rlim_cur = wanted.rlim_max;
  setrlimit(resource, &wanted);
}

// CPU seconds used so far, rounded to the nearest: the kernel counts the
// limit in whole seconds, so a grant from here gives between half and one
// and a half times what is asked.
uint64_t cpuSecondsUsed() {
  rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  uint64_t micro = static_cast<uint64_t>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  return static_cast<uint64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (micro + 500000) / 1000000;
}

// Each request, and each object a recovery reads (variable after
// variable, member after member), is given the CPU time of a whole
// examination, so that one that makes libhdf5 loop ends the process while
// many sound ones do not. SIGXCPU, at the soft limit, ends the process.
void allowCpuFor(uint64_t fileSize) {
  rlimit current;
  uint64_t wanted = cpuSecondsUsed() + readerCpuSeconds(fileSize);
  if (getrlimit(RLIMIT_CPU, &current) == 0 && wanted > current.rlim_cur) limit(RLIMIT_CPU, wanted, current.rlim_max);
}

void limitResources(uint64_t fileSize) {
  uint64_t cpu = readerCpuSeconds(fileSize);
  // SIGXCPU at the soft limit; the hard one stays as the process was
  // started, so that a recovery can grant its objects more (allowCpuFor).
  limit(RLIMIT_CPU, cpu, RLIM_INFINITY);
  uint64_t space = mappedBytes() + readerAddressSpace(fileSize);
  limit(RLIMIT_AS, space, space);
  limit(RLIMIT_CORE, 0, 0);  // a crash leaves no core file of a large process behind
}

void closeOtherDescriptors() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  closefrom(kChannel + 1);
#endif
}

bool answer(Status status, std::string payload = std::string(), std::string failure = std::string()) {
  Answer a;
  a.status = status;
  a.payload = std::move(payload);
  a.failure = std::move(failure);
  return sendFrame(kChannel, encodeAnswer(a));
}

bool answer(bool succeeded) { return answer(succeeded ? Status::Succeeded : Status::Failed); }

bool serveDirectory(PlanBuilder &builder) {
  std::vector<std::string> names;
  if (!builder.directory(names)) return answer(false);
  return answer(Status::Succeeded, encodeNames(names));
}

// One answer per plan, sent as soon as it is made, so that the client
// builds arrays while the next plans are made, and a crash on one variable
// loses no plan made before it. The plans after a whole plan with streamed
// sources are deferred: making them would end those sources.
bool servePlans(PlanBuilder &builder, const Request &request) {
  bool deferring = false;
  for (uint64_t i = 0; i < request.count; ++i) {
    Answer planned;
    planned.status = Status::Deferred;
    if (!deferring) {
      try {
        ArrayPlan plan;
        planned.status = Status::Failed;
        if (builder.plan(request.index + i, request.whole, plan)) {
          planned.payload = encodePlan(plan);
          planned.status = Status::Succeeded;
        } else {
          planned.failure = builder.failure();
        }
      } catch (const std::bad_alloc &) {
        planned = Answer();  // failed, with nothing to say
      }
      deferring = request.whole && builder.hasStreams();
    }
    if (!sendFrame(kChannel, encodeAnswer(planned))) return false;
  }
  return true;
}

// Salvage: the variables named in the request copied into a new file. A
// failure says why.
bool serveSalvage(PlanBuilder &builder, const Request &request) {
  std::string why;
  if (builder.salvage(request.names, request.path.c_str(), why)) return answer(true);
  return answer(Status::Failed, std::string(), why);
}

// The root group's entries located by hand; a failure says why.
bool serveEntries(PlanBuilder &builder) {
  LocatedEntries located;
  std::string why;
  if (builder.locate(located, why)) return answer(Status::Succeeded, encodeLocated(located));
  return answer(Status::Failed, std::string(), why);
}

// Recovery: an answer for each variable looked at, as soon as it is
// found, then one that says whether the new file was written.
bool serveRecover(PlanBuilder &builder, const Request &request, uint64_t fileSize) {
  std::string why;
  bool sent = true;
  bool recovered = recoverVariables(
      builder, request,
      [&](const RecoveredVariable &found) { return sent = answer(Status::Succeeded, encodeRecovered(found)); },
      [&] { allowCpuFor(fileSize); }, why);
  if (!sent) return false;
  return recovered ? answer(true) : answer(Status::Failed, std::string(), why);
}

bool serveStream(PlanBuilder &builder, const Request &request) {
  std::string piece;
  if (!builder.readStreamPiece(request.index, request.bytes, request.from, piece)) {
    return answer(false);
  }
  return answer(Status::Succeeded, std::move(piece));
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// libhdf5 1.10 loses the object header it was reading when the header is
// cut short (H5O__prefix_deserialize fails without freeing it), so opening
// an object of a damaged file would make the reader end unclean in the
// sanitizer build. libhdf5 has no frame pointers: the stack of that leak
// ends in its free-list allocator, which is all that can be named here.
// This program's own allocations are still checked.
extern "C" const char *__lsan_default_suppressions() { return "leak:H5FL__malloc\n"; }
#endif

int main(int argc, char **argv) {
  bool forExamination = argc == 3 && std::strcmp(argv[1], "--examine") == 0;
  if (argc != 2 && !forExamination) {
    std::fprintf(stderr, "usage: %s [--examine] FILE (started by libmat)\n", argv[0]);
    return 2;
  }
  const char *path = argv[argc - 1];
  // A new file past the size limit fails to write, and the request that
  // writes it says so, rather than this process ending half way.
  std::signal(SIGXFSZ, SIG_IGN);
  closeOtherDescriptors();
  struct stat file;
  if (stat(path, &file) != 0) file.st_size = 0;
  limitResources(static_cast<uint64_t>(file.st_size));

  PlanBuilder builder;
  bool opened = builder.open(path, forExamination);
  if (!answer(opened) || !opened) return 0;
  FrameReceiver requests(kChannel);
  std::string frame;
  while (requests.receive(frame, kLargestRequest, Deadline::max())) {
    Request request;
    if (!decodeRequest(frame, request)) return 1;
    // Each request, as each object a recovery reads, has the time of one
    // examination: a variable of thousands of references takes a good part
    // of it, and its neighbours must not pay for it.
    allowCpuFor(static_cast<uint64_t>(file.st_size));
    bool served = false;
    try {
      switch (request.kind) {
        case RequestKind::Directory: served = serveDirectory(builder); break;
        case RequestKind::Plans: served = servePlans(builder, request); break;
        case RequestKind::Stream: served = serveStream(builder, request); break;
        case RequestKind::Salvage: served = serveSalvage(builder, request); break;
        case RequestKind::Entries: served = serveEntries(builder); break;
        case RequestKind::Recover:
          served = serveRecover(builder, request, static_cast<uint64_t>(file.st_size));
          break;
        case RequestKind::Close: return answer(builder.close()) ? 0 : 1;
      }
    } catch (const std::bad_alloc &) {
      served = answer(false);
    }
    if (!served) return 1;
  }
  return 0;  // the client is gone
}
