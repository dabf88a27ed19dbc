// read_in_process FILE: reads a version 7.3 MAT-file the way kestrum has
// libmat read it, with libhdf5 in this process: the plan builder called
// directly, no reader process. Three opens, as kestrum's three passes: the
// directory; every variable's header; every variable whole, built into an
// array. The benchmark's measure of what the reader process costs.
#include <cstdio>
#include <string>
#include <vector>

#include "common/file_bytes.h"
#include "v73/client/array_from_plan.h"
#include "v73/client/plan_builder_source.h"

namespace {

// One pass over the file; false if it cannot be opened.
bool pass(const char *path, int which) {
  FileBytes file;
  mat_v73::PlanBuilderSource source;
  std::vector<std::string> names;
  if (!file.open(path) || !source.open(path, false) || !source.directory(names)) return false;
  for (uint64_t i = 0; which > 0 && i < names.size(); ++i) {
    mat_v73::ArrayPlan plan;
    if (source.plan(i, which == 2, plan) && which == 2) mat_v73::buildArray(plan, file, source);
  }
  return source.close() && file.close();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  for (int which = 0; which < 3; ++which) {
    if (!pass(argv[1], which)) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
      return 1;
    }
  }
  return 0;
}
