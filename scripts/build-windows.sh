#!/usr/bin/env bash
# Builds the Windows deliverables (libmx.dll, libmex.dll, libmat.dll and its
# version 7.3 reader mat_v73_reader.exe, kestrum.exe, kestrum-explain.exe,
# call_plugin.exe and the plug-ins) with MinGW-w64, for i386 (the
# windows-i686 preset, plug-ins .mexw32) or x86_64 (the windows-x86_64
# preset, plug-ins .mexw64), on libhdf5 built for the same target by
# scripts/build-hdf5-windows.sh (once per machine; cached after).
#   scripts/build-windows.sh [i686|x86_64] [BUILD_DIR]
#     default: i686, in build/windows-ARCH
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:-i686}
case "$arch" in
  i686 | x86_64) ;;
  *) echo "usage: $0 [i686|x86_64] [BUILD_DIR]" >&2; exit 2 ;;
esac
build_dir=${2:-build/windows-$arch}
# The last line says where libhdf5 is: "cached: PREFIX" or "installed: PREFIX",
# a folder named by the build's key beside the link named by the target,
# which always leads to the current build and is what the build is given.
hdf5=$(scripts/build-hdf5-windows.sh "$arch" | tail -n 1)
prefix=${hdf5#*: }
hdf5_root=$(dirname "$prefix")/$arch-w64-mingw32
[ -f "$hdf5_root/include/hdf5.h" ] || { echo "$0: no libhdf5 for $arch ($hdf5)" >&2; exit 1; }
cmake --preset "windows-$arch" -B "$build_dir" -DMINGW_HDF5_ROOT="$hdf5_root" >/dev/null
cmake --build "$build_dir"
