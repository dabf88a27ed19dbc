/*
 * Starts the reader on Windows and ends it. start widens the program and its arguments, builds a
 * quoted command line that passes the reader's pipe handle as --channel=N, creates the process
 * suspended so that it inherits only that handle and NUL, puts it into a job built from
 * reader_limits.h, and then resumes it. State holds the job, the process handle and the limit
 * structure, which allowCpu later changes in place and applies again. kill and waitForEnd both end
 * in countEnded, which adds the process's CPU time to a shared tally and closes both handles.
 */
#include "v73/client/child_process.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>
#include <cstdint>

#include "v73/protocol/reader_limits.h"

namespace mat_v73 {

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;  // FILETIME counts 100 ns

// Kernel plus user time, in 100 ns ticks, of every reader that countEnded has seen, summed over
// all ChildProcess objects; it is atomic because several of them may end at once.
std::atomic<uint64_t> endedChildrenTicks{0};

std::wstring widened(const std::string &text, UINT codePage) {
  if (text.empty()) return std::wstring();
  // The first call only sizes the text and the second fills it; MB_ERR_INVALID_CHARS makes any
  // invalid byte fail the call, so a failure returns an empty string just as empty input does.
  int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), &wide[0], length);
  return wide;
}

// One argument of a command line, quoted so that the C runtime's parser
// gives it back unchanged: backslashes double only before a quote or the
// closing quote.
std::wstring quoted(const std::wstring &argument) {
  // An argument goes in bare only if it is non-empty and has no whitespace or quote; an empty one
  // becomes "" so that it still counts as an argument.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote double, plus one to escape it: for a\"b this writes 2 × 1 + 1 = 3
    // backslashes and then the quote, giving "a\\\"b".
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(2 * backslashes, L'\\');
  out.push_back(L'"');
  return out;
}

uint64_t ticks(const FILETIME &time) { return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

// A handle that closes with its owner.
struct Handle {
  HANDLE value = nullptr;
  Handle() = default;
  // INVALID_HANDLE_VALUE (which CreateFileW and CreateNamedPipeW return on failure) is kept as
  // null, the way CreateJobObjectW fails, so operator bool covers both kinds.
  explicit Handle(HANDLE h) : value(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  ~Handle() { reset(); }
  void reset(HANDLE h = nullptr) {
    if (value != nullptr) CloseHandle(value);
    value = h == INVALID_HANDLE_VALUE ? nullptr : h;
  }
  // Hands the handle to the caller, which then must close it; start returns the pipe's server end
  // this way.
  HANDLE release() {
    HANDLE h = value;
    value = nullptr;
    return h;
  }
  explicit operator bool() const { return value != nullptr; }
};

// A named pipe of this process's own, unique to this start: the server's
// end overlapped, for this side; the client's end inheritable and
// synchronous, for the reader process.
bool makeChannel(Handle &ours, Handle &theirs) {
  static std::atomic<unsigned> count{0};
  // Process id, a per-process counter and the tick count keep the name apart from other starts;
  // FILE_FLAG_FIRST_PIPE_INSTANCE with one instance makes the create fail if the name is already
  // in use.
  std::wstring name = L"\\\\.\\pipe\\kestrum-mat-v73-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(count++) + L"-" + std::to_wstring(GetTickCount64());
  ours.reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                              64 << 10, 64 << 10, 0, nullptr));
  if (!ours) return false;
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // Opening the client end here connects it to the only instance before the reader runs.
  theirs.reset(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &inherited, OPEN_EXISTING, 0, nullptr));
  return static_cast<bool>(theirs);
}

}  // namespace

struct ChildProcess::State {
  Handle job;
  Handle process;
  // Kept so that allowCpu can change the CPU limit and then set the whole structure again.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};

  // The job the process runs in, with every limit but the CPU time, which
  // allowCpu sets before each request.
  bool makeJob(uint64_t fileSize) {
    job.reset(CreateJobObjectW(nullptr, nullptr));
    if (!job) return false;
    JOBOBJECT_BASIC_LIMIT_INFORMATION &basic = limits.BasicLimitInformation;
    basic.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION |
                       JOB_OBJECT_LIMIT_ACTIVE_PROCESS | JOB_OBJECT_LIMIT_PROCESS_MEMORY |
                       JOB_OBJECT_LIMIT_PROCESS_TIME;
    basic.ActiveProcessLimit = 1;  // no child processes
    basic.PerProcessUserTimeLimit.QuadPart = static_cast<LONGLONG>(readerCpuSeconds(fileSize) * kTicksPerSecond);
    uint64_t memory = readerAddressSpace(fileSize);
    // Clamped so that a 32-bit SIZE_T cannot truncate a larger limit.
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(std::min<uint64_t>(memory, SIZE_MAX));
    return SetInformationJobObject(job.value, JobObjectExtendedLimitInformation, &limits, sizeof limits) != 0;
  }

