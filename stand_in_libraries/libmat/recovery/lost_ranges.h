// Bytes of a file known to be lost: named by the user (a GNU ddrescue
// mapfile of the rescue the file came from, or a plain list of ranges), or
// taken as lost under an assumption the report names. Recovery treats
// every other byte that lies inside the file as known good.
#ifndef STAND_IN_LIBRARIES_LIBMAT_RECOVERY_LOST_RANGES_H
#define STAND_IN_LIBRARIES_LIBMAT_RECOVERY_LOST_RANGES_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/examination_report.h"

class LostRanges {
 public:
  struct Range {
    uint64_t from = 0;
    uint64_t to = 0;  // one past the last lost byte
  };

  // Adds [from, to); ranges that touch or overlap are merged.
  void add(uint64_t from, uint64_t to);
  bool empty() const { return ranges_.empty(); }
  const std::vector<Range> &ranges() const { return ranges_; }
  uint64_t bytes() const;

  // The first lost byte in [from, to), or `to` if none is lost.
  uint64_t firstLostIn(uint64_t from, uint64_t to) const;
  // One past the last lost byte in [from, to), or `from` if none is lost.
  uint64_t endOfLastLossIn(uint64_t from, uint64_t to) const;
  bool anyLostIn(uint64_t from, uint64_t to) const { return firstLostIn(from, to) != to; }

 private:
  std::vector<Range> ranges_;  // sorted, disjoint, not touching
};

// A variable that reads whole but whose stored bytes, [offset, offset +
// storedBytes), hold lost ones, with no checksum to prove them, holds
// whatever the rescue put in their place: marked damaged. For the versions
// whose variables each lie in one stretch of the file (4, 5).
void markLostBytes(FileExamination &examination, const LostRanges &lost);

// Reads the lost ranges named in `text`, in either of two forms, told
// apart by their first line that is not a comment ('#'):
// - a GNU ddrescue mapfile: a status line "POS STATUS [PASS]", then lines
//   "POS SIZE STATUS"; every block whose status is not '+' (finished) was
//   not read and is lost;
// - a plain list: one "OFFSET LENGTH" per line.
// Numbers are decimal or hexadecimal with 0x, as ddrescue writes them.
// False, with `why` naming the line, if the text is neither.
bool parseLostRanges(const std::string &text, LostRanges &ranges, std::string &why);

#endif
