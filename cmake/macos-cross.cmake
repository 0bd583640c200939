# Builds the plug-in for macOS on another system (Linux) with clang and lld's Mach-O linker
# (ld64.lld), against a macOS SDK folder that the user provides:
#
#   cmake -S . -B build/macos-cross -DCMAKE_TOOLCHAIN_FILE=cmake/macos-cross.cmake \
#         -DMACOS_SDK=/path/to/MacOSX.sdk
#
# The SDK folder holds usr/include and System/Library/Frameworks with the frameworks' .tbd stubs,
# as Xcode's MacOSX.sdk does. Nothing of an SDK comes with this repository or is fetched by it.
# The environment variable MACOS_SDK serves when the cache variable is not given.

set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)
# Named before the SDK is checked, so that a refusal is not followed by CMake's own complaint
# that there is no compiler.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET arm64-apple-macos11)
set(CMAKE_CXX_COMPILER_TARGET arm64-apple-macos11)

# The compiler checks run this file again in projects of their own, which see the SDK only
# through the variables listed here or through the environment.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MACOS_SDK)
if(NOT MACOS_SDK AND DEFINED ENV{MACOS_SDK})
  set(MACOS_SDK "$ENV{MACOS_SDK}")
endif()
if(NOT MACOS_SDK)
  message(FATAL_ERROR
    "The macOS cross build needs a macOS SDK folder: pass -DMACOS_SDK=/path/to/MacOSX.sdk "
    "(the folder holding usr/include and System/Library/Frameworks).")
endif()
if(NOT IS_DIRECTORY "${MACOS_SDK}/usr/include" OR NOT IS_DIRECTORY "${MACOS_SDK}/System/Library/Frameworks")
  message(FATAL_ERROR
    "MACOS_SDK=${MACOS_SDK} is not a macOS SDK folder: it needs usr/include and "
    "System/Library/Frameworks.")
endif()
set(MACOS_SDK "${MACOS_SDK}" CACHE PATH "The macOS SDK folder the cross build compiles and links against")

set(CMAKE_OSX_SYSROOT "${MACOS_SDK}")
set(CMAKE_OSX_ARCHITECTURES arm64 CACHE STRING "The processors the plug-in is built for")
set(CMAKE_OSX_DEPLOYMENT_TARGET 11.0 CACHE STRING "The oldest macOS the plug-in runs on")

# Debian's clang would look for libstdc++ even for a Darwin target; the SDK carries libc++.
# Its headers use an enum form that clang 14 warns about.
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++ -Wno-elaborated-enum-base")

# Linking a test program needs every library of a full SDK, so the compiler checks stop at a
# static library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Every link goes through ld64.lld. Link flags given on the command line replace the _INIT values,
# so the linker choice is put in front of them as well; flags from LDFLAGS are added to it.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld")
  if(DEFINED CACHE{CMAKE_${kind}_LINKER_FLAGS} AND NOT "$CACHE{CMAKE_${kind}_LINKER_FLAGS}" MATCHES "-fuse-ld=")
    set_property(CACHE CMAKE_${kind}_LINKER_FLAGS PROPERTY VALUE "-fuse-ld=lld $CACHE{CMAKE_${kind}_LINKER_FLAGS}")
  endif()
endforeach()

# Headers, frameworks and libraries come from the SDK only; programs run here come from here.
set(CMAKE_FIND_ROOT_PATH "${MACOS_SDK}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
