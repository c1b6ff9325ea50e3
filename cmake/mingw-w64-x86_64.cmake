# Cross build of the Windows console program with Debian's mingw-w64 toolchain (the POSIX
# threads flavour, which std::thread needs). Use with
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The libraries Debian ships for this target live under /usr/x86_64-w64-mingw32; the ones the
# project cross-builds itself (zstd, libzip) are found through VXFER_WINDOWS_DEPS.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VXFER_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VXFER_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VXFER_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VXFER_MINGW_TRIPLE}-windres)

if(NOT VXFER_WINDOWS_DEPS AND DEFINED ENV{VXFER_WINDOWS_DEPS})
  set(VXFER_WINDOWS_DEPS $ENV{VXFER_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${VXFER_MINGW_TRIPLE} ${VXFER_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows executables run here under Wine (try_run, test discovery).
# Debian's wine64 puts its loader under /usr/lib/wine.
find_program(VXFER_WINE NAMES wine64 wine wine-stable PATHS /usr/lib/wine)
if(VXFER_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VXFER_WINE})
endif()
