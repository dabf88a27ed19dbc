// Plans made by libhdf5 in a reader process of its own: the program
// mat_v73_reader, installed beside libmat (or in ../libexec from it),
// started for each open file (child_process.h). It talks over a channel
// (protocol/channel.h, protocol/frames.h, protocol/messages.h).
#include <algorithm>
#include <cstring>
#include <new>

#include "v73/client/child_process.h"
#include "v73/client/installed_beside_libmat.h"
#include "v73/client/new_file_room.h"
#include "v73/client/plan_source.h"
#include "v73/protocol/frames.h"
#include "v73/protocol/messages.h"
#include "v73/protocol/reader_limits.h"

namespace mat_v73 {

const char *const kReaderEndedOnIt = "the reader process ended on it (libhdf5 crashed, or overran its limits)";

namespace {

constexpr uint64_t kSmallAnswer = 1024;
constexpr std::chrono::seconds kStartWait(60);

// The reader program beside libmat, or where it is installed.
const std::string &readerProgram() {
  static const std::string program = findHelper(readerProgramPlaces());
  return program;
}

class ReaderProcess : public PlanSource {
 public:
  ReaderProcess(uint64_t fileSize, bool forExamination)
      : fileSize_(fileSize), forExamination_(forExamination) {}
  ~ReaderProcess() override { abandon(); }

  bool start(const char *path) {
    std::vector<std::string> arguments;
    if (forExamination_) arguments.push_back("--examine");
    arguments.push_back(path);
    channel_ = process_.start(readerProgram(), arguments, fileSize_);
    if (channel_ == noChannel()) return false;
    answers_ = FrameReceiver(channel_);
    Answer opened;
    // Starting a process can take seconds on a loaded machine (a Windows
    // process under Wine most of all), which the wait for the first answer
    // allows for; libhdf5's open is held to its CPU time as any request is.
    return receiveAnswer(opened, kSmallAnswer, kStartWait) && opened.status == Status::Succeeded;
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
  bool alive() const override { return process_.running(); }

  bool salvage(const std::vector<std::string> &names, const char *outPath,
               std::string &why) override {
    if (!process_.running()) {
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
    if (!process_.running()) {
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
        // Each variable a recovery reads has the time of one request.
        process_.allowCpu(readerCpuSeconds(fileSize_));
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
    if (!process_.running()) return true;
    Request request;
    request.kind = RequestKind::Close;
    Answer answer;
    bool closed = ask(request, answer, kSmallAnswer) && answer.status == Status::Succeeded;
    channelClose(channel_);
    channel_ = noChannel();
    bool endedWell = process_.waitForEnd();
    return closed && endedWell;
  }

 private:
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

  Deadline deadline(std::chrono::seconds more = std::chrono::seconds(0)) const {
    return std::chrono::steady_clock::now() + answerWait(fileSize_) + more;
  }

  // Sends a request, once the answers still due to plans asked ahead have
  // been taken off the socket.
  bool send(const Request &request) {
    if (!process_.running()) return false;
    while (pending_ > 0) {
      Answer unused;
      if (!receivePlanAnswer(unused)) return false;
    }
    // Each request has the time of one examination (on POSIX systems the
    // reader grants it itself).
    process_.allowCpu(readerCpuSeconds(fileSize_));
    return sendFrame(channel_, encodeRequest(request)) ? true : broken();
  }

  // Receives one answer of at most `limit` bytes. A reader that does not
  // answer in time, is gone or sends what is not an answer is abandoned.
  bool receiveAnswer(Answer &answer, uint64_t limit, std::chrono::seconds more = std::chrono::seconds(0)) {
    std::string frame;
    if (channel_ == noChannel()) return false;
    return answers_.receive(frame, limit, deadline(more)) && decodeAnswer(std::move(frame), answer)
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
    channelClose(channel_);
    channel_ = noChannel();
    pending_ = 0;
    process_.kill();
  }

  uint64_t fileSize_;
  bool forExamination_;
  ChildProcess process_;
  Channel channel_ = noChannel();
  FrameReceiver answers_{noChannel()};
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
  why = findHelper(places).empty() ? missingHelperText(places) : std::string();
  return why.empty();
}

std::unique_ptr<PlanSource> openInReaderProcess(const char *path, uint64_t fileSize,
                                                bool forExamination) {
  std::unique_ptr<ReaderProcess> source(new ReaderProcess(fileSize, forExamination));
  if (!source->start(path)) return nullptr;
  return source;
}

}  // namespace mat_v73
