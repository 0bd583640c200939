# The packing of the plug-in file, on any build machine: which platform folder each build fills,
# and the archive the xojo_plugin target's script makes of a stand-in library.
#
#   cmake -DSOURCE_DIR=... -P xojo-plugin-packing.cmake
cmake_minimum_required(VERSION 3.25)
include("${SOURCE_DIR}/cmake/XojoPlugin.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/XojoPluginLayout.cmake")

# system | processors (a list joined by "+") | platform folder ("-" for none)
set(cases
  "Darwin|arm64|Mac arm64"
  "Darwin|x86_64|Mac x86-64"
  "Darwin|arm64+x86_64|Mac Universal"
  "Darwin|x86_64+arm64|Mac Universal"
  "Darwin|ppc|-"
  "Linux|x86_64|Linux x86-64"
  "Linux|aarch64|Linux arm64"
  "Linux|riscv64|-"
  "Windows|AMD64|Windows x86-64"
  "Windows|x86_64|Windows x86-64"
  "Windows|ARM64|-")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 system)
  list(GET fields 1 processors)
  list(GET fields 2 expected)
  string(REPLACE "+" ";" processors "${processors}")
  if(expected STREQUAL "-")
    set(expected "")
  endif()
  kvt_xojo_platform(platform "${system}" "${processors}")
  if(NOT platform STREQUAL expected)
    kvt_fail("${system} on [${processors}] packs into \"${platform}\", expected \"${expected}\"")
  endif()
endforeach()

# A stand-in library for each kind of file, packed as the target packs the built one. The stage
# folder starts with a leftover of an earlier run, which must not reach the archive.
kvt_make_scratch(kvt-xojo-plugin)
foreach(part "Mac arm64|KVTLSSharedFileList.dylib" "Linux x86-64|KVTLSSharedFileList.so")
  string(REPLACE "|" ";" fields "${part}")
  list(GET fields 0 platform)
  list(GET fields 1 file_name)
  set(library "${KVT_SCRATCH}/built/${file_name}")
  file(WRITE "${library}" "stand-in ${file_name} for ${platform}\n")
  file(WRITE "${KVT_SCRATCH}/stage/KVTLSSharedFileList/Build Resources/Mac x86-64/old.dylib" "old\n")
  set(archive "${KVT_SCRATCH}/KVTLSSharedFileList.xojo_plugin")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DARCHIVE=${archive}" "-DSTAGE=${KVT_SCRATCH}/stage"
            "-DNAME=KVTLSSharedFileList" "-DPLATFORM=${platform}" "-DLIBRARY=${library}"
            -P "${SOURCE_DIR}/cmake/pack-xojo-plugin.cmake"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    kvt_fail("Packing a stand-in ${file_name} failed: ${status}")
  endif()
  kvt_check_xojo_plugin("${archive}" KVTLSSharedFileList "${platform}" "${library}")
endforeach()
file(REMOVE_RECURSE "${KVT_SCRATCH}")
