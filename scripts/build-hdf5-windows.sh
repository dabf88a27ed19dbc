#!/usr/bin/env bash
# Builds libhdf5 (the C library only, static, with zlib's deflate filter) for
# Windows with MinGW-w64, from Debian bookworm's hdf5 source package
# (hdf5 1.10.8+repack1-1), and installs it into a cache that later runs reuse.
#
#   scripts/build-hdf5-windows.sh i686|x86_64
#       Builds (or finds already built) the library for that architecture and
#       prints "cached: PREFIX" or "installed: PREFIX".
#   scripts/build-hdf5-windows.sh --regenerate i686|x86_64
#       Runs hdf5's configure checks and its two generator programs under Wine
#       and rewrites the files kept in scripts/hdf5-windows/TRIPLET/ from their
#       results (see below). Needs Wine (and, for i686, a kernel that runs
#       32-bit programs); a normal build needs neither.
#
# What a normal build does:
#   - takes the source package from CACHE/source/, downloading it there with
#     "apt-get source --download-only" when it is missing: with the
#     machine's own deb-src entries if it has one, else through a private apt
#     configuration (its own sources file, lists and caches) with a deb-src
#     entry for bookworm whose address is taken from the machine's bookworm
#     apt entry, so that the system's apt state is not touched;
#   - unpacks the upstream tarball and applies scripts/hdf5-windows/patches/
#     (none of Debian's own patches: they concern its Linux packaging, the
#     autotools build, Java, sparc64 and the Hurd);
#   - configures with CMake and Ninja, taking every try_run() answer from
#     scripts/hdf5-windows/TRIPLET/try-run-results.cmake and the outputs of
#     H5detect (H5Tinit.c) and H5make_libsettings (H5lib_settings.c) from the
#     same folder, so that no Windows program is run at all;
#   - installs into CACHE/TRIPLET-1.10.8-KEY, writes a stamp file last, points
#     the symlink CACHE/TRIPLET at it and removes older builds of that triplet.
#
# The cache: CACHE is /var/cache/kestrum-hdf5-windows, or, when that cannot
# be written, ${XDG_CACHE_HOME:-$HOME/.cache}/kestrum-hdf5-windows
# (KESTRUM_HDF5_CACHE_DIR overrides both). KEY is a short hash of the source
# package's .dsc, "TRIPLET-gcc --version", the patches and kept files, and this
# script: a change to any of them makes a new build. After a build:
#   CACHE/TRIPLET/include/hdf5.h ...        the public headers
#   CACHE/TRIPLET/lib/libhdf5.a             the static library
#   CACHE/TRIPLET/share/cmake/hdf5-config.cmake   CMake package (target hdf5-static)
#   CACHE/TRIPLET/lib/pkgconfig/hdf5.pc
# The library needs no compile definition from its user, except that
# H5_BUILT_AS_DYNAMIC_LIB must not be defined (it would make the headers
# declare everything dllimport). off_t is 64-bit inside the library
# (-D_FILE_OFFSET_BITS=64), which matters only to callers of H5Pset_external
# and H5Pget_external; the CMake target hdf5-static passes that definition on,
# with _POSIX_C_SOURCE=200809L and _GNU_SOURCE. A program links
#   CACHE/TRIPLET/lib/libhdf5.a /usr/TRIPLET/lib/libz.a
# and nothing else beyond MinGW-w64's defaults (kernel32, advapi32, msvcrt);
# hdf5's CMake target and hdf5.pc also name ws2_32 and wsock32, unneeded
# but harmless. File names given to H5Fopen and H5Fcreate are UTF-8: the
# library converts them to UTF-16 and opens the file with _wopen.
#
# Times on a 2-core machine with nothing else running: a cold build (unpack,
# configure, build, install; the source package already in the cache) took
# 68 s for i686 and 80 s for x86_64, about 1.7 minutes of CPU each, and up to
# about 2.5 minutes while other builds shared the machine; a cached run takes
# about 0.05 s. --regenerate takes about 1.5 minutes.
set -euo pipefail

