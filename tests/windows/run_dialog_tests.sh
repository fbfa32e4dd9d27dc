#!/usr/bin/env bash
# The print dialog 打印 on a display: a virtual X display (Xvfb), a fresh Wine
# prefix for the architecture in which 宋体 (SimSun) is drawn with a CJK face
# of this system (wine_fonts.sh), the test program that drives the dialog's
# window as a user does, and a picture of the dialog at its start values,
# taken with ImageMagick's import and cut to the dialog's window.
#
# Usage: tests/windows/run_dialog_tests.sh win64|win32 BUILD_DIR [GTEST_FLAGS...]
# Writes BUILD_DIR/print-dialog.png; exits non-zero on any failure.
set -euo pipefail

if (($# < 2)); then
  echo "usage: $0 win64|win32 BUILD_DIR [GTEST_FLAGS...]" >&2
  exit 2
fi
arch=$1
build=$(cd "$2" && pwd)
gtest_flags=("${@:3}")
case "$arch" in
  win64) wine=/usr/lib/wine/wine64 reg_view=/reg:64 ;;
  win32) wine=/usr/lib/wine/wine reg_view= ;;
  *) echo "unknown architecture $arch" >&2; exit 2 ;;
esac
test_exe=$build/tests/windows/print_dialog_test.exe
picture_exe=$build/tests/windows/print_dialog_picture.exe
picture=$build/print-dialog.png
for f in "$test_exe" "$picture_exe"; do
  [[ -f $f ]] || { echo "missing: $f" >&2; exit 2; }
done
for tool in Xvfb import convert; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run tools/setup.sh --windows" >&2; exit 2; }
done
export WINEPREFIX=$build/wine-print-dialog-$arch
export WINEARCH=$arch
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
work=$(mktemp -d)

# A display of its own; Xvfb picks a free number and tells it.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
[[ -s $work/display ]] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
cleanup() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== prefix $WINEPREFIX on display $DISPLAY"
"$wine" wineboot --init >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
  $reg_view >/dev/null 2>&1
bash "$(dirname "$0")/wine_fonts.sh" "$wine" || fail "the font replacements"
wineserver -w

echo "== the dialog driven as a user drives it"
status=0
"$wine" "$test_exe" "${gtest_flags[@]}" || status=$?
((status == 0)) || fail "the dialog test program (exit $status)"
wineserver -w

echo "== the picture of the dialog at its start values"
ready=$WINEPREFIX/dialog-ready.txt
done_file=$WINEPREFIX/dialog-done.txt
rm -f "$ready" "$done_file" "$picture"
ready_win=$("$wine" winepath -w "$ready" | tr -d '\r')
done_win=$("$wine" winepath -w "$done_file" | tr -d '\r')
# A desktop window of Wine's own, so that the dialog gets its frame and title
# bar without a window manager.
"$wine" explorer /desktop=tallyweave,800x600 "$picture_exe" "$ready_win" "$done_win" &
shown=$!
for _ in $(seq 600); do
  [[ -s $ready ]] && break
  sleep 0.1
done
if [[ -s $ready ]]; then
  read -r left top width height <"$ready"
  import -display "$DISPLAY" -window root "$work/screen.png"
  # The desktop stands at the display's top-left corner.
  convert "$work/screen.png" -crop "${width}x${height}+${left}+${top}" +repage "$picture"
  echo "picture: $picture (${width}x${height})"
else
  fail "the dialog did not come up for its picture"
fi
touch "$done_file"
picture_status=0
wait "$shown" || picture_status=$?
((picture_status == 0)) || fail "the picture program (exit $picture_status)"
[[ -s $picture ]] || fail "no picture written"

if ((failures)); then
  echo "$failures failure(s) under Wine ($arch)"
  exit 1
fi
echo "all passed under Wine ($arch)"
