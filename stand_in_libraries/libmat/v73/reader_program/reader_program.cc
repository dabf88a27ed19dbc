// mat_v73_reader [--examine] FILE: the version 7.3 reader process. libmat
// starts it for each version 7.3 file it opens, with a channel to it
// (process_setup.h) and its standard streams on the null device, and sends
// it requests (messages.h): the directory (or the entries of a root group
// located by hand), the plans of variables, the pieces of a streamed
// source, salvage, recovery, close. libhdf5 runs here, held to limits that
// grow with the file (reader_limits.h), so that a crash, a loop or a
// runaway allocation on a damaged file ends this process, not the one
// reading.

// Sizes past 2 GiB on 32-bit targets (MinGW's stat). It must come before
// any system header.
#define _FILE_OFFSET_BITS 64

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "v73/reader_program/plan_builder.h"
#include "v73/reader_program/process_setup.h"
#include "v73/reader_program/recovery.h"
#include "v73/protocol/messages.h"
#include "v73/protocol/frames.h"

namespace {

using namespace mat_v73;

// Salvage and recovery requests name variables, and a recovery the bytes
// lost; other requests are a few numbers.
constexpr uint64_t kLargestRequest = uint64_t(64) << 20;

// The size of the file at `path`; 0 if it cannot be known.
uint64_t fileSizeOf(const char *path) {
  struct stat file;
  return stat(path, &file) == 0 && file.st_size > 0 ? static_cast<uint64_t>(file.st_size) : 0;
}

// The channel to the client (process_setup.h).
Channel channel = noChannel();

bool answer(Status status, std::string payload = std::string(), std::string failure = std::string()) {
  Answer a;
  a.status = status;
  a.payload = std::move(payload);
  a.failure = std::move(failure);
  return sendFrame(channel, encodeAnswer(a));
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
    if (!sendFrame(channel, encodeAnswer(planned))) return false;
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
  std::vector<std::string> arguments(argv + 1, argv + argc);
  channel = takeChannel(arguments);
  bool forExamination = arguments.size() == 2 && arguments[0] == "--examine";
  if (channel == noChannel() || (arguments.size() != 1 && !forExamination)) {
    std::fprintf(stderr, "usage: %s [--examine] FILE (started by libmat)\n", argv[0]);
    return 2;
  }
  const char *path = arguments.back().c_str();
  const uint64_t fileSize = fileSizeOf(path);
  limitResources(fileSize);

  PlanBuilder builder;
  bool opened = builder.open(path, forExamination);
  if (!answer(opened) || !opened) return 0;
  FrameReceiver requests(channel);
  std::string frame;
  while (requests.receive(frame, kLargestRequest, Deadline::max())) {
    Request request;
    if (!decodeRequest(frame, request)) return 1;
    // Each request, as each object a recovery reads, has the time of one
    // examination: a variable of thousands of references takes a good part
    // of it, and its neighbours must not pay for it.
    allowCpuFor(fileSize);
    bool served = false;
    try {
      switch (request.kind) {
        case RequestKind::Directory: served = serveDirectory(builder); break;
        case RequestKind::Plans: served = servePlans(builder, request); break;
        case RequestKind::Stream: served = serveStream(builder, request); break;
        case RequestKind::Salvage: served = serveSalvage(builder, request); break;
        case RequestKind::Entries: served = serveEntries(builder); break;
        case RequestKind::Recover:
          served = serveRecover(builder, request, fileSize);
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