script_path=$(readlink -f "${BASH_SOURCE[0]}")
data_dir=$(dirname "$script_path")/hdf5-windows

hdf5_version=1.10.8
deb_version=1.10.8+repack1-1
source_dir_name=hdf5-1.10.8+repack1
default_keyring=/usr/share/keyrings/debian-archive-keyring.gpg

say() { printf 'build-hdf5-windows: %s\n' "$*" >&2; }
die() { say "error: $*"; exit 1; }
usage() { echo "usage: $0 [--regenerate] i686|x86_64" >&2; exit 2; }

regenerate=0
arch=
for arg in "$@"; do
  case "$arg" in
    --regenerate) regenerate=1 ;;
    i686 | x86_64) [ -z "$arch" ] || usage; arch=$arg ;;
    -h | --help) usage ;;
    *) usage ;;
  esac
done
[ -n "$arch" ] || usage

case "$arch" in
  i686) triplet=i686-w64-mingw32 processor=x86 wine=/usr/lib/wine/wine ;;
  x86_64) triplet=x86_64-w64-mingw32 processor=AMD64 wine=/usr/lib/wine/wine64 ;;
esac
kept_dir=$data_dir/$triplet

# ---------------------------------------------------------------- the cache
if [ -n "${KESTRUM_HDF5_CACHE_DIR:-}" ]; then
  root=$KESTRUM_HDF5_CACHE_DIR
  mkdir -p "$root"
else
  root=/var/cache/kestrum-hdf5-windows
  if ! { mkdir -p "$root" 2>/dev/null && [ -w "$root" ]; }; then
    root=${XDG_CACHE_HOME:-${HOME:?HOME is not set}/.cache}/kestrum-hdf5-windows
    mkdir -p "$root"
  fi
fi
[ -w "$root" ] || die "cannot write the cache folder $root"
root=$(cd "$root" && pwd -P)
src_cache=$root/source
dsc=$src_cache/hdf5_$deb_version.dsc

# One build of a triplet at a time; the source download has its own lock.
exec 8>"$root/.lock-$triplet"
flock 8

gcc_bin=$(command -v "$triplet-gcc") || die "$triplet-gcc not found (Debian: gcc-mingw-w64)"

# The machine's apt entry for bookworm: prints "URIS<TAB>KEYRING" of the first
# deb or deb-src entry whose suite is bookworm, in one-line or deb822 form.
bookworm_apt_source() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '
      /^[ \t]*#/ { next }
      $1 == "deb" || $1 == "deb-src" {
        i = 2; opts = ""
        if ($i ~ /^\[/) {
          while (i <= NF) { opts = opts " " $i; if ($i ~ /\]$/) { i++; break }; i++ }
        }
        uri = $i; suite = $(i + 1)
        if (suite != "bookworm") next
        key = ""
        if (match(opts, /signed-by=[^] ]+/)) key = substr(opts, RSTART + 10, RLENGTH - 10)
        print uri "\t" key; exit
      }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush() {
        if (types ~ /(^| )deb(-src)?( |$)/ && (" " suites " ") ~ / bookworm / && enabled != "no" && uris != "")
          print uris "\t" key
        types = uris = suites = key = enabled = ""
      }
      BEGIN { RS = ""; FS = "\n" }
      {
        for (i = 1; i <= NF; i++) {
          line = $i
          if (line ~ /^[ \t]*#/ || line ~ /^[ \t]/) continue
          name = tolower(line); sub(/:.*/, "", name)
          value = line; sub(/^[^:]*:[ \t]*/, "", value); sub(/[ \t]+$/, "", value)
          if (name == "types") types = value
          else if (name == "uris") uris = value
          else if (name == "suites") suites = value
          else if (name == "signed-by") key = value
          else if (name == "enabled") enabled = tolower(value)
        }
        flush()
      }' "$f"
  done
}

