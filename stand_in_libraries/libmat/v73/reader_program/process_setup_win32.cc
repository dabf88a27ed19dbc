#include "v73/reader_program/process_setup.h"

#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "v73/protocol/reader_limits.h"

namespace mat_v73 {

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;  // FILETIME counts 100 ns
// What a Windows process ends with when a job's limit ends it.
constexpr UINT kOverLimit = ERROR_NOT_ENOUGH_QUOTA;

std::atomic<uint64_t> cpuAllowedTicks{0};
uint64_t memoryAllowed = 0;

uint64_t cpuTicksUsed() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  return ((uint64_t(kernel.dwHighDateTime) << 32) | kernel.dwLowDateTime) +
         ((uint64_t(user.dwHighDateTime) << 32) | user.dwLowDateTime);
}

// The memory committed to the process (PagefileUsage, which Windows counts
// as PrivateUsage and Wine counts where it reports PrivateUsage as 0).
uint64_t memoryCommitted() {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PagefileUsage;
}

// The job object is the limit on Windows; Wine accepts a job's memory and
// CPU time limits but does not enforce them (it enforces kill-on-close
// alone). So the process also watches itself, as setrlimit makes the
// kernel do on POSIX systems: past its CPU time or memory it ends, as the
// job would end it.
DWORD WINAPI watchLimits(void *) {
  for (;;) {
    Sleep(20);
    if (cpuTicksUsed() > cpuAllowedTicks.load() || memoryCommitted() > memoryAllowed) {
      TerminateProcess(GetCurrentProcess(), kOverLimit);
    }
  }
}

}  // namespace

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

void limitResources(uint64_t fileSize) {
  // A crash ends the process without a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  memoryAllowed = memoryCommitted() + readerAddressSpace(fileSize);
  allowCpuFor(fileSize);
  HANDLE watcher = CreateThread(nullptr, 64 << 10, watchLimits, nullptr, 0, nullptr);
  if (watcher == nullptr) std::exit(1);  // never unwatched
  CloseHandle(watcher);
}

void allowCpuFor(uint64_t fileSize) {
  uint64_t wanted = cpuTicksUsed() + readerCpuSeconds(fileSize) * kTicksPerSecond;
  if (wanted > cpuAllowedTicks.load()) cpuAllowedTicks = wanted;
}

}  // namespace mat_v73
