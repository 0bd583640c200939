# Packs one library as a Xojo plug-in file:
#
#   cmake -DARCHIVE=out.xojo_plugin -DSTAGE=folder -DNAME=KVTLSSharedFileList \
#         -DPLATFORM="Mac arm64" -DLIBRARY=path/to/KVTLSSharedFileList.dylib -P pack-xojo-plugin.cmake
#
# STAGE is emptied and laid out as the archive's content: NAME/Build Resources/PLATFORM/LIBRARY.
# Several parts go into one file with -DPARTS="PLATFORM|LIBRARY,PLATFORM|LIBRARY..." instead of
# PLATFORM and LIBRARY.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED PARTS OR PARTS STREQUAL "")
  set(PARTS "${PLATFORM}|${LIBRARY}")
  set(required ARCHIVE STAGE NAME PLATFORM LIBRARY)
else()
  string(REPLACE "," ";" PARTS "${PARTS}")
  set(required ARCHIVE STAGE NAME)
endif()
foreach(variable IN LISTS required)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "pack-xojo-plugin.cmake needs -D${variable}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${STAGE}")
foreach(part IN LISTS PARTS)
  string(REPLACE "|" ";" fields "${part}")
  list(LENGTH fields count)
  if(NOT count EQUAL 2)
    message(FATAL_ERROR "A part is PLATFORM|LIBRARY, not ${part}")
  endif()
  list(GET fields 0 platform)
  list(GET fields 1 library)
  if(NOT EXISTS "${library}" OR IS_DIRECTORY "${library}")
    message(FATAL_ERROR "No library file at ${library}")
  endif()
  file(COPY "${library}" DESTINATION "${STAGE}/${NAME}/Build Resources/${platform}")
endforeach()
file(REMOVE "${ARCHIVE}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E tar cf "${ARCHIVE}" --format=zip -- "${NAME}"
  WORKING_DIRECTORY "${STAGE}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${ARCHIVE}")
  message(FATAL_ERROR "Packing ${ARCHIVE} failed: ${status}")
endif()
