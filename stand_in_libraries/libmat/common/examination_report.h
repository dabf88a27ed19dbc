// What an examination of a MAT-file finds (examination.h): the file's
// version and header, and for each variable where it lies, how it is
// stored, what it is and whether every byte of it holds together, with the
// reason and place of the first fault. Each version's examiner fills it in.
#ifndef STAND_IN_LIBRARIES_LIBMAT_COMMON_EXAMINATION_REPORT_H
#define STAND_IN_LIBRARIES_LIBMAT_COMMON_EXAMINATION_REPORT_H

#include <cstdint>
#include <string>
#include <vector>

// The first fault found in a variable, or where locating variables stopped.
struct Fault {
  bool found = false;
  std::string what;        // in words: "column starts not rising at column 7"
  bool placed = false;     // `at` is known
  uint64_t at = 0;         // byte offset in the file
  // Faults inside a compressed element: the offset in its inflated bytes.
  bool inInflated = false;
  uint64_t inflatedAt = 0;
};

// Elements of one part of a variable's data (its real part, its imaginary
// part, a sparse array's row indices, ...), counted in storage order from
// 0, as ranges [first, last].
struct ElementRange {
  uint64_t first = 0;
  uint64_t last = 0;
};

struct PartRecovery {
  std::string part;      // "real", "imaginary", "row indices", "column starts", "characters", ...
  uint64_t elements = 0;  // in the part, as the variable's header gives them
  // Decoded from stored bytes that are all present and known good and
  // depend on no lost byte.
  std::vector<ElementRange> recovered;
  // Decoded from a stream whose checksum failed at an unknown place:
  // written only when asked for, and never called recovered.
  std::vector<ElementRange> unverified;
};

// What of a damaged variable survives, as far as can be proven.
struct VariableRecovery {
  bool assessed = false;   // the variable was looked at for recovery
  bool rebuilt = false;    // its header survives: a recovery writes it, filled where not recovered
  std::string why;         // nothing of it can be rebuilt: why
  std::vector<PartRecovery> parts;
  // How the values were found, in words: where decoding resumed after
  // lost bytes, an assumption made, damage at an unknown place.
  std::vector<std::string> notes;
};

struct VariableExamination {
  uint64_t index = 0;        // from 0, in file order
  uint64_t offset = 0;       // first byte of its stored form in the file
  uint64_t storedBytes = 0;  // bytes it takes in the file
  std::string storage;       // "plain", "deflate", "HDF5 contiguous", "HDF5 chunked 2048x2, deflate", ...
  uint64_t inflatedBytes = 0;  // deflate: the bytes its stream inflates to (0: not known)
  bool described = false;    // the fields below were read
  std::string name;
  std::string className;     // "double", "char", "cell", "struct", an object's class, ...
  std::vector<uint64_t> dims;  // the full size, trailing singleton dimensions dropped
  bool global = false;
  bool complex = false;
  bool logical = false;
  bool sparse = false;
  uint64_t storedValues = 0;   // sparse: the stored elements
  Fault fault;                 // not found: the variable is intact
  // Intact, and every byte of its data passed a checksum (the Adler-32 of
  // a deflate stream). Plain data carries none: it reads whole, but nothing
  // proves it is what was written.
  bool verified = false;
  // Its name is that of an earlier variable (the index of the first): the
  // host's operations read both, a salvage keeps only the first.
  bool repeatsName = false;
  uint64_t firstWithName = 0;
  // Version 7.3: located by its object alone, its name lost with the list
  // of names that held it, so `name` is empty. One whose object reads whole
  // is damaged for its name alone, and a salvage copies it under
  // `salvageName`, a name made up from where it lies.
  bool unnamed = false;
  std::string salvageName;
  // Unnamed: the name made up for it from where it lies, whether or not it
  // reads whole; a recovery rebuilds a damaged one under it.
  std::string madeUpName;
  VariableRecovery recovery;  // damaged variables, when recovery was asked for
};

// True if a salvage copies the variable: intact (or whole but for its lost
// name, under a made-up one), and the first of its name.
inline bool isSalvageable(const VariableExamination &v) {
  return (!v.fault.found || !v.salvageName.empty()) && !v.repeatsName;
}

struct FileExamination {
  std::string version;     // "4", "5" (the layout of versions 5, 6 and 7), "7.3"
  bool compressed = false;  // version 5 layout: some element is compressed (version 7)
  bool bigEndian = false;   // the writer's byte order
  std::string headerText;   // versions 5 to 7.3: the writer's text, trailing spaces dropped
  int superblockVersion = -1;  // version 7.3: the HDF5 superblock's version
  uint64_t fileBytes = 0;
  std::vector<VariableExamination> variables;
  // Found when the rest of the file could not be located: why, and from
  // which offset on.
  Fault stop;
  // Damage to the file as a whole, whatever its variables hold: a version
  // 7.3 file shorter than its HDF5 superblock says, or a version 5 header
  // that is not valid (headerDamaged).
  Fault fileFault;
  // Version 5 layout: the 128-byte header is not a valid one, and the file
  // was examined from its elements on (their tags give the byte order).
  // A salvage writes a fresh header.
  bool headerDamaged = false;
  // Each stretch that could not be parsed, after which locating found a
  // consistent element or record again: from `from`, `bytes` long, located
  // again at from + bytes.
  struct Skipped {
    uint64_t from = 0;
    uint64_t bytes = 0;
  };
  std::vector<Skipped> skipped;
  // Bytes after the last variable in which nothing could be located:
  // from `at` to the end of the file, all of them zeros or not.
  struct Trailing {
    bool found = false;
    uint64_t at = 0;
    uint64_t bytes = 0;
    bool zeros = false;
  };
  Trailing trailing;
};

inline uint64_t elementCount(const std::vector<ElementRange> &ranges) {
  uint64_t count = 0;
  for (const ElementRange &range : ranges) count += range.last - range.first + 1;
  return count;
}

#endif
