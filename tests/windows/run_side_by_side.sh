#!/usr/bin/env bash
# The 64-bit and the 32-bit add-in DLL registered side by side in one Wine
# prefix of both architectures, as on a machine with both bitnesses of
# Office: each has its own class key, the ProgID and the add-in record are
# shared, and unregistering one leaves the other registered and loadable.
# Exits non-zero on any failure.
#
# Usage: tests/windows/run_side_by_side.sh BUILD_X64 BUILD_X86
#   two build trees of the MinGW toolchains, built (see the README).
set -euo pipefail

if (($# != 2)); then
  echo "usage: $0 BUILD_X64 BUILD_X86" >&2
  exit 2
fi
x64=$(cd "$1" && pwd)
x86=$(cd "$2" && pwd)
for f in "$x64/tallyweave_addin.dll" "$x86/tallyweave_addin.dll" \
  "$x64/tests/windows/fake_excel_test.exe" "$x86/tests/windows/fake_excel_test.exe"; do
  [[ -f $f ]] || { echo "missing: $f" >&2; exit 2; }
done

export WINEPREFIX=$x64/wine-side-by-side
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
wine64=/usr/lib/wine/wine64
wine32=/usr/lib/wine/wine  # in a 64-bit prefix, the 32-bit programs
rm -rf "$WINEPREFIX"

failures=0
step() { echo "== $*"; }
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
trap 'wineserver -k 2>/dev/null || true' EXIT

step "prefix $WINEPREFIX"
"$wine64" wineboot --init >/dev/null 2>&1
"$wine64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
  /reg:64 >/dev/null 2>&1
"$wine64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f \
  /reg:64 >/dev/null 2>&1
wineserver -w

dll64=$("$wine64" winepath -w "$x64/tallyweave_addin.dll" | tr -d '\r')
dll32=$("$wine64" winepath -w "$x86/tallyweave_addin.dll" | tr -d '\r')
clsid='{8609C025-2F98-4AEE-83AF-6D7629F15C2F}'
native="HKCU\\Software\\Classes\\CLSID\\$clsid"
wow64="HKCU\\Software\\Classes\\Wow6432Node\\CLSID\\$clsid"
progid='HKCU\Software\Classes\Tallyweave.Connect'
record='HKCU\Software\Microsoft\Office\Excel\Addins\Tallyweave.Connect'

# The default value of a key's InprocServer32 in the 64-bit view; empty when
# there is none.
server_of() {
  "$wine64" reg query "$1\\InprocServer32" /ve /reg:64 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *(Default) *REG_SZ *//p'
}
present() { "$wine64" reg query "$1" /reg:64 >/dev/null 2>&1; }
expect_present() { present "$1" || fail "$2: $1 is missing"; }
expect_absent() { if present "$1"; then fail "$2: $1 is still there"; fi; }

# Makes one bitness's class visible to Wine's COM, which does not read
# HKCU\Software\Classes: the keys are copied to HKLM, the 32-bit class into
# the 32-bit view.
expose() {
  local from=$1 to=$2
  "$wine64" reg delete 'HKLM\Software\Classes\Tallyweave.Connect' /f /reg:64 >/dev/null 2>&1 || true
  for key in "HKLM\\Software\\Classes\\CLSID\\$clsid" \
    "HKLM\\Software\\Classes\\Wow6432Node\\CLSID\\$clsid"; do
    "$wine64" reg delete "$key" /f /reg:64 >/dev/null 2>&1 || true
  done
  "$wine64" reg copy "$from" "$to" /s /f /reg:64 >/dev/null || fail "reg copy $from"
  "$wine64" reg copy "$progid" 'HKLM\Software\Classes\Tallyweave.Connect' /s /f /reg:64 \
    >/dev/null || fail "reg copy the ProgID"
}

step "both registered"
"$wine64" regsvr32 /s "$dll64" || fail "regsvr32 of the 64-bit DLL"
"$wine32" regsvr32 /s "$dll32" || fail "regsvr32 of the 32-bit DLL"
[[ $(server_of "$native") == "$dll64" ]] || fail "the 64-bit class names $(server_of "$native")"
[[ $(server_of "$wow64") == "$dll32" ]] || fail "the 32-bit class names $(server_of "$wow64")"
expect_present "$progid" "both registered"
expect_present "$record" "both registered"

step "the 32-bit one unregistered: the 64-bit one stays and loads"
"$wine32" regsvr32 /u /s "$dll32" || fail "regsvr32 /u of the 32-bit DLL"
expect_absent "$wow64" "after unregistering the 32-bit DLL"
[[ $(server_of "$native") == "$dll64" ]] || fail "the 64-bit class lost its server"
expect_present "$progid" "after unregistering the 32-bit DLL"
expect_present "$record" "after unregistering the 32-bit DLL"
expose "$native" "HKLM\\Software\\Classes\\CLSID\\$clsid"
"$wine64" "$x64/tests/windows/fake_excel_test.exe" "$dll64" \
  --gtest_filter='Registration.*:Ribbon.MergeSheets' || fail "loading the 64-bit DLL"

step "the 32-bit one again, then the 64-bit one unregistered: the 32-bit one stays and loads"
"$wine32" regsvr32 /s "$dll32" || fail "regsvr32 of the 32-bit DLL"
"$wine64" regsvr32 /u /s "$dll64" || fail "regsvr32 /u of the 64-bit DLL"
expect_absent "$native" "after unregistering the 64-bit DLL"
[[ $(server_of "$wow64") == "$dll32" ]] || fail "the 32-bit class lost its server"
expect_present "$progid" "after unregistering the 64-bit DLL"
expect_present "$record" "after unregistering the 64-bit DLL"
expose "$wow64" "HKLM\\Software\\Classes\\Wow6432Node\\CLSID\\$clsid"
"$wine32" "$x86/tests/windows/fake_excel_test.exe" "$dll32" \
  --gtest_filter='Ribbon.MergeSheets' || fail "loading the 32-bit DLL"

step "the last one unregistered: nothing is left"
"$wine32" regsvr32 /u /s "$dll32" || fail "regsvr32 /u of the 32-bit DLL"
for key in "$native" "$wow64" "$progid" "$record"; do expect_absent "$key" "at the end"; done

if ((failures)); then
  echo "$failures failure(s) side by side"
  exit 1
fi
echo "all passed side by side"
