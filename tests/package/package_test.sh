#!/usr/bin/env bash
# The project as users get it from its Debian packages:
#   tests/package/package_test.sh BUILD_DIR
# BUILD_DIR is a built tree configured at the prefix /usr (the default
# preset). The test makes the .debs from it with cpack, runs lintian on them
# (any error or warning fails), and installs them with apt into a clean
# Debian 12 root made by debootstrap, where it runs, by name through PATH
# and from a directory where nothing is installed: kestrum and
# kestrum-explain on MAT-files of versions 4, 6, 7 and 7.3 and on a damaged
# one (salvaged, and the salvaged copy read whole), call_plugin on both
# plug-ins, man on every manual page (no warnings), the README's
# archive-scan command as written, and Octave calling quenvor without
# addpath.
#
# The root is made once and kept in /var/cache/kestrum-package-test, keyed
# on what it depends on (the mirror, the packages put in it, the packages'
# Depends); each run mounts a scratch layer over it, so the cached root
# stays clean. Exit status 0: passed; 1: failed; 77: could not run here
# (after one line "SKIPPED: <reason>").
set -uo pipefail

skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
section() { echo "== $*"; }
failures=0
started=$SECONDS

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 1; }
build_dir=$(cd "$1" && pwd) || exit 1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build_dir/CMakeCache.txt" 2>/dev/null)
if [ "$prefix" != /usr ]; then
  echo "FAIL: $build_dir is configured at the prefix '$prefix', not /usr"
  exit 1
fi

[ "$(id -u)" -eq 0 ] || skip "debootstrap, chroot and mount need root"
for tool in debootstrap lintian cpack dpkg-deb chroot mountpoint; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-packages.sh test)"
done
/usr/bin/python3 -c 'import h5py' 2>/dev/null ||
  skip "python3-h5py, which writes the version 7.3 file, is missing (scripts/install-packages.sh test)"
sources=/etc/apt/sources.list.d/debian.sources
mirror=$(sed -n 's/^URIs: *//p' "$sources" 2>/dev/null | head -n 1)
[ -n "$mirror" ] || skip "no mirror in $sources"

