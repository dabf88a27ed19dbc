// What the version 7.3 reader process and its client say to each other,
// as types, and the one encoder and decoder of them both sides use. Each
// message is one frame (frames.h). Numbers are 64-bit in the host's byte
// order (both ends run on one machine). Decoding checks every count against
// the bytes left before it reserves anything, so a message that is cut
// short or made up fails cleanly; it does not check that a plan makes sense
// for the file (the client's array_from_plan.h does).
//
// The client sends requests; the reader answers each with answers of one
// shape: a status, the failure text when it failed, and a payload whose
// form the request says. Every request gets exactly one answer but Plans,
// which gets one per variable asked for, each sent as soon as it is made,
// and Recover, which gets one per variable it looks at, then a last one.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V73_PROTOCOL_MESSAGES_H
#define STAND_IN_LIBRARIES_LIBMAT_V73_PROTOCOL_MESSAGES_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_cursor.h"
#include "v73/protocol/located_entries.h"
#include "common/examination_report.h"
#include "recovery/lost_ranges.h"
#include "v73/protocol/plan.h"

namespace mat_v73 {

// Nesting deeper than this is refused when decoding a plan.
constexpr unsigned kMaxPlanDepth = 80;
// The most variables one Plans request asks for.
constexpr uint64_t kMostPlansAsked = 1024;

enum class RequestKind : uint64_t {
  Directory = 1,  // answer: the variable names
  Plans = 2,      // answers: `count` plans from variable `index` on, headers or `whole`
  Stream = 3,     // answer: the next piece of streamed source `index` of `bytes`
                  // bytes, from byte `from` of it
  Salvage = 4,    // answer: empty; `names` copied into a new file at `path`
  Close = 5,      // answer: empty; the reader then ends
  Entries = 6,    // answer: the root group's entries located by reading its
                  // index by hand, when the directory cannot be read whole;
                  // later plans and salvages are of those entries
  Recover = 7,    // answers: RecoveredVariable findings as they come (those
                  // of each variable checked or rebuilt, then, when a new
                  // file is written at `path`, one for each variable as it
                  // is copied there), then an empty one
};

// What a Recover request does with each variable it names.
enum class Handling : uint64_t {
  Copy = 0,           // intact, and no byte is named lost: copied whole
  Check = 1,          // intact, its data unproven: copied whole unless a byte it is read from is lost
  Rebuild = 2,        // damaged: rebuilt from what survives of it
  CheckMetadata = 3,  // intact, its data proven by checksums: copied whole unless a byte of
                      // the metadata that describes it is lost
};

// A variable copied whole only if none of the bytes it is read from are lost.
inline bool isChecked(Handling handling) {
  return handling == Handling::Check || handling == Handling::CheckMetadata;
}

struct Request {
  RequestKind kind = RequestKind::Close;
  uint64_t index = 0;
  uint64_t count = 0;
  bool whole = false;
  uint64_t bytes = 0;
  uint64_t from = 0;
  std::string path;
  std::vector<std::string> names;
  std::vector<Handling> handling;            // Recover: one for each of `names`
  std::vector<LostRanges::Range> lost;       // Recover: the bytes named lost
  // Recover: take page-aligned 4 KiB pages of zeros inside a deflated chunk
  // whose checksum fails as lost; write what such a chunk decodes to anyway.
  bool assumeZeroPagesLost = false;
  bool writeUnverified = false;
};

// What a recovery found of one variable a Recover request names.
struct RecoveredVariable {
  uint64_t position = 0;  // among the request's names
  // The variable is now copied whole into the new file; nothing else is said.
  bool copied = false;
  // Copying it failed, as `recovery.why` says; the new file goes on without it.
  bool notCopied = false;
  // A variable to check: some byte it is read from is lost (`firstLost`),
  // so it is damaged, and `recovery` says what was rebuilt of it.
  bool lostBytes = false;
  uint64_t firstLost = 0;
  // Not empty when the new file holds it under this name, made up from
  // where its object lies: its own name lies in bytes named lost.
  std::string writtenAs;
  VariableRecovery recovery;
};

enum class Status : uint64_t {
  Failed = 0,
  Succeeded = 1,
  // A plan the reader did not make: the whole plan before it has streamed
  // sources, which only stay readable until the next whole plan is made.
  // The client asks for it again.
  Deferred = 2,
};

struct Answer {
  Status status = Status::Failed;
  std::string failure;  // Failed: why, when the reader can say
  std::string payload;  // Succeeded: names, a plan, a stream's piece, or nothing
};

std::string encodeRequest(const Request &request);
// False if `bytes` are not one whole request.
bool decodeRequest(const std::string &bytes, Request &request);

std::string encodeAnswer(const Answer &answer);
// False if `bytes` are not one whole answer. Takes the bytes over: the
// payload is moved out of them, not copied.
bool decodeAnswer(std::string &&bytes, Answer &answer);

// Payloads.
std::string encodePlan(const ArrayPlan &plan);
bool decodePlan(const std::string &bytes, ArrayPlan &plan);
std::string encodeNames(const std::vector<std::string> &names);
bool decodeNames(const std::string &bytes, std::vector<std::string> &names);
std::string encodeLocated(const LocatedEntries &located);
bool decodeLocated(const std::string &bytes, LocatedEntries &located);
std::string encodeRecovered(const RecoveredVariable &variable);
bool decodeRecovered(const std::string &bytes, RecoveredVariable &variable);

}  // namespace mat_v73

#endif
