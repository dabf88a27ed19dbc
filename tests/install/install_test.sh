#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks the installed tree:
# exactly the expected files; kestrum, call_plugin and kestrum-explain run
# from another directory with LD_LIBRARY_PATH unset, kestrum-explain's
# manual page is there; call_plugin --version and the
# CHANGELOG's top entry give the project's version; the manual pages, the
# README and the Octave help files name every failure message and error
# identifier that the sources print; Octave runs the installed MEX file and
# shows its help file, whatever the order of the directories added; a
# plug-in written here, in C and in C++, builds against the installed
# headers and libraries, with pkg-config and with find_package(kestrum), and
# runs (the C++ one in Octave too). Where cpack and dpkg-deb are installed, the
# Debian packages hold exactly the installed files, with their Depends
# computed. Settings come from tests/install/CMakeLists.txt.
set -uo pipefail
unset LD_LIBRARY_PATH

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
section() { echo "== $*"; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
elsewhere=$scratch/elsewhere
mkdir -p "$elsewhere"

section "cmake --install into $prefix"
if ! "$CMAKE" --install "$BUILD_DIR" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi

# The files the installed tree must hold, relative to the prefix, and none
# other: no test, benchmark or fuzzer.
expected_files() {
  echo "$BINDIR/kestrum"
  echo "$BINDIR/call_plugin"
  echo "$BINDIR/kestrum-explain"
  for library in mx mat mex; do echo "$LIBDIR/kestrum/lib$library.so"; done
  for plugin in vandrel quenvor; do echo "$LIBDIR/kestrum/$plugin.mexa64"; done
  if [ "$HAVE_V73_READER" = 1 ]; then
    echo "$LIBEXECDIR/kestrum/mat_v73_reader"
  fi
  for page in $MAN_PAGES; do echo "$MANDIR/man1/$page.1.gz"; done
  for file in README.md CHANGELOG.md kestrum-explain.md kestrum-explain.schema.json; do
    echo "$DATADIR/doc/kestrum/$file"
  done
  packages=(kestrum kestrum-dev)
  for header in host_types matrix mex mat; do echo "$INCLUDEDIR/kestrum/$header.h"; done
  for name in kestrum-mex kestrum-mat; do echo "$LIBDIR/pkgconfig/$name.pc"; done
  for name in Config ConfigVersion Targets "Targets-$BUILD_TYPE"; do echo "$LIBDIR/cmake/kestrum/kestrum$name.cmake"; done
  if [ "$HAVE_OCTAVE_MEX" = 1 ]; then
    packages+=(kestrum-octave)
    for plugin in vandrel quenvor; do
      echo "$OCTAVE_OCT_DIR/$plugin.mex"
      echo "$OCTAVE_OCT_DIR/$plugin.m"  # its help file, beside it for Octave's help
    done
  fi
  for package in "${packages[@]}"; do
    echo "$DATADIR/doc/$package/copyright"
    echo "$DATADIR/doc/$package/changelog.gz"
  done
}
expected_files | sort >"$scratch/expected"
(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort) >"$scratch/installed"
if ! diff -u "$scratch/expected" "$scratch/installed"; then
  fail "the installed files differ from the expected ones (- expected, + installed)"
fi

# The manual pages are installed compressed; below they are read as text.
mkdir -p "$scratch/pages"
for page in $MAN_PAGES; do
  gzip -dc "$prefix/$MANDIR/man1/$page.1.gz" >"$scratch/pages/$page.1" 2>/dev/null
done

cd "$elsewhere" || exit 1
section "installed kestrum from $elsewhere"
# Its report must be complete and the same as the build tree's kestrum's.
check_report() {
  local file=$1 status
  "$prefix/$BINDIR/kestrum" "$file" >"$scratch/report" 2>&1
  status=$?
  "$BUILT_KESTRUM" "$file" >"$scratch/built_report" 2>&1
  if [ "$status" -ne 0 ] || [ "$(tail -n 1 "$scratch/report")" != Done ]; then
    fail "installed kestrum on $file: status $status, report:"
    cat "$scratch/report"
  elif ! diff -u "$scratch/built_report" "$scratch/report"; then
    fail "installed kestrum's report on $file differs from the build tree's"
  else
    echo "complete report on $file"
  fi
}
check_report "$SOURCE_DIR/samples/sample.mat"
if [ -f "$V73_FILE" ]; then
  check_report "$V73_FILE"  # through the version 7.3 reader process
else
  echo "no version 7.3 file ($V73_FILE): h5py is missing; not checked"
fi
# The stand-in libraries are the installed ones, not the build tree's.
LD_TRACE_LOADED_OBJECTS=1 "$prefix/$BINDIR/kestrum" >"$scratch/loaded" 2>&1
for library in libmx.so libmat.so; do
  if ! grep -q "^[[:space:]]*$library => $prefix/" "$scratch/loaded"; then
    fail "installed kestrum does not load $library from $prefix:"
    cat "$scratch/loaded"
  fi
done

section "installed kestrum-explain by name, through PATH, from $elsewhere"
# It finds the version 7.3 reader program from its own file, whatever name
# it was started by; with the program gone, it says what is missing and
# where it looked, and never blames the file.
if [ -f "$V73_FILE" ]; then
  PATH=$prefix/$BINDIR:$PATH kestrum-explain "$V73_FILE" >"$scratch/explained" 2>&1
  status=$?
  [ "$status" -eq 0 ] || { fail "kestrum-explain by name on $V73_FILE: status $status"; cat "$scratch/explained"; }
  if [ "$HAVE_V73_READER" = 1 ]; then
    cp -a "$prefix" "$scratch/without_reader"
    rm "$scratch/without_reader/$LIBEXECDIR/kestrum/mat_v73_reader"
    PATH=$scratch/without_reader/$BINDIR:$PATH kestrum-explain "$V73_FILE" >/dev/null 2>"$scratch/explained"
    status=$?
    if [ "$status" -ne 2 ] || ! grep -q "mat_v73_reader is not at $scratch/without_reader/.* nor at " "$scratch/explained"; then
      fail "kestrum-explain without its reader program: status $status, said: $(cat "$scratch/explained")"
    fi
    PATH=$scratch/without_reader/$BINDIR:$PATH kestrum "$V73_FILE" >/dev/null 2>"$scratch/explained"
    grep -q "^libmat: version 7.3 files cannot be read by this installation: mat_v73_reader is not at " \
      "$scratch/explained" || fail "kestrum without its reader program said: $(cat "$scratch/explained")"
  fi
fi

section "installed call_plugin"
call_plugin=$prefix/$BINDIR/call_plugin
output=$("$call_plugin" "$prefix/$LIBDIR/kestrum/quenvor.mexa64" 2 '[1 2 3]' 2>&1)
[ "$output" = "out1 = [2 4 6]" ] || fail "quenvor through the installed call_plugin printed: $output"
version_line=$("$call_plugin" --version | head -n 1)
[ "$version_line" = "call_plugin $PROJECT_VERSION" ] ||
  fail "call_plugin --version begins '$version_line', not 'call_plugin $PROJECT_VERSION'"
changelog_entry=$(grep -m 1 '^## ' "$prefix/$DATADIR/doc/kestrum/CHANGELOG.md")
[ "$changelog_entry" = "## $PROJECT_VERSION" ] ||
  fail "the CHANGELOG's top entry is '$changelog_entry', not '## $PROJECT_VERSION'"

section "installed kestrum-explain"
version_line=$("$prefix/$BINDIR/kestrum-explain" --version | head -n 1)
[ "$version_line" = "kestrum-explain $PROJECT_VERSION" ] ||
  fail "kestrum-explain --version begins '$version_line', not 'kestrum-explain $PROJECT_VERSION'"
# Its page is written by help2man, as call_plugin's is.
if [[ " $MAN_PAGES " == *" call_plugin "* ]]; then
  page=$scratch/pages/kestrum-explain.1
  if [ ! -s "$page" ]; then
    fail "no manual page kestrum-explain.1"
  else
    grep -qF -- '\-\-salvage' "$page" || fail "kestrum-explain.1 does not describe --salvage"
  fi
fi

section "manual pages"
for page in $MAN_PAGES; do
  file=$scratch/pages/$page.1
  [ -s "$file" ] || continue  # reported with the file list
  grep -qi "^\.TH \"\?$page\"\? \"\?1\"\? .*$PROJECT_VERSION" "$file" ||
    fail "$page.1: no .TH line naming $page, section 1 and version $PROJECT_VERSION"
  if [ -n "$GROFF" ]; then
    warnings=$("$GROFF" -man -Tutf8 -ww -z "$file" 2>&1)
    [ -z "$warnings" ] || fail "groff warns on $page.1: $warnings"
  fi
done

section "installed documentation names every message of the sources"
# Each failure line kestrum prints, in its manual page and the README.
grep -o '"Error [^"%]*' "$SOURCE_DIR/kestrum/diagnose_mat_file.cc" | cut -c2- | sed 's/ *$//' |
  sort -u >"$scratch/messages"
[ -s "$scratch/messages" ] || fail "no failure messages found in kestrum/diagnose_mat_file.cc"
while read -r message; do
  for doc in "$scratch/pages/kestrum.1" "$prefix/$DATADIR/doc/kestrum/README.md"; do
    grep -qF "$message" "$doc" || fail "$doc does not name kestrum's message '$message'"
  done
done <"$scratch/messages"
# Each operation the host's headers declare, under the name plug-ins write,
# in call_plugin's manual page and the README.
sed -n 's/^LIB[A-Z]*_API .*[ *]\(m[a-zA-Z_0-9]*\)(.*/\1/p' "$SOURCE_DIR"/host/*.h | sed 's/_700$//' |
  sort -u >"$scratch/operations"
[ "$(wc -l <"$scratch/operations")" -ge 15 ] || fail "too few host operations found in host/*.h"
while read -r operation; do
  for doc in "$scratch/pages/call_plugin.1" "$prefix/$DATADIR/doc/kestrum/README.md"; do
    [ -f "$doc" ] || continue  # reported with the file list
    grep -qw -- "$operation" "$doc" || fail "$doc does not list the host operation $operation"
  done
done <"$scratch/operations"
# Each error identifier a plug-in raises, in the README and its help file.
for plugin in vandrel quenvor; do
  grep -o '"[A-Za-z]*:'"$plugin"':[A-Za-z]*"' "$SOURCE_DIR/$plugin/$plugin.cc" | tr -d '"' |
    sort -u >"$scratch/identifiers"
  [ -s "$scratch/identifiers" ] || fail "no error identifiers found in $plugin/$plugin.cc"
  docs=("$DATADIR/doc/kestrum/README.md")
  [ "$HAVE_OCTAVE_MEX" = 1 ] && docs+=("$OCTAVE_OCT_DIR/$plugin.m")
  while read -r identifier; do
    for doc in "${docs[@]}"; do
      grep -qF "$identifier" "$prefix/$doc" || fail "$doc does not name $identifier"
    done
  done <"$scratch/identifiers"
done

section "the installed plug-ins in GNU Octave"
if [ "$HAVE_OCTAVE_MEX" != 1 ]; then
  echo "no Octave MEX files in this build: not checked"
elif [ -n "${OCTAVE_SKIPPED:-}" ]; then
  echo "not checked: $OCTAVE_SKIPPED"
else
  oct_dir=$prefix/$OCTAVE_OCT_DIR
  failures_before=$failures
  # Octave's site directories added in either order, as the README has
  # users add them at another prefix: the call runs the MEX file, and help
  # shows the text of the help file beside it.
  mkdir -p "$prefix/$OCTAVE_M_DIR"
  head -n 1 "$oct_dir/quenvor.m" | sed 's/^% *//' >"$scratch/help_line"
  for order in "'$oct_dir', '$prefix/$OCTAVE_M_DIR'" "'$prefix/$OCTAVE_M_DIR', '$oct_dir'"; do
    "$OCTAVE_CLI" --norc --no-history --quiet --eval \
      "for d = {$order}, addpath(d{1}); end; y = quenvor(2, [1 2 3]); printf('y = %s\n', mat2str(y)); printf('which: %s\n', which('quenvor')); help quenvor" \
      >"$scratch/octave" 2>&1
    grep -qx 'y = \[2 4 6\]' "$scratch/octave" || fail "addpath of $order: quenvor(2, [1 2 3]) in Octave is not [2 4 6]"
    grep -qx "which: $oct_dir/quenvor.mex" "$scratch/octave" || fail "addpath of $order: Octave's quenvor is not the installed MEX file"
    grep -qF -f "$scratch/help_line" "$scratch/octave" || fail "addpath of $order: help quenvor does not show quenvor.m's text"
    [ "$failures" -eq "$failures_before" ] || { cat "$scratch/octave"; break; }
  done
fi

section "a plug-in built elsewhere against the installed tree"
# Written as a plug-in's author would, with mex.h from include/kestrum,
# built once with pkg-config and once with find_package(kestrum), and called
# by the installed call_plugin. Each must find the installed libraries
# through its own run path.
outside=$scratch/outside
mkdir -p "$outside"
cat >"$outside/filled.c" <<'END'
#include "mex.h"

/* filled(m, n, v): an m x n matrix whose every element is v. */
void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  (void)nlhs;
  if (nrhs != 3) mexErrMsgIdAndTxt("outside:filled:nrhs", "Three inputs required.");
  mwSize m = (mwSize)mxGetScalar(prhs[0]);
  mwSize n = (mwSize)mxGetScalar(prhs[1]);
  plhs[0] = mxCreateDoubleMatrix(m, n, mxREAL);
  double *values = mxGetPr(plhs[0]);
  for (mwSize i = 0; i < m * n; ++i) values[i] = mxGetScalar(prhs[2]);
}
END
# The same source as C++, unchanged: mex.h gives its gateway C linkage, so
# it exports mexFunction as the hosts look it up.
cp "$outside/filled.c" "$outside/filledpp.cc"
cat >"$outside/CMakeLists.txt" <<'END'
cmake_minimum_required(VERSION 3.21)
project(filled C CXX)
find_package(kestrum 1.0 REQUIRED)
kestrum_add_mex_plugin(filled filled.c)
kestrum_add_mex_plugin(filledpp filledpp.cc)
target_compile_options(filled PRIVATE -Wall -Wextra -Werror)
target_compile_options(filledpp PRIVATE -Wall -Wextra -Werror)
END
check_outside_plugin() {
  local how=$1 plugin=$2 output
  if [ ! -f "$plugin" ]; then
    fail "no plug-in built with $how"
    return
  fi
  ldd "$plugin" >"$scratch/loaded" 2>&1
  grep -q "libmex.so => $prefix/$LIBDIR/kestrum/libmex.so" "$scratch/loaded" ||
    fail "the plug-in built with $how does not find the installed libmex: $(cat "$scratch/loaded")"
  output=$("$call_plugin" "$plugin" 2 3 2.5 2>&1)
  [ "$output" = "out1 = [2.5 2.5 2.5; 2.5 2.5 2.5]" ] || fail "the plug-in built with $how printed: $output"
}
if [ -z "$PKG_CONFIG" ]; then
  fail "pkg-config is missing"
