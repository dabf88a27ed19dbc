/*
 * Builds the JSON report by hand from small helpers: each value is first written as JSON text,
 * then wrapped as a member of an object or an element of an array, so members keep the order they
 * are listed in and every string from the file passes through jsonString. jsonReport starts from
 * documentHead and appends the file's facts, one entry per variable, the skipped stretches,
 * trailing bytes, faults, summary and the salvage, lost and recovery outcomes. document then lays
 * the top level out one member a line. unreadableJsonReport shares the same head, so a file that
 * could not be examined still yields a document that begins with the same members.
 */
#include "json_report.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "escaping.h"
#include "project_version.h"

namespace {

// An object's members, each a name and a value already written as JSON.
using Members = std::vector<std::pair<const char *, std::string>>;

// The separator goes only between values, so an empty vector gives "" and one value comes back as
// itself.
std::string joined(const std::vector<std::string> &values, const char *separator) {
  std::string json;
  for (size_t i = 0; i < values.size(); ++i) json += (i == 0 ? "" : separator) + values[i];
  return json;
}

// Member names are written between quotes without escaping, so each must be a plain literal. The
// separator lets document put top-level members on their own lines while nested objects stay on
// one.
std::string object(const Members &members, const char *separator) {
  std::vector<std::string> written;
  for (const auto &member : members) written.push_back("\"" + std::string(member.first) + "\": " + member.second);
  return "{" + joined(written, separator) + "}";
}

// An empty vector gives "[]".
std::string array(const std::vector<std::string> &values) { return "[" + joined(values, ", ") + "]"; }

std::string number(uint64_t value) { return std::to_string(value); }
std::string boolean(bool value) { return value ? "true" : "false"; }
const char kNull[] = "null";

// A fault that was not found is null. "at" and "inflatedAt" are null unless placed or inInflated
// is set: a fault placed at 448 outside any inflated stream gives {"what": ..., "at": 448,
// "inflatedAt": null}.
std::string faultJson(const Fault &fault) {
  if (!fault.found) return kNull;
  return object({{"what", jsonString(fault.what)},
                 {"at", fault.placed ? number(fault.at) : kNull},
                 {"inflatedAt", fault.inInflated ? number(fault.inflatedAt) : kNull}},
                ", ");
}

// Each range is a pair of its first and last element, both included: [0, 1199] and [2400, 2999]
// together hold the 1800 recovered elements of the sample.
std::string rangesJson(const std::vector<ElementRange> &ranges) {
  std::vector<std::string> items;
  for (const ElementRange &r : ranges) items.push_back("[" + number(r.first) + ", " + number(r.last) + "]");
  return array(items);
}

// A variable whose name is lost that a salvage or a recovery writes, under
// the name made up for it.
bool writtenUnderMadeUpName(const VariableExamination &v) {
  // The made-up name is reported only when the unnamed variable is actually written, because it is
  // salvageable or a recovery rebuilt it. Otherwise "madeUpName" stays null even if a name was
  // made up.
  return v.unnamed && !v.madeUpName.empty() && (isSalvageable(v) || v.recovery.rebuilt);
}

// "recovered" is the element count of the recovered ranges; "why" is null when empty.
std::string recoveryJson(const VariableRecovery &recovery) {
  std::vector<std::string> parts, notes;
  for (const PartRecovery &part : recovery.parts) {
    parts.push_back(object({{"part", jsonString(part.part)},
                            {"elements", number(part.elements)},
                            {"recovered", number(elementCount(part.recovered))},
                            {"ranges", rangesJson(part.recovered)},
                            {"unverified", rangesJson(part.unverified)}},
                           ", "));
  }
  for (const std::string &note : recovery.notes) notes.push_back(jsonString(note));
  return object({{"rebuilt", boolean(recovery.rebuilt)},
                 {"why", recovery.why.empty() ? kNull : jsonString(recovery.why)},
                 {"parts", array(parts)},
                 {"notes", array(notes)}},
                ", ");
}

// className and dims are gated by described alone, while name is gated by nameRead, so a variable
// whose name came only from a list of names shows a name with a null className. An inflatedBytes
// of 0 is written as null, as for a plain element.
std::string variableJson(const VariableExamination &variable) {
  std::vector<std::string> dims;
  for (uint64_t dim : variable.dims) dims.push_back(number(dim));
  const bool described = variable.described;
  return object({{"index", number(variable.index)},
                 {"offset", number(variable.offset)},
                 {"storedBytes", number(variable.storedBytes)},
                 {"storage", jsonString(variable.storage)},
                 {"inflatedBytes", variable.inflatedBytes != 0 ? number(variable.inflatedBytes) : kNull},
                 {"described", boolean(described)},
                 {"name", nameRead(variable) ? jsonString(variable.name) : kNull},
                 {"className", described ? jsonString(variable.className) : kNull},
                 {"dims", described ? array(dims) : kNull},
                 {"global", boolean(variable.global)},
                 {"complex", boolean(variable.complex)},
                 {"logical", boolean(variable.logical)},
                 {"sparse", boolean(variable.sparse)},
                 {"storedValues", number(variable.storedValues)},
                 {"fault", faultJson(variable.fault)},
                 {"verdict", jsonString(verdictText(variable))},
                 {"verified", boolean(variable.verified)},
                 {"repeatsNameOf", variable.repeatsName ? number(variable.firstWithName) : kNull},
                 {"recovery", variable.recovery.assessed ? recoveryJson(variable.recovery) : kNull},
                 {"salvageName", variable.salvageName.empty() ? kNull : jsonString(variable.salvageName)},
                 {"madeUpName", writtenUnderMadeUpName(variable) ? jsonString(variable.madeUpName) : kNull}},
                ", ");
}

// A damaged variable in the summary: its index, its name (null if none
// was read) and its fault, so that a scan needs no other member.
std::string damagedJson(const VariableExamination &variable) {
  return object({{"index", number(variable.index)},
                 {"name", nameRead(variable) ? jsonString(variable.name) : kNull},
                 {"fault", faultJson(variable.fault)}},
                ", ");
}

// The damaged list is rebuilt from the variables rather than from summary.damaged, because each
// entry needs the index and fault as well as the label. Repeated names do take the summary's
// labels.
std::string summaryJson(const FileExamination &examination) {
  const ExaminationSummary summary = summarize(examination);
  std::vector<std::string> damaged, repeated;
  for (const VariableExamination &variable : examination.variables) {
    if (variable.fault.found) damaged.push_back(damagedJson(variable));
  }
  for (const std::string &label : summary.repeated) repeated.push_back(jsonString(label));
  return object({{"variables", number(summary.variables)},
                 {"intact", number(summary.intact)},
                 {"verified", number(summary.verified)},
                 {"salvageable", number(summary.salvageable)},
                 {"damaged", array(damaged)},
                 {"repeatedNames", array(repeated)}},
                ", ");
}

// What every document begins with: the tool and the layout it follows.
Members documentHead(const std::string &file, bool examined, const char *verdict) {
  // toolVersion and verdict are put between quotes without jsonString, so the verdict must be one
  // of the fixed words callers pass: "intact", "damaged" or "unreadable".
  return {{"tool", "\"kestrum-explain\""},
          {"toolVersion", "\"" PROJECT_VERSION_TEXT "\""},
          {"schemaVersion", number(kJsonSchemaVersion)},
          {"file", jsonString(file)},
          {"examined", boolean(examined)},
          {"verdict", std::string("\"") + verdict + "\""}};
}

std::string document(const Members &members) {
  // object yields "{a,\n  b}". The substr drops the outer braces so they can stand on their own
  // lines, giving "{\n  a,\n  b\n}\n".
  std::string json = object(members, ",\n  ");
  return "{\n  " + json.substr(1, json.size() - 2) + "\n}\n";
}

std::string salvageJson(const SalvageOutcome &salvage) {
  // "reason" is null once the file is written.
  return object({{"output", jsonString(salvage.outPath)},
                 {"written", boolean(salvage.written)},
                 {"salvaged", number(salvage.salvaged)},
                 {"reason", salvage.written ? kNull : jsonString(salvage.why)}},
                ", ");
}

}  // namespace

