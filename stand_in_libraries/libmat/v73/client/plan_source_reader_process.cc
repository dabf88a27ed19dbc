// Plans made by libhdf5 in a reader process of its own: the program
// mat_v73_reader, installed beside libmat (or in ../libexec from it),
// started with posix_spawn for each open file. It talks over a socket
// (protocol/frames.h, protocol/messages.h); its standard streams go to
// /dev/null.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "v73/client/installed_beside_libmat.h"
#include "v73/client/new_file_room.h"
#include "v73/client/plan_source.h"
#include "v73/protocol/frames.h"
#include "v73/protocol/messages.h"
#include "v73/protocol/reader_limits.h"

extern char **environ;

namespace mat_v73 {

const char *const kReaderEndedOnIt = "the reader process ended on it (libhdf5 crashed, or overran its limits)";

namespace {

constexpr int kChannelDescriptor = 3;  // the socket, in the reader process
constexpr uint64_t kSmallAnswer = 1024;

// The reader program beside libmat, or where it is installed.
const std::string &readerProgram() {
  static const std::string program = findHelper(readerProgramPlaces(), X_OK);
  return program;
}

// A descriptor other than the ones the reader process gets its channel and
// standard streams on, so that the spawn's dup2 clears close-on-exec.
int descriptorAbove(int fd, int lowest) {
  if (fd > lowest) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, lowest + 1);
  close(fd);
  return moved;
}

class ReaderProcess : public PlanSource {
 public:
  ReaderProcess(uint64_t fileSize, bool forExamination)
      : fileSize_(fileSize), forExamination_(forExamination) {}
  ~ReaderProcess() override { abandon(); }

  bool start(const char *path) {
    const std::string &program = readerProgram();
    int sockets[2];
    if (program.empty() || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
      return false;
    }
    socket_ = sockets[0];
    answers_ = FrameReceiver(socket_);
    int child = descriptorAbove(sockets[1], kChannelDescriptor);
    bool spawned = child >= 0 && spawn(program, path, child);
    if (child >= 0) ::close(child);
    if (!spawned) return false;
    Answer opened;
    return receiveAnswer(opened, kSmallAnswer) && opened.status == Status::Succeeded;
  }

  bool directory(std::vector<std::string> &names) override {
    Request request;
    request.kind = RequestKind::Directory;
    Answer answer;
    if (!ask(request, answer, answerLimit())) return false;
    if (answer.status == Status::Failed && answer.failure.empty() && answer.payload.empty()) {
      return false;
    }
    return answer.status == Status::Succeeded && decodeNames(answer.payload, names) ? true : broken();
  }

  bool locate(LocatedEntries &located, std::string &why) override {
    Request request;
    request.kind = RequestKind::Entries;
    Answer answer;
    if (!ask(request, answer, answerLimit())) {
      why = "the reader process ended while reading the root group's index";
      return false;
    }
    if (answer.status == Status::Failed && answer.payload.empty()) {
      why = std::move(answer.failure);
      return false;
    }
    return answer.status == Status::Succeeded && decodeLocated(answer.payload, located) ? true : broken();
  }

  bool plan(uint64_t index, bool whole, ArrayPlan &plan) override {
    failure_.clear();
    Answer answer;
    if (!receivePlan(index, whole, answer)) {
      failure_ = kReaderEndedOnIt;
      return false;
    }
    if (answer.status == Status::Failed) {
      failure_ = std::move(answer.failure);
      return answer.payload.empty() ? false : broken();
    }
    return answer.status == Status::Succeeded && decodePlan(answer.payload, plan) ? true : broken();
  }

  std::string lastFailure() const override { return failure_; }
  bool alive() const override { return pid_ > 0; }

  bool salvage(const std::vector<std::string> &names, const char *outPath,
               std::string &why) override {
    if (pid_ < 0) {
      why = "the reader process has ended";
      return false;
    }
    Request request;
    request.kind = RequestKind::Salvage;
    request.path = outPath;
    request.names = names;
    Answer answer;
    if (!ask(request, answer, kSmallAnswer + 4096)) {
      if (!outOfRoom(outPath, why)) why = "the reader process ended while salvaging";
      return false;
    }
    if (answer.status == Status::Succeeded && answer.payload.empty()) return true;
    why = answer.status == Status::Failed && !answer.failure.empty() ? answer.failure
                                                                     : "salvaging failed";
    return false;
  }