scratch=$(mktemp -d /var/tmp/kestrum-package-test.XXXXXX)
mounts=()
# Mounts are undone last first; the scratch directory is removed only when
# nothing is mounted below it any more.
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}"
  done
  if grep -q " $scratch" /proc/mounts; then
    echo "left $scratch: something is still mounted below it"
  else
    rm -rf "$scratch"
  fi
}
trap cleanup EXIT
mount_in() {  # mount_in MOUNTPOINT MOUNT-ARGUMENTS...
  local point=$1
  shift
  mount "$@" "$point" || return 1
  mounts+=("$point")
}
# A command in ROOT with a clean environment.
in_root() {
  local root=$1
  shift
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 chroot "$root" "$@"
}
# /proc and /dev for what runs inside, and the host's package cache for apt,
# so that packages downloaded once (by the host too) are not downloaded again.
mount_system() {
  local root=$1
  mount_in "$root/proc" -t proc proc &&
    mount_in "$root/dev" --bind /dev &&
    mount_in "$root/var/cache/apt/archives" --bind /var/cache/apt/archives
}
# Undoes the mounts below DIR, last first.
unmount_below() {
  local dir=$1 i kept=()
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    if [[ "${mounts[i]}" == "$dir"/* ]]; then
      umount "${mounts[i]}" || return 1
    else
      kept=("${mounts[i]}" "${kept[@]}")
    fi
  done
  mounts=("${kept[@]}")
}

section "Debian packages from $build_dir"
debs=$scratch/debs
if ! cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$debs" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack -G DEB"
  exit 1
fi
rm -rf "$debs/_CPack_Packages"
ls "$debs"

section "lintian"
lintian --fail-on error,warning "$debs"/*.deb 2>&1 | grep -v '^running with root privileges' | tee "$scratch/lintian"
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian reports errors or warnings"

section "the Debian 12 root"
# What the root is made of, beside minbase: man-db for the manual pages,
# parallel and python3 for the archive scan, and what the packages depend on.
root_packages="man-db parallel python3"
key=$({
  debootstrap --version
  echo "bookworm minbase $mirror $root_packages"
  cat "$sources"
  for deb in "$debs"/*.deb; do dpkg-deb -f "$deb" Package Depends Pre-Depends; done
} | sha256sum | cut -c1-16)
cache=/var/cache/kestrum-package-test
base=$cache/root-$key
if [ -d "$base" ]; then
  echo "cached: $base"
else
  echo "making $base"
  mkdir -p "$cache"
  for old in "$cache"/root-*; do
    [ -e "$old" ] && ! grep -q " $old" /proc/mounts && rm -rf "$old"
  done
  new=$base.new
  if ! debootstrap --variant=minbase --cache-dir=/var/cache/apt/archives bookworm "$new" "$mirror" \
    >"$scratch/debootstrap.log" 2>&1; then
    tail -n 20 "$scratch/debootstrap.log"
    skip "debootstrap could not make a Debian 12 root from $mirror"
  fi
  # The host's sources (with updates and security), as a user's machine has.
  rm -f "$new/etc/apt/sources.list"
  cp "$sources" "$new/etc/apt/sources.list.d/"
  mkdir -p "$new/tmp/debs"
  cp "$debs"/*.deb "$new/tmp/debs/"
  mount_system "$new" || skip "cannot mount /proc and /dev in the root"
  # The packages are installed once, to bring in what they depend on, and
  # purged again: every run installs them on a root that never had them.
  if ! in_root "$new" sh -ec '
      echo "man-db man-db/auto-update boolean false" | debconf-set-selections
      apt-get update
      DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends '"$root_packages"' /tmp/debs/*.deb
      dpkg --purge kestrum-dev kestrum-octave kestrum' >"$scratch/root.log" 2>&1; then
    tail -n 30 "$scratch/root.log"
    skip "the root's packages could not be installed from $mirror"
  fi
  rm -rf "$new/tmp/debs"
  unmount_below "$new" || { echo "FAIL: cannot unmount /proc and /dev in $new"; exit 1; }
  mv "$new" "$base"
fi

# This run's root: a scratch layer over the cached one.
root=$scratch/root
mkdir -p "$root" "$scratch/upper" "$scratch/work"
mount_in "$root" -t overlay overlay \
  -o "lowerdir=$base,upperdir=$scratch/upper,workdir=$scratch/work" ||
  skip "cannot mount an overlay over the cached root"
mount_system "$root" || skip "cannot mount /proc and /dev in the root"

section "apt-get install of the packages"
mkdir -p "$root/tmp/debs"
cp "$debs"/*.deb "$root/tmp/debs/"
if ! in_root "$root" sh -c 'cd /tmp/debs &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ./kestrum_*.deb ./kestrum-octave_*.deb ./kestrum-dev_*.deb' \
  >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  echo "FAIL: apt-get install of the packages"
  exit 1
fi
grep -E '^(Setting up|Unpacking) kestrum' "$scratch/install.log"

# Everything below runs in /srv/work, where nothing is installed.
work=/srv/work
mkdir -p "$root$work"
run() { in_root "$root" sh -c "cd $work && $1"; }

section "MAT-files of versions 4, 6, 7 and 7.3, and a damaged one"
# Versions 4 to 7 are written by the Octave the packages brought in; 7.3 by
# h5py on this machine (tests/mat_v73/write_h5py_fixtures.py).
run "octave-cli --norc --no-history --quiet --eval \"
  x = magic(4); s = 'text'; c = {1, 'two'}; a = 1:10; b = reshape(1:400, 20, 20);
  save('-v4', 'v4.mat', 'x'); save('-v6', 'v6.mat', 'x', 's', 'c');
  save('-v7', 'v7.mat', 'x', 's', 'c'); save('-v7', 'cut.mat', 'a', 'b')\"" ||
  fail "Octave did not write the MAT-files"
/usr/bin/python3 "$source_dir/tests/mat_v73/write_h5py_fixtures.py" "$scratch/v73" >/dev/null ||
  fail "h5py did not write the version 7.3 files"
cp "$scratch/v73/h5py_basic.mat" "$root$work/v73.mat"
cp "$source_dir/samples/sample.mat" "$root$work/sample.mat"
# The last variable, b, cut short: 40 bytes of its compressed data are gone.
size=$(stat -c %s "$root$work/cut.mat")
head -c $((size - 40)) "$root$work/cut.mat" >"$root$work/damaged.mat"
rm "$root$work/cut.mat"
intact_files="v4.mat v6.mat v7.mat v73.mat sample.mat"

section "kestrum and kestrum-explain by name"
for file in $intact_files; do
  output=$(run "kestrum $file" 2>&1)
  status=$?
  [ "$status" -eq 0 ] && [ "$(tail -n 1 <<<"$output")" = Done ] ||
    fail "kestrum $file: status $status, report: $output"
  output=$(run "kestrum-explain $file" 2>&1)
  status=$?
  [ "$status" -eq 0 ] || fail "kestrum-explain $file: status $status, report: $output"
  echo "$file: kestrum Done, kestrum-explain intact"
done
output=$(run "kestrum damaged.mat" 2>&1)
[ $? -eq 1 ] && [[ "$(tail -n 1 <<<"$output")" == "Error "*damaged.mat ]] ||
  fail "kestrum on damaged.mat did not fail with its message: $output"
output=$(run "kestrum-explain --salvage rescued.mat damaged.mat" 2>&1)
status=$?
echo "$output" | tail -n 4
[ "$status" -eq 1 ] || fail "kestrum-explain --salvage on damaged.mat: status $status, not 1"
grep -q "salvaged 1 of 2 variables into rescued.mat" <<<"$output" ||
  fail "kestrum-explain did not salvage the one intact variable of damaged.mat"
output=$(run "kestrum rescued.mat" 2>&1)
# Read whole, it holds a alone.
[ $? -eq 0 ] && [ "$(tail -n 1 <<<"$output")" = Done ] && grep -qx a <<<"$output" && ! grep -qx b <<<"$output" ||
  fail "kestrum on the salvaged rescued.mat: $output"

section "call_plugin on the installed plug-ins"
plugin_dir=$(in_root "$root" dpkg -L kestrum | grep '/quenvor\.mexa64$' | xargs -r dirname)
[ -n "$plugin_dir" ] || fail "the kestrum package has no quenvor.mexa64"
output=$(run "call_plugin $plugin_dir/quenvor.mexa64 2 '[1 2 3]'" 2>&1)
[ "$output" = "out1 = [2 4 6]" ] || fail "call_plugin on quenvor printed: $output"
output=$(run "call_plugin $plugin_dir/vandrel.mexa64 -n 0 3 4.5" 2>&1)
grep -qx "Value1 = 3" <<<"$output" && grep -qx "Value2 = 4.5" <<<"$output" ||
  fail "call_plugin on vandrel printed: $output"
echo "quenvor and vandrel in $plugin_dir"

section "manual pages"
for page in kestrum kestrum-explain call_plugin; do
  run "MANWIDTH=80 man --warnings $page" >"$scratch/page" 2>"$scratch/warnings"
  status=$?
  if [ "$status" -ne 0 ] || [ -s "$scratch/warnings" ] || ! grep -q "$page" "$scratch/page"; then
    fail "man $page: status $status, warnings: $(cat "$scratch/warnings")"
  else
    echo "man $page: $(wc -l <"$scratch/page") lines, no warnings"
  fi
done

section "the README's archive-scan command"
# The block between the README's markers, run as written on an archive
# under /shared/archive, with this machine alone in hosts.txt.
sed -n '/^<!-- archive-scan -->$/,/^<!-- \/archive-scan -->$/p' "$source_dir/README.md" |
  sed '1,2d;$d' | sed '$d' >"$root$work/archive_scan.sh"
if [ ! -s "$root$work/archive_scan.sh" ]; then
  fail "README.md has no command block between <!-- archive-scan --> and <!-- /archive-scan -->"
else
  mkdir -p "$root/shared/archive/sub"
  for file in $intact_files damaged.mat; do cp "$root$work/$file" "$root/shared/archive/sub/"; done
  mv "$root/shared/archive/sub/v7.mat" "$root/shared/archive/run 7.mat"
  echo "not a MAT-file" >"$root/shared/archive/notes.mat"
  echo : >"$root$work/hosts.txt"
  run "bash archive_scan.sh" >"$scratch/scan" 2>"$scratch/scan.err"
  cat "$scratch/scan"
  # Each document is named after its path, each byte outside [A-Za-z0-9._-]
  # as %XX.
  for name in sub%2Fv4.mat sub%2Fv6.mat run%207.mat sub%2Fv73.mat sub%2Fsample.mat sub%2Fdamaged.mat notes.mat; do
    [ -s "$root/shared/scan/$name.json" ] || fail "the scan left no document $name.json"
  done
  grep -qx "files: 5 intact, 1 damaged, 1 unreadable" "$scratch/scan" &&
    grep -qx "retry.txt: 1 files to examine again (unreadable, or no document)" "$scratch/scan" &&
    [ "$(cat "$root$work/retry.txt")" = /shared/archive/notes.mat ] ||
    { fail "the archive scan's summary"; cat "$scratch/scan.err"; }
fi

section "GNU Octave, without addpath"
# quenvor wants one output: as a bare statement it is refused, as its help
# says, so the call assigns it.
output=$(run "octave-cli --eval \"y = quenvor(2,[1 2 3])\"" 2>&1)
grep -q "^ *2 *4 *6$" <<<"$output" || fail "octave-cli --eval \"y = quenvor(2,[1 2 3])\" printed: $output"
output=$(run "octave-cli --eval \"help quenvor\"" 2>&1)
grep -q "QUENVOR" <<<"$output" || fail "help quenvor in Octave printed: $output"
echo "y = quenvor(2,[1 2 3]) gives 2 4 6 in Octave, and help quenvor its help text"

echo "package test: $((SECONDS - started)) s"
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
