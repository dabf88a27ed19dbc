#!/usr/bin/env bash
# kestrum.exe of the x86_64 Windows build under wine64 against the Linux
# kestrum on version 7.3 files: the 1.5 GB of doubles of the kestrum
# benchmark written by matio as version 7.3 with deflate (the file of
# bench/mat_v73_bench.sh, about 1.17 GB), and the file of 20,000 variables of
# 1x10 doubles (bench/mat_v73/write_many_variables.py), where each variable's
# plan costs, not its data.
#
# For each: the best wall time of --runs runs, the ratio Windows / Linux,
# and the peak memory of the program and of its reader processes (the
# largest resident set of each, sampled from /proc every 20 ms, since Wine's
# processes are not children that /usr/bin/time can count). Wine's server
# runs before the first run, so that the times are those of the programs,
# not of Wine starting. The reports must be the same (CR LF aside).
#
#   bench/windows_v73_bench.sh [--data-dir DIR] [--build-dir DIR] [--runs N]
#
# --data-dir   where the MAT-files are (default /work/benchdata); missing
#              ones are written (about 3 GB free needed for the large one).
# --build-dir  the Linux build (default build/default); the Windows build is
#              build/windows-x86_64 of this repository, built when missing.
# Needs: wine64, libmatio-dev, python3-h5py. Prints a table; exits 0 when
# both programs read every file alike, 1 otherwise, 2 on bad usage.
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
data_dir=/work/benchdata
build_dir=$repo/build/default
runs=3
# shellcheck source=bench/bench_options.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_options.sh"
parse_bench_options "$@"
loader=/usr/lib/wine/wine64
require_tools "$loader" /usr/bin/python3

bin=$build_dir/bin
windows_bin=$repo/build/windows-x86_64/bin
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

echo "Building the Linux and Windows programs"
{ { [ -f "$build_dir/CMakeCache.txt" ] || cmake --preset default -B "$build_dir"; } &&
  cmake --build "$build_dir" --target kestrum make_bench_mat mat73_from_mat &&
  "$repo/scripts/build-windows.sh" x86_64; } >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }

mkdir -p "$data_dir"
large=$data_dir/kestrum-large-v73z.mat
many=$data_dir/many-20000-v73.mat
if [ ! -f "$large" ]; then
  source_file=$data_dir/kestrum-large-v6.mat
  if [ ! -f "$source_file" ]; then
    echo "Writing $source_file with matio..."
    "$bin/make_bench_mat" large "$source_file.partial" 6 >/dev/null
    mv "$source_file.partial" "$source_file"
  fi
  echo "Writing $large with matio (version 7.3, deflate)..."
  "$bin/mat73_from_mat" "$source_file" "$large.partial" zlib >/dev/null
  mv "$large.partial" "$large"
fi
[ -f "$many" ] || /usr/bin/python3 "$repo/bench/mat_v73/write_many_variables.py" 20000 "$many"

# A Wine prefix of this run's own, made and its server kept running.
mkdir -p "$WINEPREFIX"
wineserver -p
"$loader" cmd /c exit 0 >/dev/null 2>&1

declare -A wall program_peak reader_peak
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

# sample_peaks PID OUT: until PID ends, the largest VmHWM (KiB) of the
# program (kestrum, kestrum.exe) and of any reader process, written to OUT
# as "PROGRAM READER" (one Python process reading /proc, light on the CPU).
sample_peaks() {
  /usr/bin/python3 - "$1" "$2" <<'PYTHON'
import os, sys, time
watched, out = int(sys.argv[1]), sys.argv[2]
peaks = {"program": 0, "reader": 0}
def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False
while alive(watched):
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                command = f.read()
            kind = "reader" if b"mat_v73_reader" in command else "program" if b"kestrum" in command else None
            if kind is None or b"python3" in command:
                continue
            with open("/proc/%s/status" % pid) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peaks[kind] = max(peaks[kind], int(line.split()[1]))
        except OSError:
            pass
    time.sleep(0.02)
with open(out, "w") as f:
    f.write("%d %d\n" % (peaks["program"], peaks["reader"]))
PYTHON
}

# measure KEY OUTPUT COMMAND...: one run, its output in OUTPUT; the best
# wall time and the largest peaks under KEY.
measure() {
  local key=$1 output=$2 start end took
  shift 2
  start=$EPOCHREALTIME
  "$@" >"$output" 2>/dev/null &
  local pid=$!
  sample_peaks "$pid" "$work/peaks.txt" &
  local sampler=$!
  wait "$pid" || true
  end=$EPOCHREALTIME
  wait "$sampler"
  took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  if [ -z "${wall[$key]:-}" ] || smaller "$took" "${wall[$key]}"; then wall[$key]=$took; fi
  read -r program reader <"$work/peaks.txt"
  [ "$program" -gt "${program_peak[$key]:-0}" ] && program_peak[$key]=$program
  [ "$reader" -gt "${reader_peak[$key]:-0}" ] && reader_peak[$key]=$reader
  return 0
}

failures=0
names=("$large" "$many")
for path in "${names[@]}"; do
  cat "$path" >/dev/null
  for ((round = 0; round < runs; round++)); do
    measure "$path:linux" "$work/linux.out" "$bin/kestrum" "$path"
    measure "$path:windows" "$work/windows.out" "$loader" "$windows_bin/kestrum.exe" "$path"
  done
  if ! tr -d '\r' <"$work/windows.out" | cmp -s - "$work/linux.out" || [ "$(tail -n 1 "$work/linux.out")" != Done ]; then
    echo "FAIL $(basename "$path"): the reports differ, or do not end in Done"
    failures=$((failures + 1))
  fi
done

echo
echo "Best of $runs runs, page cache warm; peaks are the largest resident sets, MiB"
printf '%-26s %9s %9s %10s %7s %12s %12s %12s %12s\n' file "size MB" "Linux s" "Windows s" ratio \
  "Linux prog" "Linux reader" "Win prog" "Win reader"
for path in "${names[@]}"; do
  printf '%-26s %9d %9s %10s %7s %12d %12d %12d %12d\n' "$(basename "$path")" \
    $(($(stat -c %s "$path") / 1000000)) "${wall[$path:linux]}" "${wall[$path:windows]}" \
    "$(awk -v w="${wall[$path:windows]}" -v l="${wall[$path:linux]}" 'BEGIN { printf "%.2f", w / l }')" \
    $((${program_peak[$path:linux]} / 1024)) $((${reader_peak[$path:linux]} / 1024)) \
    $((${program_peak[$path:windows]} / 1024)) $((${reader_peak[$path:windows]} / 1024))
done
[ "$failures" -eq 0 ]