else
  flags=$(PKG_CONFIG_PATH=$prefix/$LIBDIR/pkgconfig "$PKG_CONFIG" --define-variable=prefix="$prefix" \
    --cflags --libs kestrum-mex) || fail "pkg-config kestrum-mex"
  "$CC" -Wall -Wextra -Werror -shared -fPIC -o "$outside/filled_pc.mexa64" "$outside/filled.c" $flags ||
    fail "building the plug-in with pkg-config's flags: $flags"
  check_outside_plugin pkg-config "$outside/filled_pc.mexa64"
  "$CXX" -Wall -Wextra -Werror -shared -fPIC -o "$outside/filledpp_pc.mexa64" "$outside/filledpp.cc" $flags ||
    fail "building the C++ plug-in with pkg-config's flags: $flags"
  check_outside_plugin "pkg-config, C++" "$outside/filledpp_pc.mexa64"
fi
if ! { "$CMAKE" -S "$outside" -B "$outside/build" -G Ninja -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
    -DCMAKE_PREFIX_PATH="$prefix" && "$CMAKE" --build "$outside/build"; } >"$scratch/outside.log" 2>&1; then
  cat "$scratch/outside.log"
  fail "building the plug-ins with find_package(kestrum)"
fi
check_outside_plugin "find_package(kestrum)" "$outside/build/filled.mexa64"
check_outside_plugin "find_package(kestrum), C++" "$outside/build/filledpp.mexa64"
# The C++ plug-in in Octave, built against the installed mex.h for Octave's
# names (HOST_OCTAVE) as the project's own Octave MEX files are.
if [ -z "${OCTAVE_CLI:-}" ] || [ -z "${MKOCTFILE:-}" ]; then
  echo "C++ plug-in in Octave not checked: ${OCTAVE_SKIPPED:-Octave or mkoctfile is missing}"
