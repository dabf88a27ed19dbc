// The root group's index read by hand, for a file whose root group libhdf5
// cannot list whole. matio and h5py write MAT-files with a root group of
// the older kind: a B-tree whose nodes (TREE) lead to symbol table nodes
// (SNOD), each holding up to a few entries, each entry the address of a
// member's object header and the offset of its name in the group's local
// heap (HEAP). libhdf5 places these where there is room when they are
// written, often after the data, so a file cut short can keep most
// variables whole and lose the index or the names. Every node that can
// still be read is read, each bounded by the file and checked for its
// signature, and each entry keeps its name only where the heap holds it
// whole.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V73_READER_PROGRAM_ROOT_INDEX_H
#define STAND_IN_LIBRARIES_LIBMAT_V73_READER_PROGRAM_ROOT_INDEX_H

#include <cstdint>
#include <string>

#include "common/file_bytes.h"
#include "v73/protocol/located_entries.h"

namespace mat_v73 {

// Reads the index of the root group of the HDF5 file whose superblock lies
// at `base` in `file`. False, with `why`, if the superblock does not lead
// to an index of that kind; otherwise the entries found, and what of the
// index could not be read. Entries that are soft links are left out, as
// libhdf5 leaves them out of a listing.
bool readRootIndex(const FileBytes &file, uint64_t base, LocatedEntries &located, std::string &why);

}  // namespace mat_v73

#endif
