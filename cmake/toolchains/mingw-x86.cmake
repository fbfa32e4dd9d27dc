# Cross build for 32-bit Windows (32-bit Office is common) with Debian's
# MinGW-w64, posix threading flavour; see mingw-x64.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TALLYWEAVE_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
