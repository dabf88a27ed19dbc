#!/usr/bin/env bash
# Installs what is missing, asks this machine which optional test runners
# work here (scripts/probe-runners.sh: Octave, valgrind running Octave,
# wine64, Wine running 32-bit programs), builds the Windows deliverables for
# i386 and x86_64, then builds and tests the default build (and the package
# test, where tests/package/package_test.sh exists) and the sanitizer build,
# and ends with a short fuzz run. The tests a runner this machine lacks
# would need are skipped with the reason.
#
# Every step runs even when an earlier one failed, unless it needs what
# failed (a build's tests need the build). A summary ends the output: each
# step's outcome and time, each test run's counts with ctest's closing lines
# as ctest printed them, and every group of tests skipped here with why. The
# exit status is 0 when every step passed.
#
# PROBE_<NAME>=no in the environment (NAME: OCTAVE, VALGRIND_OCTAVE, WINE64,
# WINE32) makes this machine count as one without that runner.
set -uo pipefail
cd "$(dirname "$0")/.."

logs=build/test-logs
mkdir -p "$logs"
probes=$PWD/build/runner_probes.cmake
summary=()   # a line per step
failed=0

# step NAME [--skip-status N] COMMAND...: runs a step, its output shown and
# kept in $logs/NAME.log, and notes its outcome and time for the summary;
# status N, where given, means the step could not run here (skipped).
step() {
  local name=$1
  shift
  local skip_status=-1
  if [ "$1" = --skip-status ]; then
    skip_status=$2
    shift 2
  fi
  echo "== $name"
  local start=$SECONDS
  "$@" 2>&1 | tee "$logs/$name.log"
  step_status=${PIPESTATUS[0]}
  step_time=$((SECONDS - start))
  local outcome="passed"
  if [ "$step_status" -eq "$skip_status" ]; then
    outcome="skipped"
  elif [ "$step_status" -ne 0 ]; then
    outcome="FAILED (status $step_status)"
    failed=1
  fi
  summary+=("$(printf '%-22s %s (%ds)' "$name" "$outcome" "$step_time")")
}

# not_run NAME WHY: a step left out because a step it needs failed.
not_run() {
  failed=1
  summary+=("$(printf '%-22s not run: %s' "$1" "$2")")
}

# The answer of one probe: empty where the runner works, else the reason.
probe() {
  sed -n "s/^set(PROBE_$1 \"\(.*\)\")\$/\1/p" "$probes" 2>/dev/null | sed 's/\\\(.\)/\1/g'
}

# ctest_counts LOG: the counts of a test run, and its closing lines as
# ctest printed them, unchanged: the tally, the total time and the tests
# that failed (the whole of them, with the tests that did not run, stay in
# LOG).
ctest_counts() {
  local log=$1
  local tally total failures skipped
  tally=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$tally" ]; then
    echo "    no tally: ctest did not finish (see $log)"
    return
  fi
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$tally")
  failures=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$tally")
  skipped=$(grep -cE '^\s*[0-9]+ - .* \((Skipped|Disabled)\)$' "$log")
  echo "    $total tests: $((total - failures - skipped)) passed, $failures failed, $skipped skipped"
  awk -v tally="$tally" '
    $0 == tally { closing = 1 }
    !closing { next }
    /^The following tests/ { list = ($0 ~ /FAILED/) }
    $0 == tally || /^Total Test time/ || list || /^Errors while running CTest/' "$log"
}

skipped_groups=()
# skip_group WHAT REASON: notes a group of tests skipped here, when REASON
# is not empty.
skip_group() {
  [ -n "$2" ] && skipped_groups+=("$1: $2")
}

step install scripts/install-packages.sh test
step probes scripts/probe-runners.sh "$probes"
probes_status=$step_status
for arch in i686 x86_64; do
  step "windows-$arch build" scripts/build-windows.sh "$arch"
done

