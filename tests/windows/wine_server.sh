#!/usr/bin/env bash
# Starts or stops the wineserver of the Windows tests' Wine prefix.
#   wine_server.sh start PREFIX LOADER   keeps the prefix's server up (it ends
#                                        itself 5 minutes after the last
#                                        Windows program) and starts a
#                                        program with LOADER (wine or wine64)
#   wine_server.sh stop PREFIX           stops that server
# scripts/probe-runners.sh made the prefix and found that LOADER runs here,
# so a failure to start is a failure.
set -uo pipefail
action=$1
export WINEPREFIX=$2 WINEDEBUG=-all
loader=${3:-}

case "$action" in
  start)
    wineserver -p300 </dev/null >/dev/null 2>&1
    # Wine's own processes outlive the command and must not hold CTest's
    # output open: its output goes to a file.
    output=$(mktemp)
    if ! timeout 240 "$loader" cmd /c exit </dev/null >"$output" 2>&1; then
      echo "'$loader cmd /c exit' failed in $WINEPREFIX, where the probe of the test run found it working:"
      cat "$output"
      rm -f "$output"
      exit 1
    fi
    rm -f "$output"
    echo "Wine is up in $WINEPREFIX"
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
  *)
    echo "usage: $0 start PREFIX LOADER | stop PREFIX" >&2
    exit 2
    ;;
esac