  void countEnded() {
    FILETIME created, exited, kernel, user;
    // process is null when start failed before the process was created; only the job is closed
    // then. Closing the job last, with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE set, ends anything still
    // in it.
    if (process && GetProcessTimes(process.value, &created, &exited, &kernel, &user)) {
      endedChildrenTicks += ticks(kernel) + ticks(user);
    }
    process.reset();
    job.reset();
  }
};

ChildProcess::ChildProcess() : state_(new State) {}

ChildProcess::~ChildProcess() { kill(); }

Channel ChildProcess::start(const std::string &program, const std::vector<std::string> &arguments,
                            uint64_t fileSize) {
  Handle ours, theirs;
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                         OPEN_EXISTING, 0, nullptr));
  std::wstring wideProgram = widened(program, CP_UTF8);
  // The job is made last; on any failure the local Handles close whatever was opened so far.
  if (wideProgram.empty() || !nul || !makeChannel(ours, theirs) || !state_->makeJob(fileSize)) return noChannel();

  std::wstring commandLine = quoted(wideProgram) + L" --channel=" +
                             std::to_wstring(reinterpret_cast<uintptr_t>(theirs.value));
  for (const std::string &argument : arguments) {
    // Arguments use the ANSI code page, the one the C runtime's open takes file names in; a
    // non-empty argument that widens to nothing failed conversion.
    std::wstring wide = widened(argument, CP_ACP);
    if (wide.empty() != argument.empty()) return noChannel();
    commandLine += L" " + quoted(wide);
  }

  // The reader inherits its channel and the null device alone.
  HANDLE inheritedHandles[] = {theirs.value, nul.value};
  SIZE_T listBytes = 0;
  // This call only reports the size the list needs, so its failure is expected and not checked.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listBytes);
  std::vector<char> list(listBytes);
  auto *attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &listBytes)) return noChannel();
  bool listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inheritedHandles,
                                          sizeof inheritedHandles, nullptr, nullptr) != 0;
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = startup.StartupInfo.hStdOutput = startup.StartupInfo.hStdError = nul.value;
  startup.lpAttributeList = listed ? attributes : nullptr;
  PROCESS_INFORMATION started{};
  // Suspended until it is in its job, so that it runs no instruction
  // outside its limits.
  BOOL created = CreateProcessW(wideProgram.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                                CREATE_SUSPENDED | CREATE_NO_WINDOW | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0),
                                nullptr, nullptr, &startup.StartupInfo, &started);
  // Deleted once CreateProcessW returns, while the vector that holds it is still alive.
  DeleteProcThreadAttributeList(attributes);
  if (!created) return noChannel();
  Handle thread(started.hThread);
  state_->process.reset(started.hProcess);
  // On failure kill ends the still-suspended process and closes its handles and job; ours closes
  // the pipe when start returns.
  if (!AssignProcessToJobObject(state_->job.value, state_->process.value) || ResumeThread(thread.value) == DWORD(-1)) {
    kill();
    return noChannel();
  }
  // theirs, this process's copy of the client end, closes on return; the reader keeps its own
  // inherited copy.
  return ours.release();
}

bool ChildProcess::running() const { return static_cast<bool>(state_->process); }

void ChildProcess::allowCpu(uint64_t seconds) {
  FILETIME created, exited, kernel, user;
  if (!state_->process || !GetProcessTimes(state_->process.value, &created, &exited, &kernel, &user)) return;
  // The new limit is the user time used so far plus the allowance: 3 s used and 10 s allowed give
  // 130,000,000 ticks. It is only ever raised, never lowered.
  LONGLONG wanted = static_cast<LONGLONG>(ticks(user) + seconds * kTicksPerSecond);
  LARGE_INTEGER &limit = state_->limits.BasicLimitInformation.PerProcessUserTimeLimit;
  if (wanted <= limit.QuadPart) return;
  limit.QuadPart = wanted;
  SetInformationJobObject(state_->job.value, JobObjectExtendedLimitInformation, &state_->limits,
                          sizeof state_->limits);
}

void ChildProcess::kill() {
  if (state_->process) {
    // The wait makes sure the process has ended before countEnded reads its times.
    TerminateProcess(state_->process.value, 1);
    WaitForSingleObject(state_->process.value, INFINITE);
  }
  state_->countEnded();
}

bool ChildProcess::waitForEnd() {
  if (!state_->process) return true;
  // Starts at 1 so that a failed wait or exit-code query counts as a bad end.
  DWORD status = 1;
  bool ended = WaitForSingleObject(state_->process.value, INFINITE) == WAIT_OBJECT_0 &&
               GetExitCodeProcess(state_->process.value, &status);
  state_->countEnded();
  return ended && status == 0;
}

double endedChildrenCpuSeconds() { return double(endedChildrenTicks.load()) / kTicksPerSecond; }

bool isProgram(const std::string &path) {
  DWORD attributes = GetFileAttributesW(widened(path, CP_UTF8).c_str());
  // Checks only that the path exists and is not a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

const char *readerProgramName() { return "mat_v73_reader.exe"; }

}  // namespace mat_v73
