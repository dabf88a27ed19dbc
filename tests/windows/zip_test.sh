#!/usr/bin/env bash
# The Windows ZIP as a user takes it: cpack makes it from a Windows build, it
# is unpacked into a folder of its own and run in a Wine prefix made for this
# test alone, by name through PATH, from another folder. kestrum and
# kestrum-explain must read a version 7.3 file there as the Linux programs
# do, and kestrum-explain --recover must write a file that reads back alike;
# the ZIP must hold the programs, the DLLs, the reader and the plug-ins.
#   zip_test.sh WINDOWS_BUILD_DIR LOADER LINUX_BIN_DIR V73_FILE PLUGIN_SUFFIX
# Exit status 77 (a skip) when V73_FILE is not there.
set -euo pipefail
build=$1
loader=$2
linux_bin=$3
original=$4
plugin_suffix=$5
[ -f "$original" ] || { echo "skipped: no version 7.3 file at $original"; exit 77; }

scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
zip=$(find "$scratch/package" -maxdepth 1 -name '*.zip' | head -n 1)
[ -n "$zip" ] || { echo "cpack made no ZIP"; cat "$scratch/cpack.log"; exit 1; }
echo "ZIP: $(basename "$zip"), $(stat -c %s "$zip") bytes"
mkdir "$scratch/unpacked"
(cd "$scratch/unpacked" && unzip -q "$zip")
top=$(find "$scratch/unpacked" -mindepth 1 -maxdepth 1 -type d | head -n 1)

for file in bin/kestrum.exe bin/kestrum-explain.exe bin/call_plugin.exe bin/libmx.dll bin/libmex.dll \
  bin/libmat.dll bin/mat_v73_reader.exe "lib/kestrum/vandrel$plugin_suffix" "lib/kestrum/quenvor$plugin_suffix"; do
  [ -f "$top/$file" ] || fail "the ZIP has no $file"
done

# Another folder, with the file under a relative name; the programs by name
# through PATH, which the prefix's own PATH leads with.
elsewhere=$scratch/elsewhere
mkdir "$elsewhere" "$scratch/linux"
cp "$original" "$elsewhere/data.mat"
cp "$original" "$scratch/linux/data.mat"
export WINEPATH="Z:${top//\//\\}\\bin"

# run_both NAME ARGUMENTS...: the program by name under Wine from the other
# folder, and the Linux one on the same arguments; the same output (CR LF
# on Windows) and status.
run_both() {
  local name=$1
  shift
  local status=0 linux_status=0
  (cd "$elsewhere" && "$loader" cmd /c "$name" "$@") >"$scratch/windows.out" 2>"$scratch/windows.err" || status=$?
  (cd "$scratch/linux" && "$linux_bin/$name" "$@") >"$scratch/linux.out" 2>/dev/null || linux_status=$?
  sed 's/$/\r/' "$scratch/linux.out" >"$scratch/expected.out"
  if [ "$status" -ne "$linux_status" ] || ! cmp -s "$scratch/windows.out" "$scratch/expected.out"; then
    fail "$name $* from the ZIP: status $status (Linux $linux_status)"
    diff "$scratch/expected.out" "$scratch/windows.out" | head -n 20 || true
    head -n 5 "$scratch/windows.err"
  else
    echo "ok: $name $* (status $status) as on Linux"
  fi
}

run_both kestrum data.mat
run_both kestrum-explain --json data.mat
run_both kestrum-explain --recover=recovered.mat data.mat
if [ -f "$elsewhere/recovered.mat" ] && [ -f "$scratch/linux/recovered.mat" ]; then
  "$linux_bin/kestrum" "$elsewhere/recovered.mat" | sed "s|$elsewhere/||" >"$scratch/windows.read" || true
  "$linux_bin/kestrum" "$scratch/linux/recovered.mat" | sed "s|$scratch/linux/||" >"$scratch/linux.read" || true
  cmp -s "$scratch/windows.read" "$scratch/linux.read" || fail "the recovered files read otherwise"
else
  fail "kestrum-explain --recover wrote no file"
fi

[ "$failures" -eq 0 ] || exit 1
echo "the unpacked ZIP runs by name from another folder, in a fresh Wine prefix"
