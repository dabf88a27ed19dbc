#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test in the default
# build and in the sanitizer build. The Windows builds (i386 and x86_64) are
# made first: the default build's tests examine them and run their programs
# under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh test
for arch in i686 x86_64; do
  echo "== windows-$arch build"
  scripts/build-windows.sh "$arch"
done
for preset in default sanitize; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j2
  if [ "$preset" = sanitize ]; then
    echo "== fuzz smoke run"
    fuzz/smoke.sh
  fi
done
