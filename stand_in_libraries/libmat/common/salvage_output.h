// The file a salvage writes into, for the versions whose salvage copies
// bytes itself (4 and 5): opened, written by the caller, closed, with the
// failure of each step in the salvage's words.
#ifndef STAND_IN_LIBRARIES_LIBMAT_COMMON_SALVAGE_OUTPUT_H
#define STAND_IN_LIBRARIES_LIBMAT_COMMON_SALVAGE_OUTPUT_H

#include <functional>
#include <string>

// Opens `outPath` (which exists) truncated, calls `write` with its
// descriptor and closes it. False with `why` set if any of that fails
// (`write` sets `why` itself).
bool writeSalvageInto(const char *outPath, const std::function<bool(int out, std::string &why)> &write,
                      std::string &why);

#endif
