// What the version 7.3 reader process locates of a root group that libhdf5
// cannot list whole (a file cut before the group's index, or the index
// damaged): the members that the parts of the index still readable give,
// each by the address of its object header, with its name where the
// group's heap of names still holds it.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V73_PROTOCOL_LOCATED_ENTRIES_H
#define STAND_IN_LIBRARIES_LIBMAT_V73_PROTOCOL_LOCATED_ENTRIES_H

#include <cstdint>
#include <string>
#include <vector>

namespace mat_v73 {

struct LocatedEntry {
  uint64_t address = 0;  // its object header, from the start of the file
  bool named = false;
  std::string name;         // named: as the heap of names holds it
  std::string nameLost;     // not named: why, in words
  uint64_t nameLostAt = 0;  // not named: where the name was to be read; 0 if not known
  // Not named: the name a salvage copies it under, made up from its
  // address and unlike any name read.
  std::string salvageName;
};

struct LocatedEntries {
  std::vector<LocatedEntry> entries;  // in the index's order, which is name order
  // What of the index could not be read, in words; empty if all of it was.
  // The members listed by what was lost cannot be located.
  std::string lost;
  uint64_t lostAt = 0;  // 0 if not known
  // Damage to the index that cost no entry (the heap of names claiming
  // more than the file holds, in a file not cut short), in words.
  std::string damage;
  uint64_t damageAt = 0;
};

}  // namespace mat_v73

#endif
