#!/usr/bin/env bash
# Builds the Windows deliverables (libmx.dll, libmex.dll, libmat.dll,
# kestrum.exe, call_plugin.exe and the plug-ins) with MinGW-w64, for i386
# (the windows-i686 preset, plug-ins .mexw32) or x86_64 (the windows-x86_64
# preset, plug-ins .mexw64).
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
cmake --preset "windows-$arch" -B "$build_dir" >/dev/null
cmake --build "$build_dir"
