#!/usr/bin/env bash
# Tallyweave-Setup.exe under Wine, installed and uninstalled silently (/S) in
# fresh 64-bit prefixes: the files, the classes, the add-in record and the
# uninstaller entry appear, for the bitness of Office found (both when none
# is found), and are all gone after uninstalling. Exits non-zero on any
# failure.
#
# Usage: installer/test_installer.sh SETUP_EXE WORK_DIR
#   WORK_DIR holds the prefixes; it is made afresh.
set -euo pipefail
if (($# != 2)); then
  echo "usage: $0 SETUP_EXE WORK_DIR" >&2
  exit 2
fi
setup=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$2
[[ -f $setup ]] || { echo "missing: $setup" >&2; exit 2; }
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
wine=/usr/lib/wine/wine64
trap 'wineserver -k 2>/dev/null || true' EXIT

failures=0
step() { echo "== $*"; }
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

clsid='{8609C025-2F98-4AEE-83AF-6D7629F15C2F}'
native="HKCU\\Software\\Classes\\CLSID\\$clsid"
wow64="HKCU\\Software\\Classes\\Wow6432Node\\CLSID\\$clsid"
progid='HKCU\Software\Classes\Tallyweave.Connect'
record='HKCU\Software\Microsoft\Office\Excel\Addins\Tallyweave.Connect'
uninstall='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tallyweave'

present() { "$wine" reg query "$1" /reg:64 >/dev/null 2>&1; }
value_of() {  # KEY NAME: a value's data, or empty
  "$wine" reg query "$1" /v "$2" /reg:64 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
server_of() {
  "$wine" reg query "$1\\InprocServer32" /ve /reg:64 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *(Default) *REG_SZ *//p'
}

# One fresh prefix: Office as `office` says (none, or Click-to-Run of one
# platform), installed, checked, uninstalled, checked.
run() {
  local name=$1 office=$2 want64=$3 want32=$4
  export WINEPREFIX=$work/$name
  step "$name: a fresh prefix, Office: $office"
  "$wine" wineboot --init >/dev/null 2>&1
  "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    /reg:64 >/dev/null 2>&1
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f \
    /reg:64 >/dev/null 2>&1
  if [[ $office != none ]]; then
    "$wine" reg add 'HKLM\Software\Microsoft\Office\ClickToRun\Configuration' /v Platform \
      /t REG_SZ /d "$office" /f /reg:64 >/dev/null 2>&1
  fi
  wineserver -w
  local appdata
  appdata=$("$wine" cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
  local folder_win="$appdata\\Tallyweave"
  local folder
  folder=$("$wine" winepath -u "$folder_win" 2>/dev/null | tr -d '\r')
  folder=${folder%/}

  step "$name: Tallyweave-Setup.exe /S"
  local status=0
  "$wine" "$setup" /S || status=$?
  wineserver -w
  ((status == 0)) || fail "$name: the installer exited with $status"
  for f in x64/tallyweave_addin.dll x86/tallyweave_addin.dll uninstall.exe; do
    [[ -f $folder/$f ]] || fail "$name: $folder/$f was not installed"
  done
  if ((want64)); then
    [[ $(server_of "$native") == "$folder_win\\x64\\tallyweave_addin.dll" ]] ||
      fail "$name: the 64-bit class names '$(server_of "$native")'"
  elif present "$native"; then
    fail "$name: the 64-bit DLL was registered for a 32-bit Office"
  fi
  if ((want32)); then
    [[ $(server_of "$wow64") == "$folder_win\\x86\\tallyweave_addin.dll" ]] ||
      fail "$name: the 32-bit class names '$(server_of "$wow64")'"
  elif present "$wow64"; then
    fail "$name: the 32-bit DLL was registered for a 64-bit Office"
  fi
  present "$progid" || fail "$name: no ProgID"
  [[ $(value_of "$record" LoadBehavior) == 0x3 ]] || fail "$name: no add-in record"
  [[ $(value_of "$uninstall" DisplayName) == Tallyweave ]] || fail "$name: no uninstaller entry"
  [[ $(value_of "$uninstall" UninstallString) == "\"$folder_win\\uninstall.exe\"" ]] ||
    fail "$name: the uninstaller entry names '$(value_of "$uninstall" UninstallString)'"

  step "$name: uninstall.exe /S"
  status=0
  "$wine" "$folder_win\\uninstall.exe" /S || status=$?
  wineserver -w  # the uninstaller runs on from a copy of itself
  ((status == 0)) || fail "$name: the uninstaller exited with $status"
  [[ ! -e $folder ]] || fail "$name: $folder is still there: $(cd "$folder" && find . | tr '\n' ' ')"
  for key in "$native" "$wow64" "$progid" "$record" "$uninstall"; do
    if present "$key"; then fail "$name: $key is still there"; fi
  done
  wineserver -k 2>/dev/null || true
}

run no-office none 1 1
run office-64 x64 1 0
run office-32 x86 0 1

if ((failures)); then
  echo "$failures failure(s) of the installer"
  exit 1
fi
echo "all passed: the installer"
