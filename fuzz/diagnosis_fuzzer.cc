// libFuzzer target over the whole diagnosis: the input's bytes become a
// MAT-file in a scratch file, and kestrum's three passes read it through the
// stand-in host. The report goes to /dev/null; any crash, leak, sanitizer
// finding, out-of-memory case or time-out is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "diagnose_mat_file.h"
#include "open_descriptors.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  createScratchFile("kestrum-fuzz");
  silenceStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  writeScratchFile(data, size);
  OpenDescriptors before;
  diagnoseMatFile(scratchFilePath());
  std::fflush(stdout);
  before.closeTheRest();
  return 0;
}