ctest_runs=()
for preset in default sanitize; do
  if [ "$probes_status" -ne 0 ]; then
    not_run "$preset build" "the probes failed"
    continue
  fi
  step "$preset build" bash -c "cmake --preset $preset -DRUNNER_PROBES='$probes' >/dev/null &&
                                cmake --build --preset $preset"
  if [ "$step_status" -ne 0 ]; then
    not_run "$preset ctest" "its build failed"
    [ "$preset" = default ] && not_run "package test" "the default build failed"
    continue
  fi
  step "$preset ctest" ctest --preset "$preset" -j2
  ctest_runs+=("$preset")

  if [ "$preset" = default ]; then
    package_test=tests/package/package_test.sh
    if [ ! -e "$package_test" ]; then
      summary+=("$(printf '%-22s not run: %s is not there' "package test" "$package_test")")
    else
      # It exits 77, with a line "SKIPPED: <reason>", where it cannot run.
      step "package test" --skip-status 77 "$package_test" build/default
      if [ "$step_status" -eq 77 ]; then
        reason=$(sed -n 's/^SKIPPED: //p' "$logs/package test.log" | tail -n 1)
        skip_group "package test (tests/package/package_test.sh)" "${reason:-it gave no reason}"
      fi
    fi
  fi
done

step "fuzz smoke run" fuzz/smoke.sh

# The groups the probes left out, and where the Windows programs ran;
# explained holds the names of the tests they cover.
explained='^$'
if [ "$probes_status" -eq 0 ]; then
  if [ -n "$(probe OCTAVE)" ]; then
    skip_group "Octave tests (octave.*, octave_memcheck.*, fixtures.octave, kestrum.* on Octave's files; Octave's files in writers.generated_files, the installed plug-ins in install.tree_and_packages)" "$(probe OCTAVE)"
    explained+='|^octave|^fixtures\.octave$|^kestrum\..*/octave_'
  elif [ -n "$(probe VALGRIND_OCTAVE)" ]; then
    skip_group "memcheck tests (octave_memcheck.*)" "$(probe VALGRIND_OCTAVE)"
    explained+='|^octave_memcheck\.'
  fi
  windows_runtime=""
  for arch in i686:WINE32 x86_64:WINE64; do
    if [ -z "$(probe "${arch#*:}")" ]; then
      windows_runtime+="${windows_runtime:+ and }windows-${arch%:*}"
    else
      skip_group "windows-${arch%:*} runtime tests (windows_${arch%:*}.*UnderWine*)" "$(probe "${arch#*:}")"
      explained+="|^windows_${arch%:*}\\."
    fi
  done
  windows_runtime=${windows_runtime:-none: Windows programs cannot run here}
else
  windows_runtime="unknown: the probes failed"
fi
# Tests skipped for other reasons (each says why in its output).
for preset in "${ctest_runs[@]}"; do
  others=$(grep -E '^\s*[0-9]+ - .* \((Skipped|Disabled)\)$' "$logs/$preset ctest.log" |
    sed -E 's/^\s*[0-9]+ - ([^ ]+).*/\1/' | grep -vE "$explained" | paste -sd ' ')
  skip_group "other tests skipped in the $preset ctest run (the reason is in each one's output, build/$preset/Testing/Temporary/LastTest.log)" "$others"
done

echo
echo "================ summary"
printf '%s\n' "${summary[@]}"
echo "Windows builds whose programs ran under Wine: $windows_runtime (both builds' PE tables were checked)"
if [ "${#skipped_groups[@]}" -eq 0 ]; then
  echo "skipped groups: none"
else
  echo "skipped groups:"
  printf '  %s\n' "${skipped_groups[@]}"
fi
echo "logs: $logs/"
for preset in "${ctest_runs[@]}"; do
  echo "$preset ctest:"
  ctest_counts "$logs/$preset ctest.log"
done
if [ "$failed" -ne 0 ]; then
  echo "test command: FAILED"
  exit 1
fi
echo "test command: passed"
