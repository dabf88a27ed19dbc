#!/usr/bin/env bash
# Speed and memory of kestrum-explain's recovery of damaged MAT-files. From
# each 1.5 GB file of the kestrum benchmarks (bench/kestrum/run_benchmark.sh,
# bench/mat_v73_bench.sh: eight arrays of doubles, the largest 244 MiB, as
# version 6, version 7 compressed, version 7.3 and version 7.3 compressed)
# it derives two damaged copies:
#   NAME-cut.mat        the first half of the file, the rest cut off
#   NAME-lost-page.mat  the whole file with the 4 KiB page in its middle
#                       scrambled, and NAME-lost-page.map, a GNU ddrescue
#                       mapfile that names that page lost
# and measures on each, side by side:
#   examination  kestrum-explain --json FILE
#   recovery     kestrum-explain --recover OUT [--bad-ranges MAP] FILE
#                (the map with the lost-page copy), OUT removed after each run
#   copy         cp FILE OUT: what writing a new file of that size costs alone
#                (not a target)
# Targets, where --recover takes the file: peak memory of the recovery at
# most 64 MiB, whatever the size of the variables; its wall time at most
# 2 x the examination's of the same file. A version that --recover refuses
# (version 7.3, for now) is reported as not available, not as a failure.
#
#   bench/recovery_bench.sh [--data-dir DIR] [--build-dir DIR] [--runs N]
#
# --data-dir   where the MAT-files are, outside the repository (default
#              /work/benchdata, or $KESTRUM_BENCH_DATA); the damaged copies go
#              to its folder damaged/ (about 6 GB) and are made again when a
#              file they come from is newer. A missing large file is written
#              as the two benchmarks write it (matio, a few minutes each).
# --build-dir  the build to measure (default build/default, or
#              $KESTRUM_BENCH_BUILD); configured with the default preset if it
#              does not exist, and the programs needed are built.
# --runs       rounds (default 3), each running every command once: the best
#              wall time and CPU time (user + system), the largest peak memory
#              (/usr/bin/time -v). The page cache is warmed with one cat of
#              each file first.
# Needs: libmatio-dev (only to write missing files), time, python3.
# Exits 0 when every target is met, 1 when one is missed, 2 on bad usage.
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
data_dir=${KESTRUM_BENCH_DATA:-/work/benchdata}
build_dir=${KESTRUM_BENCH_BUILD:-$repo/build/default}
runs=3

# shellcheck source=bench/bench_options.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_options.sh"
parse_bench_options "$@"
require_tools /usr/bin/time /usr/bin/python3

bin=$build_dir/bin
damaged_dir=$data_dir/damaged
sources=(kestrum-large-v6.mat kestrum-large-v7.mat kestrum-large-v73.mat kestrum-large-v73z.mat)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "Building kestrum-explain and the writers in $build_dir"
if ! { { [ -f "$build_dir/CMakeCache.txt" ] || cmake --preset default -B "$build_dir"; } &&
  cmake --build "$build_dir" --target kestrum-explain make_bench_mat mat73_from_mat; } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi

# Each missing large file takes up to 1.5 GB, the damaged copies 1.5 times
# their file; half a gigabyte more stays free.
needed=0
for file in "${sources[@]}"; do
  [ -f "$data_dir/$file" ] || needed=$((needed + 1500000000))
  [ -f "$damaged_dir/${file%.mat}-lost-page.mat" ] || needed=$((needed + 2250000000))
done
mkdir -p "$damaged_dir"
free=$(df -B1 --output=avail "$data_dir" | tail -n 1 | tr -d ' ')
if [ "$free" -lt $((needed + 500000000)) ]; then
  echo "Not enough free disk space in $data_dir: $(((needed + 500000000) / 1000000)) MB needed," \
    "$((free / 1000000)) MB free; free some or pass --data-dir" >&2
  exit 1
fi

