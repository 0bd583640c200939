# Builds the Windows part (x86-64) on Linux with Debian's mingw-w64 and runs its test programs
# under Wine:
#
#   cmake --preset windows-cross && cmake --build --preset windows-cross && ctest --preset windows-cross
#
# The -posix compilers, not the default -win32 ones: only these have std::mutex and std::thread.
# Everything is linked -static (CMakeLists.txt, for every MinGW build), so that no file built here
# imports libwinpthread-1.dll or the compiler's own DLLs: a Xojo app carries the plug-in's DLL
# alone.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KVT_MINGW_PREFIX x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${KVT_MINGW_PREFIX}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KVT_MINGW_PREFIX}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KVT_MINGW_PREFIX}-windres)
find_program(CMAKE_AR NAMES ${KVT_MINGW_PREFIX}-gcc-ar-posix ${KVT_MINGW_PREFIX}-ar)
find_program(CMAKE_RANLIB NAMES ${KVT_MINGW_PREFIX}-gcc-ranlib-posix ${KVT_MINGW_PREFIX}-ranlib)

# Headers and libraries of the target only; programs run here come from here.
set(CMAKE_FIND_ROOT_PATH /usr/${KVT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs every test program through Wine, in a prefix of the test run's own: the emulator is
# the script tests/windows/CMakeLists.txt makes in the build folder.

