# Several parts packed into one plug-in file: each library in its own platform's folder, the
# folder names as Xojo spells them, and nothing else in the archive.
#
#   cmake -DSOURCE_DIR=... -P xojo-plugin-parts.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/Scratch.cmake")

kvt_make_scratch(kvt-xojo-parts)
set(parts "")
set(expected "")
foreach(part "Linux x86-64|KVTLSSharedFileList.so" "Windows x86-64|KVTLSSharedFileList.dll"
             "Mac arm64|KVTLSSharedFileList.dylib")
  string(REPLACE "|" ";" fields "${part}")
  list(GET fields 0 platform)
  list(GET fields 1 file_name)
  set(library "${KVT_SCRATCH}/${platform}/${file_name}")
  file(WRITE "${library}" "stand-in ${file_name} for ${platform}\n")
  list(APPEND parts "${platform}|${library}")
  list(APPEND expected "KVTLSSharedFileList/Build Resources/${platform}/${file_name}")
endforeach()
list(JOIN parts "," parts)
set(archive "${KVT_SCRATCH}/KVTLSSharedFileList.xojo_plugin")
execute_process(
  COMMAND "${CMAKE_COMMAND}" "-DARCHIVE=${archive}" "-DSTAGE=${KVT_SCRATCH}/stage"
          "-DNAME=KVTLSSharedFileList" "-DPARTS=${parts}"
          -P "${SOURCE_DIR}/cmake/pack-xojo-plugin.cmake"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  kvt_fail("Packing three parts failed: ${status}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${archive}" OUTPUT_VARIABLE listing)
string(REPLACE "\n" ";" entries "${listing}")
set(files "")
foreach(entry IN LISTS entries)
  if(entry STREQUAL "" OR entry MATCHES "/$")
    continue()
  endif()
  list(APPEND files "${entry}")
endforeach()
list(SORT files)
list(SORT expected)
if(NOT files STREQUAL expected)
  kvt_fail("The archive holds [${files}], expected [${expected}]")
endif()
file(REMOVE_RECURSE "${KVT_SCRATCH}")
