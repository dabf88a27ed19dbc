// How the version 7.3 reader process was started, and the limits it holds
// itself to before libhdf5 reads a byte.
//
// POSIX systems: the channel is descriptor 3; the process closes every
// other descriptor above its standard streams, and holds itself to CPU time
// and address space by setrlimit, granting itself more CPU time request by
// request. Windows: the channel's handle is the first argument,
// --channel=N; the job object the client put the process in holds it to
// its limits (the client grants the CPU time), and a thread of the process
// ends it past the same limits where the job does not (Wine).
#ifndef STAND_IN_LIBRARIES_LIBMAT_V73_READER_PROGRAM_PROCESS_SETUP_H
#define STAND_IN_LIBRARIES_LIBMAT_V73_READER_PROGRAM_PROCESS_SETUP_H

#include <cstdint>
#include <string>
#include <vector>

#include "v73/protocol/channel.h"

namespace mat_v73 {

// The channel to the client, taken out of `arguments` (those after the
// program's name) where it is given there; noChannel() if it is not given.
Channel takeChannel(std::vector<std::string> &arguments);

// Holds the process to the limits of a file of `fileSize` bytes.
void limitResources(uint64_t fileSize);

// Grants the time of one request, from the CPU time used so far.
void allowCpuFor(uint64_t fileSize);

}  // namespace mat_v73

#endif
