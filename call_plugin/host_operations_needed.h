// The host operations a plug-in file needs that this host does not
// provide: the functions named mx..., mex... or mat... that the file's
// dynamic symbol table leaves undefined and that no library of the host
// defines. dlopen names only the first of them; this names them all.
#ifndef CALL_PLUGIN_HOST_OPERATIONS_NEEDED_H
#define CALL_PLUGIN_HOST_OPERATIONS_NEEDED_H

#include <string>
#include <vector>

// In symbol-table order, each once; empty if the file is not a 64-bit ELF
// file of this machine's byte order, or needs nothing this host lacks.
std::vector<std::string> hostOperationsMissing(const std::string &path);

#endif
