# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 GCC in its POSIX
# thread model (g++-mingw-w64-x86-64-posix):
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# scripts/build-windows.sh does this, with jansson and wine set up.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TG_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TG_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TG_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TG_MINGW}-windres)
set(CMAKE_AR ${TG_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TG_MINGW}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${TG_MINGW}-objdump CACHE FILEPATH "")

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TG_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
