#!/usr/bin/env bash
# Builds Tallyweave-Setup.exe with Debian's makensis from the two add-in DLLs.
# Usage: installer/build_installer.sh BUILD_X64 BUILD_X86 OUTPUT_EXE
#   two build trees of the MinGW toolchains, built (see the README).
set -euo pipefail
if (($# != 3)); then
  echo "usage: $0 BUILD_X64 BUILD_X86 OUTPUT_EXE" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
dll_x64=$(cd "$1" && pwd)/tallyweave_addin.dll
dll_x86=$(cd "$2" && pwd)/tallyweave_addin.dll
out=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
for f in "$dll_x64" "$dll_x86"; do
  [[ -f $f ]] || { echo "missing: $f" >&2; exit 2; }
done
version=$(sed -n 's/^project(Tallyweave VERSION \([0-9.]*\).*/\1/p' "$here/../CMakeLists.txt")
makensis -V2 -INPUTCHARSET UTF8 "-DDLL_X64=$dll_x64" "-DDLL_X86=$dll_x86" "-DVERSION=$version" \
  "-DOUTFILE=$out" "$here/tallyweave.nsi"
