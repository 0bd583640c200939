# The plug-in for macOS built here with the toolchain file, against the SDK folder in the
# environment variable MACOS_SDK, and read as a Mac would read it; with no SDK given it is skipped.
# The build lives in BUILD_DIR, so a second run only builds what changed.
#
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DGENERATOR=... -P macos-cross-build.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/XojoPluginLayout.cmake")
set(sdk "$ENV{MACOS_SDK}")
if(sdk STREQUAL "")
  message(STATUS "Skipped: no macOS SDK given (set MACOS_SDK to an SDK folder)")
  return()
endif()
# Debian keeps ld64.lld beside clang in /usr/lib/llvm-<version>/bin, where clang looks for it.
file(GLOB llvm_folders /usr/lib/llvm-*/bin)
foreach(tool clang++ ld64.lld llvm-nm llvm-objdump)
  string(MAKE_C_IDENTIFIER "${tool}" name)
  find_program(${name} NAMES ${tool} PATHS ${llvm_folders})
  if(NOT ${name})
    message(FATAL_ERROR "The macOS cross build needs ${tool} (Debian: apt-get install clang lld llvm)")
  endif()
endforeach()

# An SDK folder without the runtime's stubs (its libSystem names no symbol) is linked with
# -undefined dynamic_lookup; the runtime's symbols are then looked up at load time.
set(runtime_stub "${sdk}/usr/lib/libSystem.tbd")
set(flat OFF)
if(EXISTS "${runtime_stub}")
  file(READ "${runtime_stub}" stub)
  if(NOT stub MATCHES "symbols:|reexported-libraries:|re-exports:")
    set(flat ON)
    set(ENV{LDFLAGS} "$ENV{LDFLAGS} -Wl,-undefined,dynamic_lookup")
  endif()
endif()

# A build made against another SDK folder starts afresh: its compiler checks and link flags were
# that folder's.
if(EXISTS "${BUILD_DIR}/CMakeCache.txt")
  file(STRINGS "${BUILD_DIR}/CMakeCache.txt" cached REGEX "^MACOS_SDK:")
  if(NOT cached STREQUAL "MACOS_SDK:PATH=${sdk}")
    file(REMOVE_RECURSE "${BUILD_DIR}")
  endif()
endif()

execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BUILD_DIR}" -G "${GENERATOR}"
          "-DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/macos-cross.cmake" "-DMACOS_SDK=${sdk}"
          -DCMAKE_BUILD_TYPE=Release -DKVT_TESTS=OFF -DKVT_BENCH=OFF
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Configuring the macOS cross build failed")
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target xojo_plugin --parallel 4
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The macOS cross build failed")
endif()

set(plugin "${BUILD_DIR}/out/KVTLSSharedFileList.dylib")
execute_process(
  COMMAND "${CMAKE_COMMAND}" "-DPLUGIN=${plugin}" "-DNM=${llvm_nm}" "-DOBJDUMP=${llvm_objdump}"
          "-DINFO_PLIST=${BUILD_DIR}/Info.plist" -DARCHS=arm64
          "-DRUNTIME_BY_FLAT_LOOKUP=${flat}" -P "${CMAKE_CURRENT_LIST_DIR}/check-macos-plugin.cmake"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The cross-built plug-in is not what a Mac needs")
endif()

kvt_make_scratch(kvt-macos-cross)
kvt_check_xojo_plugin("${BUILD_DIR}/KVTLSSharedFileList.xojo_plugin" KVTLSSharedFileList
  "Mac arm64" "${plugin}")
file(REMOVE_RECURSE "${KVT_SCRATCH}")
