#!/usr/bin/env bash
# The add-in DLL under Wine against the fake host: a fresh Wine prefix for the
# architecture, the DLL registered with regsvr32 as a user would, the class
# keys copied where Wine looks for them, the fake host's test program, the
# registry record read back, and the DLL unregistered again. Exits non-zero
# on any failure.
#
# Usage: tests/windows/run_wine_tests.sh win64|win32 BUILD_DIR [GTEST_FLAGS...]
#   BUILD_DIR is a build tree of the matching MinGW toolchain, built:
#     cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-x64.cmake
#     cmake --build build-win64
#     tests/windows/run_wine_tests.sh win64 build-win64 --gtest_filter='Ribbon.*'
set -euo pipefail

if (($# < 2)); then
  echo "usage: $0 win64|win32 BUILD_DIR [GTEST_FLAGS...]" >&2
  exit 2
fi
arch=$1
build=$(cd "$2" && pwd)
gtest_flags=("${@:3}")  # for every test program: --gtest_filter=..., --gtest_repeat=...
case "$arch" in
  win64) wine=/usr/lib/wine/wine64 reg_view=/reg:64 ;;
  win32) wine=/usr/lib/wine/wine reg_view= ;;
  *) echo "unknown architecture $arch" >&2; exit 2 ;;
esac
dll=$build/tallyweave_addin.dll
test_exe=$build/tests/windows/fake_excel_test.exe
host_test_exe=$build/tests/windows/host_com_test.exe
typed_test_exe=$build/tests/windows/typed_texts_test.exe
busy_test_exe=$build/tests/windows/busy_host_test.exe
values_test_exe=$build/tests/windows/excel_values_test.exe
for f in "$dll" "$test_exe" "$host_test_exe" "$typed_test_exe" "$busy_test_exe" "$values_test_exe"; do
  [[ -f $f ]] || { echo "missing: $f" >&2; exit 2; }
done

# One prefix per architecture: registrations of both in one prefix overwrite
# each other. Made afresh, so that nothing of an earlier run is read back.
export WINEPREFIX=$build/wine-fake-host-$arch
export WINEARCH=$arch
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # never offer Mono or Gecko
unset DISPLAY
rm -rf "$WINEPREFIX"

failures=0
step() { echo "== $*"; }
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
finish() {
  wineserver -k 2>/dev/null || true
  if ((failures)); then echo "$failures failure(s) under Wine ($arch)"; exit 1; fi
  echo "all passed under Wine ($arch)"
}
trap 'wineserver -k 2>/dev/null || true' EXIT

step "prefix $WINEPREFIX"
"$wine" wineboot --init >/dev/null 2>&1
# A crash must end the run (exit 5), not wait at a dialog.
"$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
  $reg_view >/dev/null 2>&1
# No display here: the null driver lets message boxes be made (and pressed by
# the platform test) without one.
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f \
  $reg_view >/dev/null 2>&1
# The print dialog that 批量打印 shows measures its texts in 宋体.
bash "$(dirname "$0")/wine_fonts.sh" "$wine" || fail "the font replacements"
wineserver -w

step "the Excel host over IDispatch and the platform services"
host_status=0
"$wine" "$host_test_exe" "${gtest_flags[@]}" || host_status=$?
((host_status == 0)) || fail "the host test program (exit $host_status)"

step "the Excel host's literal write against the fake host"
typed_status=0
"$wine" "$typed_test_exe" "${gtest_flags[@]}" || typed_status=$?
((typed_status == 0)) || fail "the literal-write test program (exit $typed_status)"

step "the Excel host against a busy host"
busy_status=0
"$wine" "$busy_test_exe" "${gtest_flags[@]}" || busy_status=$?
((busy_status == 0)) || fail "the busy-host test program (exit $busy_status)"

step "the values Excel passes that need care, and the locale of every call"
values_status=0
"$wine" "$values_test_exe" "${gtest_flags[@]}" || values_status=$?
((values_status == 0)) || fail "the value test program (exit $values_status)"

dll_win=$("$wine" winepath -w "$dll" 2>/dev/null | tr -d '\r')
step "regsvr32 $dll_win"
if ! "$wine" regsvr32 /s "$dll_win"; then
  fail "regsvr32"
  finish
fi

# Wine 8 does not see class registrations under HKCU\Software\Classes, which
# is where the DLL writes them (Windows merges them into HKEY_CLASSES_ROOT).
# The test makes them visible by copying them to HKLM.
clsid=$("$wine" reg query 'HKCU\Software\Classes\Tallyweave.Connect\CLSID' /ve $reg_view 2>/dev/null |
  tr -d '\r' | grep -o '{[0-9A-Fa-f-]*}' || true)
if [[ -z $clsid ]]; then
  fail "no per-user ProgID entry Tallyweave.Connect after regsvr32"
  finish
fi
step "class $clsid: copying the per-user keys to HKLM"
for key in "CLSID\\$clsid" "Tallyweave.Connect"; do
  "$wine" reg copy "HKCU\\Software\\Classes\\$key" "HKLM\\Software\\Classes\\$key" /s /f \
    $reg_view >/dev/null || fail "reg copy $key"
done

step "fake host test program"
status=0
"$wine" "$test_exe" "$dll_win" "${gtest_flags[@]}" || status=$?
if ((status == 5)); then
  fail "the test program crashed"
elif ((status != 0)); then
  fail "the test program (exit $status)"
fi

# The record as the registry tool shows it: text values are exported as
# UTF-16LE; the exact texts are compared by the test program itself.
step "the add-in record, exported"
export_file=$WINEPREFIX/addin-record.reg
"$wine" reg export 'HKCU\Software\Microsoft\Office\Excel\Addins\Tallyweave.Connect' \
  "$("$wine" winepath -w "$export_file" | tr -d '\r')" /y $reg_view >/dev/null 2>&1 ||
  fail "reg export"
if [[ ! -f $export_file ]]; then
  fail "no export of the add-in record"
else
  record=$(iconv -f UTF-16LE -t UTF-8 "$export_file" | tr -d '\r')
  grep -qx '"FriendlyName"="Tallyweave"' <<<"$record" || fail "FriendlyName in the export"
  grep -qx '"LoadBehavior"=dword:00000003' <<<"$record" || fail "LoadBehavior in the export"
  grep -q '^"Description"=' <<<"$record" || fail "Description in the export"
fi

step "regsvr32 /u"
"$wine" regsvr32 /u /s "$dll_win" || fail "regsvr32 /u"
"$wine" "$test_exe" --unregistered || fail "entries left after unregistering"

finish
