// Files installed with libmat that it finds at run time: the version 7.3
// reader program. It lies beside the code of libmat itself (a build tree),
// or in the installed private program directory, found by its path
// relative to libmat's.
// libmat's code may be linked into a program (kestrum-explain): its place
// is then the program's own file, never the name it was started by. On
// Windows it is the directory of libmat.dll (or of the program), from the
// module's own handle.
#ifndef STAND_IN_LIBRARIES_LIBMAT_V73_CLIENT_INSTALLED_BESIDE_LIBMAT_H
#define STAND_IN_LIBRARIES_LIBMAT_V73_CLIENT_INSTALLED_BESIDE_LIBMAT_H

#include <string>

namespace mat_v73 {

// The places `name` is looked for, in order.
struct HelperPlaces {
  std::string name;
  std::string beside;       // beside libmat's code
  std::string installed;    // where it is installed apart from libmat; empty if beside it
};

// The places of the reader program.
HelperPlaces readerProgramPlaces();

// The first place that holds a program; empty if there is none.
std::string findHelper(const HelperPlaces &places);

// "mat_v73_reader is not in /x/bin nor in /x/libexec/kestrum", for a
// message that names what is missing and where it was looked for.
std::string missingHelperText(const HelperPlaces &places);

}  // namespace mat_v73

#endif
