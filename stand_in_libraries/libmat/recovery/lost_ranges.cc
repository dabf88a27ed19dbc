/*
 * Keeps lost byte ranges sorted and merged, and answers by binary search where a loss starts or
 * ends inside a span. parseLostRanges fills a LostRanges from a ddrescue mapfile or an
 * offset-length list. markLostBytes then marks overlapping variables as damaged.
 */
#include "recovery/lost_ranges.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

void LostRanges::add(uint64_t from, uint64_t to) {
  if (from >= to) return;
  // This finds the first range whose end is at or past `from`, so a range ending exactly there is
  // merged. E.g. with [0, 10) and [20, 30), add(10, 20) leaves [0, 30).
  auto first = std::lower_bound(ranges_.begin(), ranges_.end(), from,
                                [](const Range &range, uint64_t at) { return range.to < at; });
  auto last = first;
  while (last != ranges_.end() && last->from <= to) {
    from = std::min(from, last->from);
    to = std::max(to, last->to);
    ++last;
  }
  first = ranges_.erase(first, last);
  ranges_.insert(first, Range{from, to});
}

uint64_t LostRanges::bytes() const {
  uint64_t total = 0;
  for (const Range &range : ranges_) total += range.to - range.from;
  return total;
}

uint64_t LostRanges::firstLostIn(uint64_t from, uint64_t to) const {
  // If the first range ending after `from` starts at or after `to`, nothing in [from, to) is lost.
  // E.g. with [5, 8), firstLostIn(6, 10) is 6.
  auto range = std::upper_bound(ranges_.begin(), ranges_.end(), from,
                                [](uint64_t at, const Range &r) { return at < r.to; });
  if (range == ranges_.end() || range->from >= to) return to;
  return std::max(range->from, from);
}

uint64_t LostRanges::endOfLastLossIn(uint64_t from, uint64_t to) const {
  // Steps to the last range starting before `to`. E.g. with [5, 8), endOfLastLossIn(0, 6) is 6.
  auto range = std::lower_bound(ranges_.begin(), ranges_.end(), to,
                                [](const Range &r, uint64_t at) { return r.from < at; });
  if (range == ranges_.begin()) return from;
  --range;
  if (range->to <= from) return from;
  return std::min(range->to, to);
}

namespace {

bool parseNumber(const std::string &word, uint64_t &value) {
  // strtoull would accept and negate a signed number, so signs are refused; a bare "0x" is read as
  // decimal and fails at the x.
  if (word.empty() || word[0] == '-' || word[0] == '+') return false;
  errno = 0;
  char *end = nullptr;
  bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
  unsigned long long parsed = std::strtoull(word.c_str(), &end, hex ? 16 : 10);
  if (errno != 0 || end == nullptr || *end != '\0') return false;
  value = parsed;
  return true;
}

bool isStatus(const std::string &word) {
  return word.size() == 1 && std::string("?*/-+FGE").find(word[0]) != std::string::npos;
}

std::vector<std::string> words(const std::string &line) {
  std::istringstream stream(line);
  std::vector<std::string> found;
  for (std::string word; stream >> word;) found.push_back(word);
  return found;
}

}  // namespace

bool parseLostRanges(const std::string &text, LostRanges &ranges, std::string &why) {
  std::istringstream lines(text);
  enum class Form { Unknown, Mapfile, List } form = Form::Unknown;
  unsigned number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::vector<std::string> w = words(line);
    if (w.empty()) continue;
    const std::string where = "line " + std::to_string(number);
    if (form == Form::Unknown) {
      // ddrescue's status line: the current position and status, and in
      // newer versions the pass.
      if (w.size() >= 2 && w.size() <= 3 && isStatus(w[1])) {
        uint64_t ignored;
        if (!parseNumber(w[0], ignored)) {
          why = where + ": not a position: " + w[0];
          return false;
        }
        form = Form::Mapfile;
        continue;
      }
      // Not a status line, so the text is a plain list, and this line is read as its first range.
      form = Form::List;
    }
    uint64_t from = 0, length = 0;
    bool mapLine = form == Form::Mapfile && w.size() == 3 && isStatus(w[2]);
    bool listLine = form == Form::List && w.size() == 2;
    if ((!mapLine && !listLine) || !parseNumber(w[0], from) || !parseNumber(w[1], length)) {
      why = where + (form == Form::Mapfile ? ": not a ddrescue block line \"POS SIZE STATUS\""
                                           : ": not a range \"OFFSET LENGTH\"");
      return false;
    }
    // Refused rather than wrapped, so from + length always fits.
    if (length > UINT64_MAX - from) {
      why = where + ": the range runs past the largest offset";
      return false;
    }
    // Only mapfile blocks marked '+' are skipped; a zero length adds nothing.
    if (form == Form::List || w[2] != "+") ranges.add(from, from + length);
  }
  if (form == Form::Unknown) {
    why = "no ranges: the file is empty or only comments";
    return false;
  }
  return true;
}

void markLostBytes(FileExamination &examination, const LostRanges &lost) {
  for (VariableExamination &v : examination.variables) {
    // A found fault is kept, and a verified variable has a checksum proving its bytes.
    if (v.fault.found || v.verified) continue;
    uint64_t first = lost.firstLostIn(v.offset, v.offset + v.storedBytes);
    if (first == v.offset + v.storedBytes) continue;
    // The fault is reset so that no field of an unfound fault carries over.
    v.fault = Fault();
    v.fault.found = true;
    v.fault.what = "bytes of it are named as lost, and no checksum proves them";
    v.fault.placed = true;
    v.fault.at = first;
  }
}
