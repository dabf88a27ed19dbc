// What survives of a damaged zlib stream (a compressed version 7 element,
// a compressed version 7.3 chunk): its bytes inflated from the start up to
// the first lost or missing byte, and, after the last lost byte, the bytes
// decoded from a proven block boundary to the stream's end, placed so that
// they end where the content ends (deflate_resumption.h). Where the
// stream's checksum fails and no lost byte is known, the damage is at an
// unknown place and its decoded bytes are only unverified.
#ifndef STAND_IN_LIBRARIES_LIBMAT_RECOVERY_STREAM_RECOVERY_H
#define STAND_IN_LIBRARIES_LIBMAT_RECOVERY_STREAM_RECOVERY_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/file_bytes.h"
#include "recovery/known_content.h"
#include "recovery/recovery_options.h"

struct StreamRecovery {
  std::unique_ptr<DecodedContent> content;  // null if nothing could be decoded
  std::vector<std::string> notes;           // how, in words
};

// The size of the content a stream inflates to, from its first `length`
// inflated bytes; false if they do not say (too few, or not a header).
using ContentSize = std::function<bool(const unsigned char *first, size_t length, uint64_t &size)>;

// Recovers the stream in [offset, offset + length) of `file`, of which
// the first `present` bytes are there (the rest are cut off by the end of
// the file, or by what lies after them).
StreamRecovery recoverStream(const FileBytes &file, uint64_t offset, uint64_t length, uint64_t present,
                             const RecoveryOptions &options, const ContentSize &contentSize);

#endif