  bool recover(const Request &request, std::vector<RecoveredVariable> &found,
               std::string &why) override {
    if (pid_ < 0) {
      why = "the reader process has ended";
      return false;
    }
    Request asked = request;
    asked.kind = RequestKind::Recover;
    // Findings and copies: two for each variable at the most.
    uint64_t most = 2 * request.names.size();
    if (!send(asked)) {
      why = "the reader process ended before recovering";
      return false;
    }
    // An answer for each variable looked at, then the last one.
    for (;;) {
      Answer answer;
      if (!receiveAnswer(answer, answerLimit())) {
        why = "the reader process ended while recovering (libhdf5 crashed, or overran its limits)";
        return false;
      }
      if (answer.status == Status::Succeeded && !answer.payload.empty()) {
        RecoveredVariable variable;
        if (found.size() == most || !decodeRecovered(answer.payload, variable)) {
          why = "the reader process sent what is not a recovery";
          return broken();
        }
        found.push_back(std::move(variable));
        continue;
      }
      if (answer.status == Status::Succeeded) return true;
      why = answer.status == Status::Failed && !answer.failure.empty() ? answer.failure
                                                                       : "the recovery failed";
      return false;
    }
  }

  bool streamPieces(uint64_t stream, uint64_t bytes,
                    const std::function<bool(const void *, size_t)> &take) override {
    return receiveStream(stream, bytes, take);
  }

  bool stream(uint64_t stream, void *destination, uint64_t bytes) override {
    char *at = static_cast<char *>(destination);
    return receiveStream(stream, bytes, [&](const void *piece, size_t length) {
      std::memcpy(at, piece, length);
      at += length;
      return true;
    });
  }

  bool close() override {
    if (pid_ < 0) return true;
    Request request;
    request.kind = RequestKind::Close;
    Answer answer;
    bool closed = ask(request, answer, kSmallAnswer) && answer.status == Status::Succeeded;
    ::close(socket_);
    socket_ = -1;
    int status = 0;
    pid_t ended = reap(&status);
    bool endedWell = ended == pid_ ? WIFEXITED(status) && WEXITSTATUS(status) == 0
                                   : errno == ECHILD;  // a host that reaps children itself
    pid_ = -1;
    return closed && endedWell;
  }

 private:
  bool spawn(const std::string &program, const char *path, int child) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    if (posix_spawnattr_init(&attributes) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return false;
    }
    // The reader process starts with every signal at its default action and
    // none blocked: handlers the host installed (a crash reporter, a
    // fuzzer's) are the host's own.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, child, kChannelDescriptor);
    char examineFlag[] = "--examine";
    char *const arguments[] = {const_cast<char *>(program.c_str()),
                               forExamination_ ? examineFlag : const_cast<char *>(path),
                               forExamination_ ? const_cast<char *>(path) : nullptr, nullptr};
    int spawned = posix_spawn(&pid_, program.c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) pid_ = -1;
    return spawned == 0;
  }

  // Asks for the pieces of a streamed source one after another, handing
  // each to `take`.
  bool receiveStream(uint64_t stream, uint64_t bytes,
                     const std::function<bool(const void *, size_t)> &take) {
    Request request;
    request.kind = RequestKind::Stream;
    request.index = stream;
    request.bytes = bytes;
    for (request.from = 0; request.from < bytes;) {
      Answer answer;
      uint64_t left = bytes - request.from;
      if (!ask(request, answer, left > UINT64_MAX - kSmallAnswer ? UINT64_MAX : left + kSmallAnswer)) {
        return false;
      }
      if (answer.status == Status::Failed && answer.failure.empty() && answer.payload.empty()) {
        return false;
      }
      if (answer.status != Status::Succeeded || answer.payload.empty() ||
          answer.payload.size() > left) {
        return broken();
      }
      if (!take(answer.payload.data(), answer.payload.size())) return false;
      request.from += answer.payload.size();
    }
    return true;
  }

