# Cross build for 64-bit Windows with Debian's MinGW-w64, posix threading
# flavour (the win32 flavour has no std::thread or std::mutex, and the plain
# compiler names may point at it). The runtime is linked statically, so the
# add-in DLL needs only system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TALLYWEAVE_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
