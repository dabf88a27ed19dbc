// The variables of a root group that libhdf5 cannot list whole, located
// by reading the group's index by hand (root_index.h) and opened by the
// addresses of their object headers.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V73_READER_PROGRAM_LOCATED_MEMBERS_H
#define STAND_IN_LIBRARIES_LIBMAT_V73_READER_PROGRAM_LOCATED_MEMBERS_H

#include <hdf5.h>

#include <cstdint>
#include <string>

#include "v73/protocol/located_entries.h"
#include "v73/reader_program/hdf5_id.h"

namespace mat_v73 {

// Where libhdf5's addresses start in the file: after the user block.
uint64_t baseAddress(hid_t file);

// The root group's variables in the file `file` opened from `path`: the
// entries its index still gives, but "#refs#" and "#subsystem#". An entry
// whose name cannot be read is kept unless its object is a group without a
// MATLAB_class attribute: every variable that is a group has one, and
// "#refs#" has none. Each kept gets a name for a salvage, made up
// from its address and unlike every name read. False, with `why`, if the
// index cannot be read at all.
bool locateVariables(hid_t file, const char *path, LocatedEntries &located, std::string &why);

// The object whose header lies at `address`, from the start of the file
// whose addresses start at `base`.
Id openAt(hid_t file, uint64_t base, uint64_t address);

}  // namespace mat_v73

#endif