std::string jsonReport(const ExaminedFile &examined) {
  const FileExamination &examination = examined.examination;
  std::vector<std::string> variables;
  for (const VariableExamination &variable : examination.variables) variables.push_back(variableJson(variable));
  // The verdict follows allIntact, so a file whose variables are all intact is still "damaged" if
  // a name repeats, bytes were skipped or trail, locating stopped, or the file is cut short.
  Members members = documentHead(examined.file, true, summarize(examination).allIntact() ? "intact" : "damaged");
  members.insert(members.end(), {
      {"version", jsonString(examination.version)},
      {"compressed", boolean(examination.compressed)},
      {"byteOrder", examination.bigEndian ? "\"big-endian\"" : "\"little-endian\""},
      {"headerText", examination.version == "4" ? kNull : jsonString(examination.headerText)},
  });
  if (examination.version == "7.3") {
    // superblockVersion appears only for version 7.3, and a negative value is written as null.
    const int superblock = examination.superblockVersion;
    members.push_back({"superblockVersion", superblock >= 0 ? std::to_string(superblock) : kNull});
  }
  members.push_back({"fileBytes", number(examination.fileBytes)});
  // One variable a line.
  members.push_back({"variables", variables.empty() ? "[]" : "[\n    " + joined(variables, ",\n    ") + "\n  ]"});
  std::vector<std::string> skipped;
  for (const FileExamination::Skipped &stretch : examination.skipped) {
    skipped.push_back(object({{"from", number(stretch.from)},
                              {"bytes", number(stretch.bytes)},
                              {"locatedAgainAt", number(stretch.from + stretch.bytes)}},
                             ", "));
  }
  members.push_back({"skipped", array(skipped)});
  const FileExamination::Trailing &trailing = examination.trailing;
  members.push_back({"trailing", trailing.found ? object({{"at", number(trailing.at)},
                                                          {"bytes", number(trailing.bytes)},
                                                          {"zeros", boolean(trailing.zeros)}},
                                                         ", ")
                                                : kNull});
  members.push_back({"stop", faultJson(examination.stop)});
  members.push_back({"fileFault", faultJson(examination.fileFault)});
  members.push_back({"summary", summaryJson(examination)});
  if (examined.salvageAsked) members.push_back({"salvage", salvageJson(examined.salvage)});
  std::vector<std::string> lost;
  for (const LostRanges::Range &range : examined.lost) {
    // "bytes" is to - from, so to lies just past the range: a range from 720 to 4816 is written as
    // 4096 bytes.
    lost.push_back(object({{"from", number(range.from)}, {"bytes", number(range.to - range.from)}}, ", "));
  }
  // "lost" is always present, [] when no range was named; salvage and recovery appear only when
  // asked for.
  members.push_back({"lost", array(lost)});
  if (examined.recoverAsked) {
    const RecoveryOutcome &r = examined.recovery;
    members.push_back({"recovery", object({{"output", jsonString(r.outPath)},
                                           {"written", boolean(r.written)},
                                           {"copied", number(r.copied)},
                                           {"rebuilt", number(r.rebuilt)},
                                           {"reason", r.written ? kNull : jsonString(r.why)}},
                                          ", ")});
  }
  return document(members);
}

std::string unreadableJsonReport(const std::string &file, const std::string &reason) {
  Members members = documentHead(file, false, "unreadable");
  members.push_back({"reason", jsonString(reason)});
  return document(members);
}
