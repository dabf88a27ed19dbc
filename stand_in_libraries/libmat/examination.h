// A close look at a MAT-file, for a program that says where a file is
// damaged and what survives (kestrum-explain): the file's version and
// header, and for each variable where it lies, how it is stored, what it is
// and whether every byte of it holds together, with the reason and place
// of the first fault. Unlike the reading of the host's operations, the
// examination goes on past a damaged variable wherever the format lets it
// find the next one, and never holds a whole variable: data is checked as
// it streams by and dropped.
//
// A variable the examination finds intact is one the host's operations
// read whole; one it finds damaged, they fail to read.
//
// libmat exports these functions for the project's own programs; the
// header is not installed with the host's.
#ifndef STAND_IN_LIBRARIES_LIBMAT_EXAMINATION_H
#define STAND_IN_LIBRARIES_LIBMAT_EXAMINATION_H

#include <string>

#include "common/examination_report.h"
#include "recovery/recovery_options.h"
#include "host_types.h"  // LIBMAT_API

// Why the switches in the environment (MAT_INFLATER, MAT_V73_READER) are
// refused; empty if they are accepted. No file is examined while they are.
LIBMAT_API std::string refusedEnvironmentSwitches();

// Examines the file at `path`. False (with `why` set) if it cannot be
// opened or is not a MAT-file of a version this library reads; true
// otherwise, whatever damage was found. May throw std::bad_alloc.
LIBMAT_API bool examineFile(const char *path, FileExamination &examination, std::string &why);

// Writes to `outPath` a new MAT-file of the same version holding every
// variable `examination` found intact, copied byte for byte: version 4
// records; the version 5 header and top-level elements; version 7.3
// datasets and groups with everything they refer to. Never writes over
// `path`. False with `why` set on failure (nothing is left at `outPath`
// then). `outPath` must not exist unless `overwrite`.
LIBMAT_API bool salvageFile(const char *path, const FileExamination &examination,
                            const char *outPath, bool overwrite, std::string &why);

// Reads the lost ranges named in the file `mapPath`: a GNU ddrescue
// mapfile, or a plain list of "OFFSET LENGTH" lines (lost_ranges.h).
LIBMAT_API bool readLostRanges(const char *mapPath, LostRanges &ranges, std::string &why);

// Looks at what survives of each damaged variable `examination` found in
// the file `path`, and says so in the variable's `recovery`. A variable
// found intact whose bytes include lost ones is damaged, unless a checksum
// proves it whole. With `outPath`, also writes there a new MAT-file of the
// same version: what salvageFile writes, and each damaged variable whose
// header survives, rebuilt with its recovered elements and a fill value
// (NaN, or 0) for each other one. Never writes over `path`; `outPath` must
// not exist unless `overwrite`. False with `why` set on failure (nothing
// is left at `outPath` then).
LIBMAT_API bool recoverFile(const char *path, FileExamination &examination, const RecoveryOptions &options,
                            const char *outPath, bool overwrite, std::string &why);

// Removes the incomplete new file a salvage or recovery is writing, if one
// is: for a program ended by a signal (Ctrl-C) while it writes, so that it
// leaves nothing behind. Safe to call from a signal handler.
LIBMAT_API void removeIncompleteNewFile();

#endif
