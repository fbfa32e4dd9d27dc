# What both MinGW-w64 toolchain files share; they set CMAKE_SYSTEM_PROCESSOR
# and TALLYWEAVE_MINGW_TRIPLE first.
set(CMAKE_C_COMPILER ${TALLYWEAVE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALLYWEAVE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TALLYWEAVE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TALLYWEAVE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread all linked in: -static-libgcc and
# -static-libstdc++ alone still leave libwinpthread-1.dll behind.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
