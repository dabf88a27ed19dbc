#include "common/environment_switches.h"
#include "common/inflater.h"

bool isalOnEveryStream() {
  return environmentSwitches().inflater == EnvironmentSwitches::Inflater::Isal;
}

// The build's library, unless MAT_INFLATER=zlib in the environment asks for
// zlib: a run-time switch, so that one build can compare the two.
std::unique_ptr<Inflater> makeInflater() {
  const bool useZlib = environmentSwitches().inflater == EnvironmentSwitches::Inflater::Zlib;
  std::unique_ptr<Inflater> inflater = useZlib ? nullptr : makeIsalInflater();
  return inflater ? std::move(inflater) : makeZlibInflater();
}
