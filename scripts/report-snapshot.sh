#!/bin/bash
# Records what kestrum and kestrum-explain say about every MAT-file a build
# knows of (the generated fixtures, the regression files and the sample), so
# that two builds can be compared byte for byte:
#
#   scripts/report-snapshot.sh build/default /tmp/before
#   ... change the code, rebuild ...
#   scripts/report-snapshot.sh build/default /tmp/after
#   diff -r /tmp/before /tmp/after
#
# The generated fixtures carry the time they were written, so a comparison
# across rebuilt trees reads the same copies: FIXTURE_DIR (a third argument,
# by default BUILD_DIR) is where the generated tests/**/*.mat are taken from.
#
# For each file: kestrum's output and exit status, kestrum-explain's text
# and JSON reports and exit statuses, and the SHA-256 of its salvage. Paths
# are written relative to the source tree, so snapshots of two trees compare.
set -u
build=$(cd "${1:?usage: report-snapshot.sh BUILD_DIR OUT_DIR}" && pwd)
out=${2:?usage: report-snapshot.sh BUILD_DIR OUT_DIR}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
bin=$build/bin
fixtures=$(cd "${3:-$build}" && pwd)
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

{
  find "$fixtures/tests" -name '*.mat' -type f -printf '%P\tbuild\n' | sed 's|^|tests/|'
  find "$source_dir/tests/robustness/files" "$source_dir/samples" -name '*.mat' -type f \
    -printf '%p\tsource\n' | sed "s|^$source_dir/||"
} | sort > "$scratch/files"

while IFS=$'\t' read -r relative where; do
  if [ "$where" = build ]; then file=$fixtures/$relative; else file=$source_dir/$relative; fi
  record=$out/$(printf '%s' "$relative" | tr '/' '%').txt
  (
    cd "$scratch" || exit
    echo "== kestrum"
    "$bin/kestrum" "$file" 2>&1 | sed "s|$file|FILE|g"
    echo "exit ${PIPESTATUS[0]}"
    echo "== kestrum-explain"
    "$bin/kestrum-explain" "$file" 2>&1 | sed "s|$file|FILE|g"
    echo "exit ${PIPESTATUS[0]}"
    echo "== kestrum-explain --json"
    "$bin/kestrum-explain" --json "$file" 2>&1 | sed "s|$file|FILE|g"
    echo "exit ${PIPESTATUS[0]}"
    echo "== kestrum-explain --salvage"
    rm -f salvage.mat
    "$bin/kestrum-explain" --salvage salvage.mat "$file" > /dev/null 2> salvage.err
    echo "exit $?"
    sed "s|$file|FILE|g" salvage.err
    if [ -f salvage.mat ]; then sha256sum < salvage.mat; else echo "no salvage"; fi
  ) > "$record"
done < "$scratch/files"
echo "$(wc -l < "$scratch/files") files recorded in $out"
