// What a recovery of damaged variables is told besides the file.
#ifndef STAND_IN_LIBRARIES_LIBMAT_RECOVERY_RECOVERY_OPTIONS_H
#define STAND_IN_LIBRARIES_LIBMAT_RECOVERY_RECOVERY_OPTIONS_H

#include "recovery/lost_ranges.h"

struct RecoveryOptions {
  LostRanges lost;  // bytes named as lost
  // An assumption, named in the report where it is used: a run of zero
  // bytes of at least 4 KiB that starts on a 4 KiB boundary, inside a
  // compressed element whose checksum fails, is a page the system lost
  // (as a crash leaves it), not data that was written.
  bool assumeZeroPagesLost = false;
  // Where a checksum fails and no lost byte is known, write the decoded
  // values all the same; the report names them unverified.
  bool writeUnverified = false;
};

#endif
