#!/usr/bin/env bash
# Asks this machine once which optional runners of the tests work here, and
# writes the answers as a CMake script that the default and sanitizer builds
# read when they are configured (cmake -DRUNNER_PROBES=FILE).
#   scripts/probe-runners.sh FILE [WINEPREFIX]
# WINEPREFIX (default: FILE's directory/wineprefix) is the Wine prefix the
# Windows tests then use; the probe makes it.
#
# Each answer is PROBE_<NAME>: empty where the runner works, else the reason
# the tests that need it are skipped:
#   OCTAVE            GNU Octave (octave-cli) runs a small script
#   VALGRIND_OCTAVE   valgrind runs that script in Octave to its end
#   WINE64            wine64 runs a 64-bit Windows program
#   WINE32            Wine runs a 32-bit Windows program (the kernel runs
#                     32-bit code)
# Only a runner that is missing, or a limit of the machine, is a "no": where
# valgrind runs Octave but reports errors, for instance, the answer is yes,
# so that the tests run and show them. PROBE_<NAME>=no in the environment
# forces a "no", to try this machine as one without that runner.
set -uo pipefail
out=$1
prefix=${2:-$(dirname "$out")/wineprefix}
mkdir -p "$(dirname "$out")" "$prefix"
prefix=$(cd "$prefix" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The last non-empty line of a file, for a reason.
last_line() { grep -v '^\s*$' "$1" | tail -n 1 | cut -c1-160; }

# How a command ended, from its status.
ending() {
  if [ "$1" -eq 124 ]; then echo "did not end within its time limit"
  elif [ "$1" -gt 128 ]; then echo "was killed by signal $(($1 - 128)) ($(kill -l "$1" 2>/dev/null || echo ?))"
  else echo "exited with status $1"
  fi
}

# A small Octave script whose answer, 64, needs Octave's matrix product.
octave_script='printf("%d\n", sum(sum(ones(4) * ones(4))))'
octave_run=(octave-cli --norc --no-history --quiet --eval "$octave_script")

probe_octave() {
  command -v octave-cli >/dev/null || { echo "octave-cli is not installed"; return; }
  timeout 120 "${octave_run[@]}" >"$scratch/octave" 2>&1
  local status=$?
  if [ "$status" -ne 0 ] || [ "$(tail -n 1 "$scratch/octave")" != 64 ]; then
    echo "octave-cli cannot run a small script here: it $(ending "$status"): $(last_line "$scratch/octave")"
  fi
}

# valgrind 3.19 cannot run Octave on some CPUs: it meets an instruction it
# does not know inside a library Octave loads and ends Octave with SIGILL.
# That, or valgrind missing, is a "no"; any other failure is left for the
# memcheck tests to show.
probe_valgrind_octave() {
  [ -z "$PROBE_OCTAVE" ] || { echo "Octave does not run here"; return; }
  command -v valgrind >/dev/null || { echo "valgrind is not installed"; return; }
  timeout 300 valgrind --quiet --error-exitcode=99 "${octave_run[@]}" >"$scratch/valgrind" 2>&1
  local status=$?
  if [ "$status" -eq $((128 + 4)) ] || grep -q 'unhandled instruction bytes' "$scratch/valgrind"; then
    echo "$(valgrind --version) cannot run Octave on this CPU: Octave under valgrind $(ending "$status")" \
         "($(grep -m 1 'unhandled instruction bytes' "$scratch/valgrind" | sed 's/^==[0-9]*== //'))"
  elif [ "$status" -ne 0 ]; then
    echo "warning: Octave under valgrind $(ending "$status"); the memcheck tests run all the same:" \
         "$(last_line "$scratch/valgrind")" >&2
  fi
}

# Wine's loaders, as Debian installs them (its command wine is a wrapper
# that falls back to the 64-bit loader where the 32-bit one is missing).
wine32_loader=/usr/lib/wine/wine
wine64_loader=/usr/lib/wine/wine64

# Runs a Windows command in the prefix with LOADER and checks the machine
# type it ran as: "x86" for 32-bit code, "AMD64" for 64-bit code.
probe_wine() {
  local loader=$1 name=$2 architecture=$3
  [ -x "$loader" ] || { echo "$name is not installed ($loader is missing)"; return; }
  WINEPREFIX=$prefix WINEDEBUG=-all timeout 240 "$loader" cmd /c 'echo %PROCESSOR_ARCHITECTURE%' \
    </dev/null >"$scratch/wine" 2>&1
  local status=$?
  if [ "$status" -ne 0 ] || [ "$(tr -d '\r' <"$scratch/wine" | tail -n 1)" != "$architecture" ]; then
    echo "$name cannot run a Windows program here: '$name cmd' $(ending "$status"): $(last_line "$scratch/wine")"
  fi
}

probe_wine64() { probe_wine "$wine64_loader" wine64 AMD64; }
probe_wine32() { probe_wine "$wine32_loader" wine32 x86; }

# Answers one probe, or "forced" where the environment says no.
answer() {
  local name=$1
  local forced_name="PROBE_$name"
  if [ "${!forced_name:-}" = no ]; then
    echo "forced off here by $forced_name=no"
  else
    "probe_${name,,}"
  fi
}

PROBE_OCTAVE=$(answer OCTAVE)
PROBE_VALGRIND_OCTAVE=$(answer VALGRIND_OCTAVE)
# wine64 first: the prefix it makes is a 64-bit one, in which the 32-bit
# loader runs too (the other way round, wine64 could not use it).
PROBE_WINE64=$(answer WINE64)
PROBE_WINE32=$(answer WINE32)
WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1

# A CMake string: backslashes, quotes and dollars escaped, and semicolons
# (CMake's list separator) written as commas.
cmake_string() { printf '"%s"' "$(printf '%s' "$1" | sed 's/[\\"$]/\\&/g; s/;/,/g')"; }
{
  echo "# Written by scripts/probe-runners.sh: empty where a runner works, else why not."
  for name in OCTAVE VALGRIND_OCTAVE WINE64 WINE32; do
    value_name="PROBE_$name"
    echo "set(PROBE_$name $(cmake_string "${!value_name}"))"
  done
  echo "set(PROBE_WINE_PREFIX $(cmake_string "$prefix"))"
  echo "set(PROBE_WINE32_LOADER $(cmake_string "$wine32_loader"))"
  echo "set(PROBE_WINE64_LOADER $(cmake_string "$wine64_loader"))"
} >"$out"

for name in OCTAVE VALGRIND_OCTAVE WINE64 WINE32; do
  value_name="PROBE_$name"
  printf '%-16s %s\n' "${name,,}:" "${!value_name:-runs}"
done