# Downloads the source package into $src_cache with a private apt setup (its
# own sources file, lists and caches), so the system's apt state is unchanged.
fetch_source() {
  exec 7>"$root/.lock-source"
  flock 7
  [ -f "$dsc" ] && return 0
  mkdir -p "$src_cache"
  command -v apt-get >/dev/null || die "apt-get not found; put hdf5_$deb_version.dsc and its tarballs in $src_cache"
  say "downloading the hdf5 $deb_version source package into $src_cache"

  # A deb-src entry the machine already has is enough.
  if (cd "$src_cache" && apt-get source --download-only "hdf5=$deb_version") >/dev/null 2>&1 && [ -f "$dsc" ]; then
    return 0
  fi

  local entry uris key apt_dir
  if [ -n "${KESTRUM_HDF5_APT_URIS:-}" ]; then
    uris=$KESTRUM_HDF5_APT_URIS key=
  else
    entry=$(bookworm_apt_source | awk 'NR == 1')
    [ -n "$entry" ] || die "no apt entry for bookworm in /etc/apt/sources.list{,.d}; set KESTRUM_HDF5_APT_URIS to a Debian mirror, or put hdf5_$deb_version.dsc and its tarballs in $src_cache"
    uris=${entry%%$'\t'*} key=${entry#*$'\t'}
  fi
  [ -n "$key" ] || key=$default_keyring
  apt_dir=$(mktemp -d "$root/apt.XXXXXX")
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  cat >"$apt_dir/kestrum-hdf5-source.sources" <<EOF
Types: deb-src
URIs: $uris
Suites: bookworm
Components: main
Signed-By: $key
EOF
  local -a apt_opts=(
    -o "Dir::Etc::SourceList=$apt_dir/kestrum-hdf5-source.sources"
    -o Dir::Etc::SourceParts=/nonexistent
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
    -o APT::Sandbox::User=root
  )
  say "apt source: deb-src $uris bookworm main (private configuration in $apt_dir)"
  if ! apt-get "${apt_opts[@]}" update >"$apt_dir/update.log" 2>&1; then
    cat "$apt_dir/update.log" >&2
    die "apt-get update with the private deb-src entry failed"
  fi
  local version=$deb_version
  if ! (cd "$src_cache" && apt-get "${apt_opts[@]}" source --download-only "hdf5=$version") >"$apt_dir/source.log" 2>&1; then
    # A later Debian revision of the same upstream release will do.
    version=$(apt-cache "${apt_opts[@]}" showsrc hdf5 2>/dev/null | awk '/^Version: 1\.10\.8\+repack1-/ { print $2; exit }')
    [ -n "$version" ] || { cat "$apt_dir/source.log" >&2; die "hdf5 $deb_version is not in the bookworm sources"; }
    say "hdf5 $deb_version is not offered; taking $version"
    (cd "$src_cache" && apt-get "${apt_opts[@]}" source --download-only "hdf5=$version") >"$apt_dir/source.log" 2>&1 ||
      { cat "$apt_dir/source.log" >&2; die "apt-get source hdf5=$version failed"; }
    dsc=$src_cache/hdf5_$version.dsc
  fi
  rm -rf "$apt_dir"
  [ -f "$dsc" ] || die "apt-get source did not leave $dsc"
}

# The .dsc to build from: the exact revision if present, else another Debian
# revision of 1.10.8+repack1 already in the cache, else a download.
if [ ! -f "$dsc" ]; then
  other=
  if [ -d "$src_cache" ]; then
    other=$(find "$src_cache" -maxdepth 1 -name 'hdf5_1.10.8+repack1-*.dsc' | sort | tail -n 1)
  fi
  if [ -n "$other" ]; then dsc=$other; else fetch_source; fi
fi

hashed_dirs=(patches)
[ ! -d "$kept_dir" ] || hashed_dirs+=("$triplet")
key=$(
  {
    echo "dsc"; cat "$dsc"
    echo "gcc"; "$gcc_bin" --version
    (cd "$data_dir" && find "${hashed_dirs[@]}" -type f | LC_ALL=C sort | while read -r f; do
      echo "file $f"; cat "$f"
    done)
    echo "script"; cat "$script_path"
  } | sha256sum | cut -c1-12
)
prefix=$root/$triplet-$hdf5_version-$key
stamp=$prefix/.kestrum-build-complete

point_symlink() {
  local tmp="$root/.$triplet.link.$$"
  ln -sfn "$(basename "$prefix")" "$tmp"
  mv -T "$tmp" "$root/$triplet"
}

if [ "$regenerate" = 0 ] && [ -f "$stamp" ]; then
  [ "$(readlink "$root/$triplet" 2>/dev/null)" = "$(basename "$prefix")" ] || point_symlink
  echo "cached: $prefix"
  exit 0
fi

# ---------------------------------------------------------------- the build
for tool in cmake ninja tar patch sha256sum; do
  command -v "$tool" >/dev/null || die "$tool not found"
done
zlib_a=/usr/$triplet/lib/libz.a
if [ ! -f "$zlib_a" ] || [ ! -f "/usr/$triplet/include/zlib.h" ]; then
  die "$zlib_a or zlib.h missing (Debian: libz-mingw-w64-dev)"
fi

work=$(mktemp -d "$root/work.$triplet.XXXXXX")
wine_prefix=
cleanup() {
  if [ -n "$wine_prefix" ] && [ -d "$wine_prefix" ]; then
    WINEPREFIX=$wine_prefix /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The package's files must match the checksums its .dsc gives.
src_files=$(awk '/^Checksums-Sha256:/ { f = 1; next } /^[^ ]/ { f = 0 } f && NF == 3 { print $1 "  " $3 }' "$dsc")
[ -n "$src_files" ] || die "no checksums in $dsc"
(cd "$(dirname "$dsc")" && sha256sum --quiet -c - <<<"$src_files") >&2 ||
  die "the source package in $(dirname "$dsc") does not match $dsc; remove it to download it again"
orig=$(dirname "$dsc")/$(awk '$2 ~ /\.orig\.tar\./ { print $2; exit }' <<<"$src_files")

start=$(date +%s)
say "unpacking $(basename "$orig")"
tar -xzf "$orig" -C "$work" --no-same-owner
src=$work/$source_dir_name
[ -d "$src" ] || die "$(basename "$orig") has no $source_dir_name/ folder"
for p in "$data_dir"/patches/*.patch; do
  patch -d "$src" -p1 --forward --batch --quiet <"$p" >&2 || die "patch $(basename "$p") does not apply"
done

cmake_common=(
  -G Ninja -S "$src"
  -DCMAKE_SYSTEM_NAME=Windows
  "-DCMAKE_SYSTEM_PROCESSOR=$processor"
  "-DCMAKE_C_COMPILER=$gcc_bin"
  "-DCMAKE_RC_COMPILER=$(command -v "$triplet-windres" || echo "$triplet-windres")"
  "-DCMAKE_FIND_ROOT_PATH=/usr/$triplet"
  -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
  -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG"
  -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DONLY_SHARED_LIBS=OFF
  -DBUILD_TESTING=OFF
  -DHDF5_BUILD_TOOLS=OFF -DHDF5_BUILD_UTILS=OFF -DHDF5_BUILD_EXAMPLES=OFF
  -DHDF5_BUILD_HL_LIB=OFF -DHDF5_BUILD_CPP_LIB=OFF -DHDF5_BUILD_FORTRAN=OFF
  -DHDF5_BUILD_JAVA=OFF -DHDF5_BUILD_DOC=OFF -DHDF5_BUILD_GENERATORS=OFF
  -DHDF5_ENABLE_THREADSAFE=OFF -DHDF5_ENABLE_PARALLEL=OFF
  -DHDF5_ENABLE_Z_LIB_SUPPORT=ON -DZLIB_USE_EXTERNAL=OFF
  "-DZLIB_LIBRARY=$zlib_a" "-DZLIB_INCLUDE_DIR=/usr/$triplet/include"
  -DHDF5_ENABLE_SZIP_SUPPORT=OFF
  -DHDF5_ENABLE_ALL_WARNINGS=OFF -DHDF5_NO_PACKAGES=ON
  -DHDF5_PRECOMPILE_WINDOWS_H=ON
)

# Checks the sizes and structure alignments that an H5Tinit.c records
# against what the cross compiler says, by compiling assertions (nothing runs).
check_native_types() {
  local tinit=$1 check=$work/native-types-check.c
  {
    echo '#include <stddef.h>'
    echo '#include <stdint.h>'
    echo '#define ALIGN(T) offsetof(struct { char c; T x; }, x)'
    awk '
      function ctype(n) {
        if (n == "SCHAR") return "signed char"
        if (n == "UCHAR") return "unsigned char"
        if (n == "SHORT") return "short"
        if (n == "USHORT") return "unsigned short"
        if (n == "INT") return "int"
        if (n == "UINT") return "unsigned int"
        if (n == "LONG") return "long"
        if (n == "ULONG") return "unsigned long"
        if (n == "LLONG") return "long long"
        if (n == "ULLONG") return "unsigned long long"
        if (n == "FLOAT") return "float"
        if (n == "DOUBLE") return "double"
        if (n == "LDOUBLE") return "long double"
        if (n ~ /^U?INT(_LEAST|_FAST)?[0-9]+$/) return tolower(n) "_t"
        return ""
      }
      /dt->shared->size = / { size = $3; sub(/;/, "", size) }
      /^ *if\(\(H5T_NATIVE_[A-Z0-9_]+_g = H5I_register/ {
        n = $0; sub(/.*H5T_NATIVE_/, "", n); sub(/_g = .*/, "", n)
        t = ctype(n); if (t == "") { print "#error unknown type " n; next }
        printf "_Static_assert(sizeof(%s) == %s, \"size of %s\");\n", t, size, n; count++
      }
      /H5T_NATIVE_[A-Z0-9_]+_COMP_ALIGN_g = / {
        n = $1; sub(/^H5T_NATIVE_/, "", n); sub(/_COMP_ALIGN_g$/, "", n); a = $3; sub(/;/, "", a)
        printf "_Static_assert(ALIGN(%s) == %s, \"alignment of %s\");\n", ctype(n), a, n; count++
      }
      /H5T_POINTER_COMP_ALIGN_g = / { a = $3; sub(/;/, "", a); printf "_Static_assert(ALIGN(void *) == %s, \"pointer alignment\");\n", a; count++ }
      /H5T_HVL_COMP_ALIGN_g = / { a = $3; sub(/;/, "", a); printf "typedef struct { size_t len; void *p; } hvl;\n_Static_assert(ALIGN(hvl) == %s, \"hvl_t alignment\");\n", a; count++ }
      /H5T_HOBJREF_COMP_ALIGN_g = / { a = $3; sub(/;/, "", a); printf "_Static_assert(ALIGN(uint64_t) == %s, \"hobj_ref_t alignment\");\n", a; count++ }
      /H5T_native_order_g = / { order = $3 }
      END {
        if (order != "H5T_ORDER_LE;") print "#error byte order " order
        if (count < 40) print "#error only " count " facts found"
      }' "$tinit"
  } >"$check"
  "$gcc_bin" -std=c11 -fsyntax-only "$check" 2>"$work/native-types-check.log" || {
    cat "$work/native-types-check.log" >&2
    die "$tinit does not match the sizes and alignments of $triplet-gcc"
  }
}

