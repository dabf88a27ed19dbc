#include "v73/reader_program/process_setup.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "v73/protocol/reader_limits.h"

namespace mat_v73 {

namespace {

constexpr int kChannel = 3;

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

void closeOtherDescriptors() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  closefrom(kChannel + 1);
#endif
}

}  // namespace

Channel takeChannel(std::vector<std::string> &) { return kChannel; }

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
  // A new file past the size limit fails to write, and the request that
  // writes it says so, rather than this process ending half way.
  std::signal(SIGXFSZ, SIG_IGN);
  closeOtherDescriptors();
  uint64_t cpu = readerCpuSeconds(fileSize);
  // SIGXCPU at the soft limit; the hard one stays as the process was
  // started, so that a recovery can grant its objects more (allowCpuFor).
  limit(RLIMIT_CPU, cpu, RLIM_INFINITY);
  uint64_t space = mappedBytes() + readerAddressSpace(fileSize);
  limit(RLIMIT_AS, space, space);
  limit(RLIMIT_CORE, 0, 0);  // a crash leaves no core file of a large process behind
}

}  // namespace mat_v73