# write_source FILE: writes a missing large file as its benchmark does,
# under a temporary name renamed when complete (the version 7.3 ones from
# the version 6 one, written first).
write_source() {
  local path=$data_dir/$1
  [ -f "$path" ] && return
  echo "Writing $path with matio..."
  case "$1" in
    kestrum-large-v6.mat) "$bin/make_bench_mat" large "$path.partial" 6 ;;
    kestrum-large-v7.mat) "$bin/make_bench_mat" large "$path.partial" 7 ;;
    kestrum-large-v73.mat) "$bin/mat73_from_mat" "$data_dir/kestrum-large-v6.mat" "$path.partial" none ;;
    kestrum-large-v73z.mat) "$bin/mat73_from_mat" "$data_dir/kestrum-large-v6.mat" "$path.partial" zlib ;;
  esac >/dev/null
  mv "$path.partial" "$path"
}

# The 4096 bytes that take the lost page's place: the same on every run.
/usr/bin/python3 -c 'import random, sys
sys.stdout.buffer.write(random.Random(4096).randbytes(4096))' >"$work/scrambled-page"

# make_damaged FILE: the cut and the lost-page copies of FILE and the
# mapfile, where missing or older than FILE. Sets page to the lost page's
# offset.
make_damaged() {
  local path=$data_dir/$1 base=$damaged_dir/${1%.mat} size
  size=$(stat -c %s "$path")
  page=$((size / 2 / 4096 * 4096))
  if [ ! -f "$base-cut.mat" ] || [ "$path" -nt "$base-cut.mat" ]; then
    echo "Writing $base-cut.mat"
    head -c $((size / 2)) "$path" >"$base-cut.mat.partial"
    mv "$base-cut.mat.partial" "$base-cut.mat"
  fi
  if [ ! -f "$base-lost-page.mat" ] || [ "$path" -nt "$base-lost-page.mat" ]; then
    echo "Writing $base-lost-page.mat"
    cp "$path" "$base-lost-page.mat.partial"
    dd if="$work/scrambled-page" of="$base-lost-page.mat.partial" bs=4096 seek=$((page / 4096)) \
      conv=notrunc status=none
    mv "$base-lost-page.mat.partial" "$base-lost-page.mat"
  fi
  # As GNU ddrescue writes a mapfile: the status line, then the blocks.
  printf '# Mapfile. Created by bench/recovery_bench.sh\n# current_pos  current_status  current_pass\n' \
    >"$base-lost-page.map"
  printf '0x%08X     +               1\n#      pos        size  status\n' "$page" >>"$base-lost-page.map"
  printf '0x%08X  0x%08X  +\n0x%08X  0x%08X  -\n0x%08X  0x%08X  +\n' 0 "$page" "$page" 4096 \
    $((page + 4096)) $((size - page - 4096)) >>"$base-lost-page.map"
}

files=()
declare -A map
for file in "${sources[@]}"; do
  write_source "$file"
  make_damaged "$file"
  files+=("${file%.mat}-cut.mat" "${file%.mat}-lost-page.mat")
  map[${file%.mat}-lost-page.mat]=$damaged_dir/${file%.mat}-lost-page.map
done

declare -A wall cpu peak note rebuilt unavailable
# shellcheck source=bench/bench_measure.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench_measure.sh"

out=$damaged_dir/recovered.mat
print_load() { echo "Load average (1, 5, 15 minutes): $(cut -d ' ' -f 1-3 /proc/loadavg)"; }
echo "Sources $(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown), build $build_dir" \
  "($(awk -F= '/^CMAKE_BUILD_TYPE/ { print $2 }' "$build_dir/CMakeCache.txt"))"
