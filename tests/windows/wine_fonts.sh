#!/usr/bin/env bash
# Makes the Wine prefix in $WINEPREFIX draw 宋体 (SimSun), the face of the
# print dialog, with a CJK face of this system: without it the dialog's texts
# come out as boxes and its controls grow around them. The names go in a
# registry file in UTF-16, which keeps them as they are.
#
# Usage: WINEPREFIX=... tests/windows/wine_fonts.sh WINE
set -euo pipefail
wine=$1
face="Noto Sans CJK SC"  # fonts-noto-cjk
[[ -n $(fc-list "$face") ]] || { echo "missing the font $face (fonts-noto-cjk)" >&2; exit 2; }
reg_file=$WINEPREFIX/font-replacements.reg
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
  printf '"宋体"="%s"\r\n"SimSun"="%s"\r\n' "$face" "$face"
} | iconv -f UTF-8 -t UTF-16 >"$reg_file"
"$wine" regedit /S "$("$wine" winepath -w "$reg_file" | tr -d '\r')" >/dev/null 2>&1