# ---------------------------------------------------------------- --regenerate
if [ "$regenerate" = 1 ]; then
  [ -x "$wine" ] || die "$wine not found (Debian: wine, plus wine32 for i686)"
  wine_prefix=$work/wineprefix
  export WINEPREFIX=$wine_prefix WINEDEBUG=-all
  say "starting a scratch Wine prefix in $wine_prefix"
  "$wine" cmd /c exit >/dev/null 2>&1 || die "$wine cannot run a Windows program here"

  build=$work/build-wine
  say "configuring with the checks run under $wine"
  # Run from the build folder: the decimal precision check's program writes
  # its answer into its working folder, where configure then reads it.
  mkdir -p "$build"
  (cd "$build" && cmake "${cmake_common[@]}" -B "$build" \
    "-DCMAKE_INSTALL_PREFIX=$root/$triplet" \
    "-DCMAKE_CROSSCOMPILING_EMULATOR=$wine") >"$work/configure-wine.log" 2>&1 ||
    { tail -n 40 "$work/configure-wine.log" >&2; die "configure under Wine failed"; }
  say "running H5detect and H5make_libsettings under $wine"
  ninja -C "$build" H5detect H5make_libsettings >"$work/generators.log" 2>&1 ||
    { tail -n 40 "$work/generators.log" >&2; die "the generator programs failed under Wine"; }
  # The programs write Windows line ends; the kept copies have Unix ones.
  for f in H5Tinit.c H5lib_settings.c; do
    [ -s "$build/src/$f" ] || die "$f was not generated"
    tr -d '\r' <"$build/src/$f" >"$work/$f"
    mv "$work/$f" "$build/src/$f"
  done
  if ! grep -q 'H5T__init_native' "$build/src/H5Tinit.c" || ! grep -q 'done:' "$build/src/H5Tinit.c"; then
    die "H5Tinit.c looks incomplete"
  fi
  grep -q 'H5libhdf5_settings' "$build/src/H5lib_settings.c" || die "H5lib_settings.c looks incomplete"
  check_native_types "$build/src/H5Tinit.c"

  today=$(date -u +%Y-%m-%d)
  wine_version=$("$wine" --version 2>/dev/null || echo unknown)
  new=$work/kept
  mkdir -p "$new"
  # provenance WHAT_RAN WHAT_IS_KEPT: the lines saying how a kept file was made.
  provenance() {
    echo "Generated by \"scripts/build-hdf5-windows.sh --regenerate $arch\" on $today:"
    echo "$1 ran under Wine ($wine, $wine_version)."
    echo "$2 kept here so that a normal build runs no Windows program at all"
    echo "(and so that i686 builds where the kernel cannot run 32-bit code)."
  }

  # try_run() results: each cache entry CMake marks "Result of try_run()".
  {
    {
      echo "try_run() answers of hdf5 $hdf5_version's CMake configure checks for $triplet."
      provenance "the checks' programs" "Their results are"
      echo "Read with \"cmake -C\" by a configure that runs no emulator."
      echo "Do not edit: run --regenerate again instead."
    } | sed 's/^/# /'
    echo
    awk '
      prev == "//Result of try_run()" {
        split($0, kv, "="); name = kv[1]; sub(/:.*/, "", name)
        value = substr($0, index($0, "=") + 1)
        if (value !~ /^-?[0-9]+$/) { print "bad try_run result " $0 > "/dev/stderr"; exit 1 }
        printf "set(%s \"%s\" CACHE STRING \"Result from try_run\")\n", name, value
        printf "set(%s__TRYRUN_OUTPUT \"\" CACHE STRING \"Output from try_run\")\n", name
      }
      { prev = $0 }' "$build/CMakeCache.txt"
    printf '\n# The printf width check reads its answer from the program'"'"'s output.\n'
    grep '^H5_PRINTF_LL_WIDTH:INTERNAL=' "$build/CMakeCache.txt" |
      sed 's/^H5_PRINTF_LL_WIDTH:INTERNAL=\(.*\)$/set(H5_PRINTF_LL_WIDTH [[\1]] CACHE INTERNAL "Width for printf of long long")/'
    printf '\n# The decimal precision check writes its answer to this file, which configure reads.\n'
    # shellcheck disable=SC2016 # a CMake variable, for CMake to expand
    printf 'file(WRITE "${CMAKE_BINARY_DIR}/pac_Cconftest.out" "%s")\n' "$(cat "$build/pac_Cconftest.out")"
  } >"$new/try-run-results.cmake"
  grep -q '^set(H5_PRINTF_LL_WIDTH ' "$new/try-run-results.cmake" || die "no H5_PRINTF_LL_WIDTH in the Wine configure"
  [ "$(grep -c 'Result from try_run' "$new/try-run-results.cmake")" -ge 8 ] || die "too few try_run results found"

  for pair in H5Tinit.c:H5detect H5lib_settings.c:H5make_libsettings; do
    f=${pair%%:*} generator=${pair#*:}
    {
      echo "/* $f for $triplet (hdf5 $hdf5_version), the output of $generator."
      provenance "$generator" "Its output is" | sed 's/^/ * /'
      echo " * Used through HDF5_USE_PREGEN. Do not edit: run --regenerate again instead."
      echo " */"
      echo
      cat "$build/src/$f"
    } >"$new/$f"
  done

  # The kept answers must give the very configuration the Wine run gave.
  say "checking the kept answers with a configure that runs nothing"
  check=$work/build-check
  mkdir -p "$check/pregen"
  cp "$new/H5Tinit.c" "$new/H5lib_settings.c" "$check/pregen/"
  cmake "${cmake_common[@]}" -B "$check" -C "$new/try-run-results.cmake" \
    "-DCMAKE_INSTALL_PREFIX=$root/$triplet" \
    -DHDF5_USE_PREGEN=ON "-DHDF5_USE_PREGEN_DIR=$check/pregen" >"$work/configure-check.log" 2>&1 ||
    { tail -n 40 "$work/configure-check.log" >&2; die "configure with the kept answers failed"; }
  diff -u "$build/src/H5pubconf.h" "$check/src/H5pubconf.h" >&2 ||
    die "H5pubconf.h differs between the Wine configure and the kept answers"
  if ninja -C "$check" -t targets all | grep -qi '\.exe'; then
    die "the build with the kept files would still build a Windows program"
  fi

  mkdir -p "$kept_dir"
  cp "$new/try-run-results.cmake" "$new/H5Tinit.c" "$new/H5lib_settings.c" "$kept_dir/"
  say "rewrote $kept_dir/{try-run-results.cmake,H5Tinit.c,H5lib_settings.c}"
  say "now run: $0 $arch"
  exit 0
fi

# ---------------------------------------------------------------- normal build
for f in try-run-results.cmake H5Tinit.c H5lib_settings.c; do
  [ -f "$kept_dir/$f" ] || die "$kept_dir/$f is missing; run $0 --regenerate $arch"
done
check_native_types "$kept_dir/H5Tinit.c"

build=$work/build
mkdir -p "$build/pregen"
cp "$kept_dir/H5Tinit.c" "$kept_dir/H5lib_settings.c" "$build/pregen/"
rm -rf "$prefix"
log=$root/last-build-$triplet.log
say "configuring for $triplet (log: $log)"
cmake "${cmake_common[@]}" -B "$build" -C "$kept_dir/try-run-results.cmake" \
  "-DCMAKE_INSTALL_PREFIX=$prefix" \
  -DHDF5_USE_PREGEN=ON "-DHDF5_USE_PREGEN_DIR=$build/pregen" >"$log" 2>&1 ||
  { tail -n 40 "$log" >&2; die "configure failed"; }
if ninja -C "$build" -t targets all | grep -qi '\.exe'; then
  die "the build would run a Windows program; the kept files do not cover it (run --regenerate)"
fi
say "building with ninja"
ninja -C "$build" >>"$log" 2>&1 || { grep -E 'error|FAILED' "$log" | tail -n 20 >&2; die "build failed"; }
cmake --install "$build" >>"$log" 2>&1 || { tail -n 20 "$log" >&2; die "install failed"; }

[ -f "$prefix/include/hdf5.h" ] || die "no include/hdf5.h installed"
if [ ! -f "$prefix/lib/libhdf5.a" ]; then
  lib=$(find "$prefix/lib" -maxdepth 1 -name 'libhdf5*.a' | head -n 1)
  [ -n "$lib" ] || die "no static libhdf5 installed"
  mv "$lib" "$prefix/lib/libhdf5.a"
fi
cat >"$stamp" <<EOF
hdf5 $deb_version for $triplet, static, zlib from $zlib_a
source: $(basename "$dsc")
compiler: $("$gcc_bin" --version | head -n 1)
built: $(date -u +%Y-%m-%dT%H:%M:%SZ) in $(($(date +%s) - start)) s
EOF
point_symlink
for old in "$root/$triplet"-*; do
  [ "$old" = "$prefix" ] || [ ! -d "$old" ] || rm -rf "$old"
done
say "built in $(($(date +%s) - start)) s"
echo "installed: $prefix"
