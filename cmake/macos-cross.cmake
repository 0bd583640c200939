# Builds the plug-in for macOS on another system (Linux) with clang and lld's Mach-O linker
# (ld64.lld), against a macOS SDK folder that the user provides:
#
#   cmake -S . -B build/macos-cross -DCMAKE_TOOLCHAIN_FILE=cmake/macos-cross.cmake \
#         -DMACOS_SDK=/path/to/MacOSX.sdk
#
# The SDK folder holds usr/include and System/Library/Frameworks with the frameworks' .tbd stubs,
# as Xcode's MacOSX.sdk does. Nothing of an SDK comes with this repository or is fetched by it.
# The environment variable MACOS_SDK serves when the cache variable is not given.
#
# One build makes one processor's library: arm64, or x86_64 with -DCMAKE_OSX_ARCHITECTURES=x86_64.
# cmake/XojoParts.cmake builds both and joins them with llvm-lipo into the universal part.

# The compiler checks run this file again in projects of their own, which see the SDK and the
# processor only through the variables listed here or through the environment.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MACOS_SDK CMAKE_OSX_ARCHITECTURES)
if(NOT CMAKE_OSX_ARCHITECTURES)
  set(CMAKE_OSX_ARCHITECTURES arm64)
endif()
if(NOT CMAKE_OSX_ARCHITECTURES MATCHES "^(arm64|x86_64)$")
  message(FATAL_ERROR
    "The macOS cross build makes one processor's library at a time: CMAKE_OSX_ARCHITECTURES is "
    "arm64 or x86_64, not ${CMAKE_OSX_ARCHITECTURES} (the universal part joins two builds).")
endif()

set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${CMAKE_OSX_ARCHITECTURES})
# Named before the SDK is checked, so that a refusal is not followed by CMake's own complaint
# that there is no compiler.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${CMAKE_OSX_ARCHITECTURES}-apple-macos11)
set(CMAKE_CXX_COMPILER_TARGET ${CMAKE_OSX_ARCHITECTURES}-apple-macos11)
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
set(CMAKE_OSX_ARCHITECTURES ${CMAKE_OSX_ARCHITECTURES} CACHE STRING "The processor the plug-in is built for")
set(CMAKE_OSX_DEPLOYMENT_TARGET 11.0 CACHE STRING "The oldest macOS the plug-in runs on")

# Debian's clang would look for libstdc++ even for a Darwin target; the SDK carries libc++.
# Its headers use an enum form that clang 14 warns about.
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++ -Wno-elaborated-enum-base")

# Linking a test program needs every library of a full SDK, so the compiler checks stop at a
# static library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The C and C++ runtime's stubs: an SDK folder made from a public snapshot of Xcode's has empty
# ones (their libSystem names no symbol), against which every runtime symbol would be bound by
# name in whatever image the dynamic loader finds first. In their place the linker then reads
# this repository's own, which list the runtime symbols the plug-in imports, each one there from
# macOS 11 on: every import is bound to its library, and a new one fails the link until it is
# listed (docs/building.md). Xcode's SDK has full stubs and is used as it is.
set(KVT_MACOS_RUNTIME_STUBS "")
if(EXISTS "${MACOS_SDK}/usr/lib/libSystem.tbd")
  file(READ "${MACOS_SDK}/usr/lib/libSystem.tbd" stub)
  if(NOT stub MATCHES "symbols:|reexported-libraries:|re-exports:")
    set(KVT_MACOS_RUNTIME_STUBS "${CMAKE_CURRENT_LIST_DIR}/macos-runtime")
  endif()
endif()

# Every link goes through ld64.lld. Link flags given on the command line replace the _INIT values,
# so the linker choice is put in front of them as well; flags from LDFLAGS are added to it.
set(linker "-fuse-ld=lld")
if(KVT_MACOS_RUNTIME_STUBS)
  string(APPEND linker " -L${KVT_MACOS_RUNTIME_STUBS}")
endif()
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "${linker}")
  if(DEFINED CACHE{CMAKE_${kind}_LINKER_FLAGS} AND NOT "$CACHE{CMAKE_${kind}_LINKER_FLAGS}" MATCHES "-fuse-ld=")
    set_property(CACHE CMAKE_${kind}_LINKER_FLAGS PROPERTY VALUE "${linker} $CACHE{CMAKE_${kind}_LINKER_FLAGS}")
  endif()
endforeach()

# Headers, frameworks and libraries come from the SDK only; programs run here come from here.
set(CMAKE_FIND_ROOT_PATH "${MACOS_SDK}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
