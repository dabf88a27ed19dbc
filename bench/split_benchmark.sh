#!/usr/bin/env bash
# kestrum on version 7 files of large compressed variables, each large read
# on two threads (the default) and on one (MAT_INFLATE_SPLIT=never), side by
# side in one run with ISA-L's igzip inflating the same streams on one core
# (bench/kestrum/inflate_streams.c isal: the single-stream anchor).
#
#   bench/split_benchmark.sh [--data-dir DIR] [--build-dir DIR] [--runs N]
#
# The files (written on the first run, by GNU Octave with
# bench/kestrum/make_split_bench.m and by scipy with
# bench/kestrum/make_split_bench_scipy.py; later runs reuse them):
#   split-random-v7.mat      eight columns of 24,000,000 normal random doubles
#   split-walk-v7.mat        four columns of a random walk, smooth data (Octave)
#   split-walk-scipy-v7.mat  the same kind of walk, written by scipy
# Best of --runs (3) rounds, each round running every program once after one
# cat of the file. Targets (PASS/FAIL, exit 1 if one fails):
#   random: kestrum on two threads at most 0.6 x the ISA-L anchor;
#   walks:  kestrum on two threads at most 1.05 x kestrum on one;
#   both:   kestrum's peak memory at most the largest variable + 16 MiB.
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
data_dir=${KESTRUM_BENCH_DATA:-/work/benchdata}
build_dir=${KESTRUM_BENCH_BUILD:-$repo/build/default}
runs=3
# shellcheck source=bench/bench_options.sh
source "$repo/bench/bench_options.sh"
parse_bench_options "$@"
bin=$build_dir/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declare -A wall cpu peak
# shellcheck source=bench/bench_measure.sh
source "$repo/bench/bench_measure.sh"

mkdir -p "$data_dir"
if [ ! -f "$data_dir/split-random-v7.mat" ] || [ ! -f "$data_dir/split-walk-v7.mat" ]; then
  echo "Writing the files with GNU Octave into $data_dir (a few minutes)..."
  octave-cli --no-gui -q "$repo/bench/kestrum/make_split_bench.m" "$data_dir" >/dev/null
fi
if [ ! -f "$data_dir/split-walk-scipy-v7.mat" ]; then
  echo "Writing the random walk with scipy into $data_dir..."
  /usr/bin/python3 "$repo/bench/kestrum/make_split_bench_scipy.py" "$data_dir"
fi
cmake --build "$build_dir" --target kestrum inflate_streams >/dev/null

largest_mib=$((192000000 / 1048576))
failed=0
echo "Sources $(git -C "$repo" rev-parse --short HEAD), build $build_dir"
echo "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
for file in split-random-v7.mat split-walk-v7.mat split-walk-scipy-v7.mat; do
  path=$data_dir/$file
  cat "$path" >/dev/null
  for ((round = 0; round < runs; round++)); do
    measure_once "$file:isal" /dev/null "$bin/inflate_streams" isal "$path"
    measure_once "$file:one" /dev/null env MAT_INFLATE_SPLIT=never "$bin/kestrum" "$path"
    measure_once "$file:two" /dev/null "$bin/kestrum" "$path"
  done
  printf '%-22s %14s %14s %14s\n' "$file" "ISA-L anchor" "kestrum, 1" "kestrum, 2"
  printf '%-22s %12s s %12s s %12s s\n' "wall" "${wall[$file:isal]}" "${wall[$file:one]}" "${wall[$file:two]}"
  printf '%-22s %12s s %12s s %12s s\n' "CPU (user + system)" "${cpu[$file:isal]}" "${cpu[$file:one]}" "${cpu[$file:two]}"
  printf '%-22s %10s MiB %10s MiB %10s MiB\n' "peak memory" "$((peak[$file:isal] / 1024))" \
    "$((peak[$file:one] / 1024))" "$((peak[$file:two] / 1024))"
  two_vs_isal=$(awk -v a="${wall[$file:two]}" -v b="${wall[$file:isal]}" 'BEGIN { printf "%.2f", a / b }')
  two_vs_one=$(awk -v a="${wall[$file:two]}" -v b="${wall[$file:one]}" 'BEGIN { printf "%.2f", a / b }')
  echo "  kestrum on two threads: ${two_vs_isal} x the ISA-L anchor, ${two_vs_one} x kestrum on one"
  if [ "$file" = split-random-v7.mat ]; then
    if smaller 0.6 "$two_vs_isal"; then verdict=FAIL failed=1; else verdict=PASS; fi
    echo "  $verdict two threads <= 0.6 x the ISA-L anchor"
  else
    if smaller 1.05 "$two_vs_one"; then verdict=FAIL failed=1; else verdict=PASS; fi
    echo "  $verdict two threads <= 1.05 x one thread"
  fi
  if [ $((peak[$file:two] / 1024)) -gt $((largest_mib + 16)) ]; then verdict=FAIL failed=1; else verdict=PASS; fi
  echo "  $verdict peak $((peak[$file:two] / 1024)) MiB <= largest variable + 16 MiB = $((largest_mib + 16)) MiB"
done
exit "$failed"
