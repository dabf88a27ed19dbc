// Whether a new file the reader process was writing when it ended had run
// out of room: its file system full, or the size limit of this process's
// files reached. libhdf5 may end the process on a failed write instead of
// failing the call; either way nothing more can be written, so the
// salvage or recovery fails for that reason and not for a variable's.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V73_CLIENT_NEW_FILE_ROOM_H
#define STAND_IN_LIBRARIES_LIBMAT_V73_CLIENT_NEW_FILE_ROOM_H

#include <string>

namespace mat_v73 {

// True, with `why` in the system's words, if the file at `path` has less
// than 1 MiB left to grow by.
bool outOfRoom(const std::string &path, std::string &why);

}  // namespace mat_v73

#endif
