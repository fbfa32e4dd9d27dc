#!/bin/sh
# Runs a Windows test program under Wine in a prefix of its own, made on
# first use: no display, no Mono or Gecko, no crash dialog (a crash would
# hang the run). The program's exit code is the answer.
# Usage: run_under_wine.sh win64|win32 PREFIX PROGRAM [ARGUMENTS...]
set -eu
arch=$1
export WINEPREFIX=$2
shift 2
export WINEARCH=$arch
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
if [ "$arch" = win64 ]; then wine=/usr/lib/wine/wine64; else wine=/usr/lib/wine/wine; fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot --init >/dev/null 2>&1
  "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
fi
status=0
"$wine" "$@" || status=$?
wineserver -k 2>/dev/null || true
exit "$status"