  // The answer to the plan of variable `index`. Plans are asked for ahead,
  // more of them each time a run of plans goes on in order (one, two, four,
  // up to kMostPlansAsked), so that reading a file of many variables takes
  // few round trips; reading them in another order asks for one at a time.
  bool receivePlan(uint64_t index, bool whole, Answer &answer) {
    bool continuing = index == nextPlan_ && whole == wholePlans_;
    if (!continuing || pending_ == 0) {
      ahead_ = continuing ? std::min(2 * ahead_, kMostPlansAsked) : 1;
      if (!askPlans(index, whole)) return false;
    }
    if (!receivePlanAnswer(answer)) return false;
    if (answer.status != Status::Deferred) return true;
    // The plan before it has streamed sources, which making it would end: it
    // is asked for again, and the reader never defers the first plan asked.
    if (!askPlans(index, whole) || !receivePlanAnswer(answer)) return false;
    return answer.status != Status::Deferred || broken();
  }

  bool askPlans(uint64_t index, bool whole) {
    Request request;
    request.kind = RequestKind::Plans;
    request.index = index;
    request.count = ahead_;
    request.whole = whole;
    if (!send(request)) return false;
    pending_ = ahead_;
    nextPlan_ = index;
    wholePlans_ = whole;
    return true;
  }

  bool receivePlanAnswer(Answer &answer) {
    if (!receiveAnswer(answer, answerLimit())) return false;
    --pending_;
    ++nextPlan_;
    return true;
  }

  // A plan of n arrays takes some hundred bytes each, and a file of n bytes
  // holds at most n / 16 arrays.
  uint64_t answerLimit() const { return (uint64_t(64) << 20) + 64 * fileSize_; }

  Deadline deadline() const { return std::chrono::steady_clock::now() + answerWait(fileSize_); }

  // Sends a request, once the answers still due to plans asked ahead have
  // been taken off the socket.
  bool send(const Request &request) {
    if (pid_ < 0) return false;
    while (pending_ > 0) {
      Answer unused;
      if (!receivePlanAnswer(unused)) return false;
    }
    return sendFrame(socket_, encodeRequest(request)) ? true : broken();
  }

  // Receives one answer of at most `limit` bytes. A reader that does not
  // answer in time, is gone or sends what is not an answer is abandoned.
  bool receiveAnswer(Answer &answer, uint64_t limit) {
    std::string frame;
    if (socket_ < 0) return false;
    return answers_.receive(frame, limit, deadline()) && decodeAnswer(std::move(frame), answer)
               ? true
               : broken();
  }

  // Sends a request and receives its one answer.
  bool ask(const Request &request, Answer &answer, uint64_t limit) {
    return send(request) && receiveAnswer(answer, limit);
  }

  // The reader broke the protocol, crashed or ran out of time: it is ended,
  // and every later request fails.
  bool broken() {
    abandon();
    return false;
  }

  void abandon() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    pending_ = 0;
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      reap(nullptr);
    }
    pid_ = -1;
  }

  // Waits for the reader process to end, through signals of the host's
  // that interrupt the wait.
  pid_t reap(int *status) {
    pid_t ended;
    do {
      ended = waitpid(pid_, status, 0);
    } while (ended < 0 && errno == EINTR);
    return ended;
  }

  uint64_t fileSize_;
  bool forExamination_;
  pid_t pid_ = -1;
  int socket_ = -1;
  FrameReceiver answers_{-1};
  std::string failure_;
  // The plans asked for ahead: how many answers are still due, the variable
  // of the next one, and whether they are whole plans.
  uint64_t pending_ = 0;
  uint64_t nextPlan_ = UINT64_MAX;
  bool wholePlans_ = false;
  uint64_t ahead_ = 1;
};

}  // namespace

bool readerAvailable(std::string &why) {
  const HelperPlaces places = readerProgramPlaces();
  why = findHelper(places, X_OK).empty() ? missingHelperText(places) : std::string();
  return why.empty();
}

std::unique_ptr<PlanSource> openInReaderProcess(const char *path, uint64_t fileSize,
                                                bool forExamination) {
  std::unique_ptr<ReaderProcess> source(new ReaderProcess(fileSize, forExamination));
  if (!source->start(path)) return nullptr;
  return source;
}

}  // namespace mat_v73