else
  octave_libs=$("$MKOCTFILE" -p OCTLIBDIR)
  if ! "$CXX" -Wall -Wextra -Werror -shared -fPIC -DHOST_OCTAVE -I"$prefix/$INCLUDEDIR/kestrum" \
      -o "$outside/filledpp.mex" "$outside/filledpp.cc" -L"$octave_libs" -loctinterp -Wl,--no-undefined \
      >"$scratch/outside.log" 2>&1; then
    cat "$scratch/outside.log"
    fail "building the C++ plug-in for Octave"
  else
    output=$(cd "$outside" && "$OCTAVE_CLI" --norc --no-history --quiet --eval \
      "y = filledpp(2, 3, 2.5); disp(mat2str(y))" 2>&1)
    [ "$output" = "[2.5 2.5 2.5;2.5 2.5 2.5]" ] || fail "the C++ plug-in in Octave printed: $output"
  fi
fi

section "Debian packages"
if [ -z "$DPKG_DEB" ] || ! command -v dpkg-shlibdeps >/dev/null; then
  echo "dpkg-deb or dpkg-shlibdeps (dpkg-dev) is missing: not checked"
elif ! "$CPACK" --config "$BUILD_DIR/CPackConfig.cmake" -G DEB -B "$scratch/deb" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  fail "cpack -G DEB"
else
  main_deb=$(ls "$scratch"/deb/kestrum_"$PROJECT_VERSION"_*.deb 2>/dev/null)
  [ -n "$main_deb" ] || fail "no kestrum_${PROJECT_VERSION}_*.deb among: $(ls "$scratch/deb")"
  # Together the packages hold exactly the installed files, under /usr.
  for deb in "$scratch"/deb/*.deb; do
    "$DPKG_DEB" --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./usr/||'
  done | sort >"$scratch/packaged"
  diff -u "$scratch/installed" "$scratch/packaged" ||
    fail "the packages' files differ from the installed ones (- installed, + packaged)"
  if [ -n "$main_deb" ]; then
    "$DPKG_DEB" -f "$main_deb" Package Version Depends
    depends=$("$DPKG_DEB" -f "$main_deb" Depends)
    # libhdf5 where the reader program links it shared: a build machine
    # without its static archive.
    needed=(libc6 zlib1g libstdc++6)
    if [ "$HAVE_V73_READER" = 1 ] &&
      readelf -d "$prefix/$LIBEXECDIR/kestrum/mat_v73_reader" | grep -q 'NEEDED.*libhdf5'; then
      needed+=(libhdf5)
    fi
    for package in "${needed[@]}"; do
      [[ "$depends" == *"$package"* ]] || fail "the kestrum package's Depends lacks $package: $depends"
    done
    [[ "$depends" != *octave* ]] || fail "the kestrum package depends on Octave: $depends"
    [ "$("$DPKG_DEB" -f "$main_deb" Version)" = "$PROJECT_VERSION" ] || fail "the kestrum package's version"
  fi
  if [ "$HAVE_OCTAVE_MEX" = 1 ]; then
    octave_deb=$(ls "$scratch"/deb/kestrum-octave_"$PROJECT_VERSION"_*.deb 2>/dev/null)
    if [ -z "$octave_deb" ]; then
      fail "no kestrum-octave package"
    else
      depends=$("$DPKG_DEB" -f "$octave_deb" Depends)
      echo "kestrum-octave Depends: $depends"
      [[ "$depends" == *octave* ]] || fail "the kestrum-octave package's Depends lacks octave: $depends"
    fi
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
