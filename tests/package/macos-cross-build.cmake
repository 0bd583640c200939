# The plug-in for macOS built here with the toolchain file, against the SDK folder in the
# environment variable MACOS_SDK, once per processor, joined into the universal library as
# cmake/XojoParts.cmake joins them, and read as a Mac would read it; with no SDK given it is
# skipped. The builds live under BUILD_DIR, so a second run only builds what changed.
#
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DGENERATOR=... -P macos-cross-build.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/XojoPluginLayout.cmake")
include("${SOURCE_DIR}/cmake/MacParts.cmake")
set(sdk "$ENV{MACOS_SDK}")
if(sdk STREQUAL "")
  message(STATUS "Skipped: no macOS SDK given (set MACOS_SDK to an SDK folder)")
  return()
endif()
# Debian keeps ld64.lld beside clang in /usr/lib/llvm-<version>/bin, where clang looks for it.
file(GLOB llvm_folders /usr/lib/llvm-*/bin)
foreach(tool clang++ ld64.lld llvm-nm llvm-objdump llvm-lipo)
  string(MAKE_C_IDENTIFIER "${tool}" name)
  find_program(${name} NAMES ${tool} PATHS ${llvm_folders})
  if(NOT ${name})
    message(FATAL_ERROR "The macOS cross build needs ${tool} (Debian: apt-get install clang lld llvm)")
  endif()
endforeach()
find_program(python NAMES python3 REQUIRED)

set(thin_libraries "")
foreach(arch IN LISTS KVT_MAC_ARCHITECTURES)
  set(build "${BUILD_DIR}/${arch}")
  # A build made against another SDK folder starts afresh: its compiler checks were that folder's.
  if(EXISTS "${build}/CMakeCache.txt")
    file(STRINGS "${build}/CMakeCache.txt" cached REGEX "^MACOS_SDK:")
    if(NOT cached STREQUAL "MACOS_SDK:PATH=${sdk}")
      file(REMOVE_RECURSE "${build}")
    endif()
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -G "${GENERATOR}"
            "-DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/macos-cross.cmake" "-DMACOS_SDK=${sdk}"
            "-DCMAKE_OSX_ARCHITECTURES=${arch}" -DCMAKE_BUILD_TYPE=Release -DKVT_TESTS=OFF
            -DKVT_BENCH=OFF -DKVT_WERROR=ON
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Configuring the macOS cross build for ${arch} failed")
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --build "${build}" --target xojo_plugin --parallel 4
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "The macOS cross build for ${arch} failed")
  endif()
  list(APPEND thin_libraries "${build}/out/KVTLSSharedFileList.dylib")
endforeach()

set(universal "${BUILD_DIR}/universal/KVTLSSharedFileList.dylib")
file(MAKE_DIRECTORY "${BUILD_DIR}/universal")
execute_process(COMMAND "${llvm_lipo}" -create ${thin_libraries} -output "${universal}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "llvm-lipo could not join ${thin_libraries}")
endif()

# Both slices: the exports, the install name, macOS 11, the bundle information, and every import
# bound to its library.
list(JOIN KVT_MAC_ARCHITECTURES "+" archs)
execute_process(
  COMMAND "${CMAKE_COMMAND}" "-DPLUGIN=${universal}" "-DNM=${llvm_nm}" "-DOBJDUMP=${llvm_objdump}"
          "-DINFO_PLIST=${BUILD_DIR}/arm64/Info.plist" "-DARCHS=${archs}"
          -P "${CMAKE_CURRENT_LIST_DIR}/check-macos-plugin.cmake"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The cross-built plug-in is not what a Mac needs")
endif()

# Apple silicon loads only a signed library: the arm64 slice keeps the linker's signature, every
# page hash of it matching, and each slice is its own build byte for byte.
set(same "")
foreach(arch library IN ZIP_LISTS KVT_MAC_ARCHITECTURES thin_libraries)
  list(APPEND same --same-slice "${arch}=${library}")
endforeach()
execute_process(
  COMMAND "${python}" "${CMAKE_CURRENT_LIST_DIR}/check_macho.py" "${universal}" --archs "${archs}"
          --minos 11.0 --signed arm64 ${same}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The universal library's slices are not what a Mac needs")
endif()

# The Mac parts as the plug-in file carries them.
kvt_make_scratch(kvt-macos-cross)
kvt_mac_parts(parts "${universal}" ON ${thin_libraries})
list(JOIN parts "," joined)
set(archive "${KVT_SCRATCH}/KVTLSSharedFileList.xojo_plugin")
execute_process(
  COMMAND "${CMAKE_COMMAND}" "-DARCHIVE=${archive}" "-DSTAGE=${KVT_SCRATCH}/stage"
          -DNAME=KVTLSSharedFileList "-DPARTS=${joined}"
          -P "${SOURCE_DIR}/cmake/pack-xojo-plugin.cmake"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  kvt_fail("Packing the Mac parts failed: ${status}")
endif()
set(pairs "")
foreach(part IN LISTS parts)
  string(REPLACE "|" ";" fields "${part}")
  list(APPEND pairs ${fields})
endforeach()
kvt_check_xojo_plugin("${archive}" KVTLSSharedFileList ${pairs})
file(REMOVE_RECURSE "${KVT_SCRATCH}")
# Each thin build's own plug-in file holds its library in its processor's folder.
foreach(arch library IN ZIP_LISTS KVT_MAC_ARCHITECTURES thin_libraries)
  kvt_make_scratch(kvt-macos-cross)
  kvt_check_xojo_plugin("${BUILD_DIR}/${arch}/KVTLSSharedFileList.xojo_plugin" KVTLSSharedFileList
    "${KVT_MAC_FOLDER_${arch}}" "${library}")
  file(REMOVE_RECURSE "${KVT_SCRATCH}")
endforeach()
