// Recovering the variables of a damaged version 7.3 file, in the reader
// process: what a Recover request (messages.h) asks.
//
// A damaged numeric, character or logical dataset is rebuilt from what
// survives of it. Its description and the places of its data come from
// the metadata libhdf5 reads; every byte of that metadata must be inside
// the file and not named lost, or nothing of the variable is proven. Then,
// chunk by chunk: a deflated chunk is recovered when its stored bytes all
// lie in the file, none is lost, and its zlib stream inflates to exactly
// the chunk's size with its Adler-32 right; data stored plain (in chunks
// or contiguous) carries no checksum, so each of its elements is
// recovered when all its bytes lie in the file and none is lost. The new
// file holds the dataset as it was stored (type, shape, chunks, deflate
// and attributes), recovered chunks as their stored bytes, and the fill
// value (NaN for double and single, 0 for the other classes) for every
// element not recovered. It is written a chunk (or a few MiB of
// contiguous data) at a time.
//
// Cells, structs and sparse arrays are rebuilt member by member, each
// member's metadata proven on its own: a struct's fields as members of a
// new group, and what a cell or struct array refers to, where its
// reference is recovered, into "#refs#"; a member that cannot be rebuilt
// is written as an empty array.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V73_READER_PROGRAM_RECOVERY_H
#define STAND_IN_LIBRARIES_LIBMAT_V73_READER_PROGRAM_RECOVERY_H

#include <functional>
#include <string>

#include "v73/protocol/messages.h"
#include "v73/reader_program/plan_builder.h"

namespace mat_v73 {

// Carries out the Recover `request` on the file `builder` has open, which
// it opens again to see each object's metadata read. Hands what it finds
// of each variable that is not only copied to `each` as soon as it is
// found, and calls `reading` before it reads each variable, or each
// member of one (the reader process grants it time there). False, with
// `why`, if the new file cannot be written or `each` returns false.
bool recoverVariables(PlanBuilder &builder, const Request &request,
                      const std::function<bool(const RecoveredVariable &)> &each,
                      const std::function<void()> &reading, std::string &why);

}  // namespace mat_v73

#endif
