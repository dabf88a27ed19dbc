// The version 7.3 reader program started as a process of its own, with its
// end of a new channel (protocol/channel.h), its standard streams on the
// null device, and ended with the object that started it.
//
// POSIX systems: posix_spawn, the channel a socket on descriptor 3; the
// reader limits itself (setrlimit) before it reads. Windows: CreateProcess,
// the channel a named pipe whose handle the reader gets as --channel=N,
// first of its arguments; the process starts suspended and is put into a
// job object of its own first, which holds it to the memory and CPU time
// the file allows, to no child processes, and ends it when the job's
// handle closes, so that it never outlives its caller.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V73_CLIENT_CHILD_PROCESS_H
#define STAND_IN_LIBRARIES_LIBMAT_V73_CLIENT_CHILD_PROCESS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "v73/protocol/channel.h"

namespace mat_v73 {

class ChildProcess {
 public:
  ChildProcess();
  ~ChildProcess();  // ends the process if it still runs
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  // Starts `program` with `arguments` after its own (file names as the C
  // library's open takes them), for a file of `fileSize` bytes. Returns
  // this side's end of the channel, or noChannel() if it could not start.
  Channel start(const std::string &program, const std::vector<std::string> &arguments, uint64_t fileSize);

  bool running() const;

  // Gives the process `seconds` of CPU time from what it has used now
  // (Windows: its job's limit; on POSIX systems the reader grants itself
  // the same before each request).
  void allowCpu(uint64_t seconds);

  // Ends the process at once and waits for it.
  void kill();

  // Waits for the process to end by itself; true if it exited with status
  // 0 (or was reaped by a host that reaps children itself).
  bool waitForEnd();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// CPU seconds used by the reader processes of this process that have ended.
double endedChildrenCpuSeconds();

// True if `path` is a program this process may start.
bool isProgram(const std::string &path);

// The reader program's file name on this platform.
const char *readerProgramName();

}  // namespace mat_v73

#endif
