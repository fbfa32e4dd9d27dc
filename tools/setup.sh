#!/usr/bin/env bash
# Installs what building, running and testing Tallyweave need on Debian 12,
# and nothing that is already there. Run as root, or as a user who may sudo.
#
#   tools/setup.sh            the command line and its tests
#   tools/setup.sh --windows  also the MinGW-w64 compilers, Wine and NSIS for the add-in
set -euo pipefail

packages=(git g++ cmake ninja-build pkg-config clang-format
          libgtest-dev libgmock-dev libbenchmark-dev libexpat1-dev
          libcli11-dev python3-openpyxl python3-pandas
          libzip-dev libpugixml-dev libdeflate-dev libfreexl-dev python3-xlwt
          clang-14 libclang-rt-14-dev
          libreoffice-calc-nogui poppler-utils cups-client fonts-wqy-microhei)
# xvfb, imagemagick and fonts-noto-cjk: the print dialog drawn on a virtual
# display with a face for 宋体, and its picture taken.
windows_packages=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
                  wine wine64 wine32:i386 fonts-wine googletest nsis
                  xvfb imagemagick fonts-noto-cjk)

as_root() {
  if ((EUID == 0)); then "$@"; else sudo "$@"; fi
}

want=("${packages[@]}")
if [[ ${1:-} == --windows ]]; then
  # wine32 needs i386 packages, in place before the first Wine prefix is made.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
    refresh=1
  fi
  want+=("${windows_packages[@]}")
fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})) || [[ ${refresh:-} ]]; then
  echo "installing: ${missing[*]}" >&2
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  if ((${#missing[@]})); then
    as_root env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
  fi
fi