echo "$(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
print_load
for file in "${files[@]}"; do
  path=$damaged_dir/$file
  echo "Measuring $file..."
  bad=()
  [ -z "${map[$file]:-}" ] || bad=(--bad-ranges "${map[$file]}")
  cat "$path" >/dev/null
  for ((round = 0; round < runs; round++)); do
    measure_once "$file:examination" "$work/out.txt" "$bin/kestrum-explain" --json "$path"
    [ "$status" -le 1 ] || note[$file:examination]="exit $status: $(tail -n 1 "$work/stderr.txt")"
    rm -f "$out"
    measure_once "$file:recovery" "$work/out.txt" "$bin/kestrum-explain" --recover "$out" "${bad[@]}" "$path"
    if grep -q 'recovery is not available' "$work/stderr.txt"; then
      unavailable[$file]=$(sed -n 's/.*: recovery is not available/recovery is not available/p' "$work/stderr.txt")
      break
    fi
    # "recovery: wrote OUT: N intact variables copied, M damaged rebuilt"
    rebuilt[$file]=$(sed -n 's/^recovery: *wrote .*: \(.*\)$/\1/p' "$work/out.txt")
    if [ "$status" -gt 1 ] || [ ! -f "$out" ] || [ -z "${rebuilt[$file]}" ]; then
      note[$file:recovery]="exit $status: $(tail -n 1 "$work/stderr.txt")"
    fi
    rm -f "$out"
    measure_once "$file:copy" /dev/null cp "$path" "$out"
    rm -f "$out"
  done
done
print_load

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
echo
echo "Best of $runs rounds, page cache warm; wall time and CPU time (user + system) in seconds," \
  "peak memory (maximum resident set size) in MiB"
printf '%-32s %9s | %8s %8s %8s | %8s %8s %8s | %8s\n' file "size MB" "exam" "CPU" "peak" \
  "recover" "CPU" "peak" "cp"
for file in "${files[@]}"; do
  printf '%-32s %9d | %8s %8s %8s' "$file" $(($(stat -c %s "$damaged_dir/$file") / 1000000)) \
    "${wall[$file:examination]}" "${cpu[$file:examination]}" "$(mib "${peak[$file:examination]}")"
  if [ -n "${unavailable[$file]:-}" ]; then
    printf ' | %26s | %8s\n' "not available" n/a
  else
    printf ' | %8s %8s %8s | %8s\n' "${wall[$file:recovery]}" "${cpu[$file:recovery]}" \
      "$(mib "${peak[$file:recovery]}")" "${wall[$file:copy]}"
  fi
done
echo
for file in "${files[@]}"; do
  if [ -n "${unavailable[$file]:-}" ]; then echo "  $file: ${unavailable[$file]}"; else
    echo "  $file: ${rebuilt[$file]:-}"; fi
done
for key in "${!note[@]}"; do echo "  ${key%%:*}: ${key#*:} ${note[$key]}"; done | sort

echo
echo "Targets for the recovery (CPU times in brackets: the recovery's, then the examination's)"
failures=0
# verdict MET TEXT: PASS or FAIL (counted) with TEXT.
verdict() {
  if [ "$1" = yes ]; then echo "  PASS $2"; else echo "  FAIL $2"; failures=$((failures + 1)); fi
}
for file in "${files[@]}"; do
  if [ -n "${unavailable[$file]:-}" ]; then
    echo "  n/a  $file: not available (--recover refuses the file's version)"
    continue
  fi
  failed=${note[$file:recovery]:+ (the recovery failed)}
  met=no
  [ -n "$failed" ] || [ "${peak[$file:recovery]}" -gt $((64 * 1024)) ] || met=yes
  verdict $met "$file: peak memory $(mib "${peak[$file:recovery]}") MiB <= 64 MiB$failed"
  limit=$(awk -v t="${wall[$file:examination]}" 'BEGIN { printf "%.3f", 2 * t }')
  met=no
  [ -n "$failed" ] || smaller "$limit" "${wall[$file:recovery]}" || met=yes
  verdict $met "$file: wall time ${wall[$file:recovery]} s <= 2 x the examination = $limit s\
 [${cpu[$file:recovery]} s, ${cpu[$file:examination]} s]$failed"
done
[ "$failures" -eq 0 ] || echo "  $failures target(s) missed"
exit $((failures > 0))
