#include "common/environment_switches.h"

#include <cstdlib>
#include <cstring>

namespace {

// The switch's value, null when it is unset or empty.
const char *valueOf(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

void refuse(EnvironmentSwitches &switches, const char *name, const char *value, const char *allowed) {
  if (!switches.refusal.empty()) switches.refusal += "; ";
  switches.refusal += std::string(name) + "=" + value + " is refused: it takes " + allowed;
}

EnvironmentSwitches readSwitches() {
  EnvironmentSwitches switches;
  if (const char *inflater = valueOf("MAT_INFLATER")) {
    if (std::strcmp(inflater, "zlib") == 0) {
      switches.inflater = EnvironmentSwitches::Inflater::Zlib;
    } else if (std::strcmp(inflater, "isal") == 0) {
      switches.inflater = EnvironmentSwitches::Inflater::Isal;
    } else {
      refuse(switches, "MAT_INFLATER", inflater, "zlib or isal, or is unset");
    }
  }
  if (const char *reader = valueOf("MAT_V73_READER")) {
    if (std::strcmp(reader, "in-process") == 0) {
      switches.v73InProcess = true;
    } else {
      refuse(switches, "MAT_V73_READER", reader, "in-process, or is unset");
    }
  }
  return switches;
}

}  // namespace

const EnvironmentSwitches &environmentSwitches() {
  static const EnvironmentSwitches switches = readSwitches();
  return switches;
}
