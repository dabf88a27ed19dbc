#include "common/environment_switches.h"

#include <cstdlib>
#include <cstring>

namespace {

// The switch's value, null when it is unset or empty.
const char *valueOf(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

void refuse(EnvironmentSwitches &switches, const char *name, const char *value, const char *reason) {
  if (!switches.refusal.empty()) switches.refusal += "; ";
  switches.refusal += std::string(name) + "=" + value + " is refused: " + reason;
}

EnvironmentSwitches readSwitches() {
  EnvironmentSwitches switches;
  if (const char *inflater = valueOf("MAT_INFLATER")) {
    if (std::strcmp(inflater, "zlib") == 0) {
      switches.inflater = EnvironmentSwitches::Inflater::Zlib;
    } else if (std::strcmp(inflater, "isal") == 0) {
      switches.inflater = EnvironmentSwitches::Inflater::Isal;
    } else {
      refuse(switches, "MAT_INFLATER", inflater, "it takes zlib or isal, or is unset");
    }
  }
  if (const char *split = valueOf("MAT_INFLATE_SPLIT")) {
    if (std::strcmp(split, "never") == 0) {
      switches.split = EnvironmentSwitches::Split::Never;
    } else if (std::strcmp(split, "always") == 0) {
      switches.split = EnvironmentSwitches::Split::Always;
    } else {
      refuse(switches, "MAT_INFLATE_SPLIT", split, "it takes never or always, or is unset");
    }
  }
  if (const char *reader = valueOf("MAT_V73_READER")) {
    // libhdf5 runs in a reader process of its own, always; the switch that
    // chose libhdf5 in the reading process is refused now that there is
    // none, so that a comparison that still sets it does not pass unnoticed.
    refuse(switches, "MAT_V73_READER", reader,
           "libhdf5 always runs in a reader process of its own; unset it");
  }
  return switches;
}

}  // namespace

const EnvironmentSwitches &environmentSwitches() {
  static const EnvironmentSwitches switches = readSwitches();
  return switches;
}
