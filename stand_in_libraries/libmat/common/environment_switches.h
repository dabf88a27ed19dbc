// The switches libmat takes from the environment: MAT_INFLATER chooses the
// inflating library; MAT_INFLATE_SPLIT whether a stream inflates on two
// threads; MAT_V73_READER, which chose where libhdf5 runs, is to
// be unset. Each is read once;
// a value libmat does not know is refused, never taken as the default, so
// that a mistyped switch cannot pass unnoticed in a comparison or a
// benchmark.
#ifndef STAND_IN_LIBRARIES_LIBMAT_COMMON_ENVIRONMENT_SWITCHES_H
#define STAND_IN_LIBRARIES_LIBMAT_COMMON_ENVIRONMENT_SWITCHES_H

#include <string>

struct EnvironmentSwitches {
  // MAT_INFLATER: unset or empty, the build's choice (ISA-L where built,
  // zlib for short streams); "zlib"; "isal", ISA-L for every stream.
  enum class Inflater { Default, Zlib, Isal } inflater = Inflater::Default;
  // MAT_INFLATE_SPLIT: unset or empty, a large stream read in one go
  // inflates on two threads when it is large enough to pay; "never";
  // "always", every read that inflates straight into the caller's memory
  // tries it, so that tests can compare the two ways on small streams.
  enum class Split { Default, Never, Always } split = Split::Default;
  // Set if a switch has a value not listed above: which, and what it may be.
  std::string refusal;
};

const EnvironmentSwitches &environmentSwitches();

#endif
