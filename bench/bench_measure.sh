# shellcheck shell=bash disable=SC2004,SC2034,SC2154  # the sourcing script declares the arrays
# Timing of one run, shared by the MAT-file benchmark scripts; sourced, not
# run. The sourcing script declares the associative arrays wall, cpu and
# peak and sets work to a scratch folder.

# smaller A B: succeeds if A < B (decimal numbers).
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

# cpu_seconds FILE: the CPU time (user + system, seconds) of the finished
# children of this shell, from the second line of `times` saved in FILE
# (millisecond resolution; `times` must run in this shell, not a subshell).
cpu_seconds() {
  awk 'NR == 2 { for (i = 1; i <= 2; ++i) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } }
       END { printf "%.3f", t }' "$1"
}

# measure_once KEY OUTPUT COMMAND...: runs COMMAND once with its standard
# output in OUTPUT, and keeps under KEY the best wall time and CPU time (user +
# system, seconds) and the largest peak memory (KiB) seen so far. Sets status.
measure_once() {
  local key=$1 output=$2
  shift 2
  local start end took used kib
  times >"$work/cpu_before.txt"
  start=$EPOCHREALTIME
  status=0
  /usr/bin/time -v -o "$work/time.txt" "$@" >"$output" 2>"$work/stderr.txt" || status=$?
  end=$EPOCHREALTIME
  times >"$work/cpu_after.txt"
  took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  used=$(awk -v a="$(cpu_seconds "$work/cpu_before.txt")" -v b="$(cpu_seconds "$work/cpu_after.txt")" \
    'BEGIN { printf "%.3f", b - a }')
  kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
  if [ -z "${wall[$key]:-}" ] || smaller "$took" "${wall[$key]}"; then wall[$key]=$took; fi
  if [ -z "${cpu[$key]:-}" ] || smaller "$used" "${cpu[$key]}"; then cpu[$key]=$used; fi
  if [ "$kib" -gt "${peak[$key]:-0}" ]; then peak[$key]=$kib; fi
}
