#!/bin/sh
# The add-in DLL imports system DLLs only (the C++ runtime and winpthread are
# linked in) and exports exactly the four COM server entry points, with
# undecorated names also on x86.
# Usage: check_dll_tables.sh OBJDUMP DLL
set -eu
objdump=$1
dll=$2
tables=$("$objdump" -p "$dll")

status=0
imports=$(printf '%s\n' "$tables" | sed -n 's/^[[:space:]]*DLL Name: //p')
for name in $imports; do
  case $(printf '%s' "$name" | tr '[:upper:]' '[:lower:]') in
    kernel32.dll | user32.dll | advapi32.dll | ole32.dll | oleaut32.dll | msvcrt.dll | \
      shell32.dll | shlwapi.dll | gdi32.dll | comdlg32.dll | comctl32.dll | api-ms-win-*.dll) ;;
    *)
      echo "imports a DLL that is not the system's: $name"
      status=1
      ;;
  esac
done
if [ -z "$imports" ]; then
  echo "no import table found"
  status=1
fi

# The name table of the export directory: "[   0] DllCanUnloadNow".
exports=$(printf '%s\n' "$tables" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\] //p' | sort | tr '\n' ' ')
expected="DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer "
if [ "$exports" != "$expected" ]; then
  echo "exports: '$exports', expected '$expected'"
  status=1
fi
[ "$status" -eq 0 ] && echo "imports: $(echo $imports); exports: $exports"
exit "$status"
