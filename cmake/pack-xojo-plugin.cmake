# Packs one library as a Xojo plug-in file:
#
#   cmake -DARCHIVE=out.xojo_plugin -DSTAGE=folder -DNAME=KVTLSSharedFileList \
#         -DPLATFORM="Mac arm64" -DLIBRARY=path/to/KVTLSSharedFileList.dylib -P pack-xojo-plugin.cmake
#
# STAGE is emptied and laid out as the archive's content: NAME/Build Resources/PLATFORM/LIBRARY.
cmake_minimum_required(VERSION 3.25)
foreach(required ARCHIVE STAGE NAME PLATFORM LIBRARY)
  if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
    message(FATAL_ERROR "pack-xojo-plugin.cmake needs -D${required}=...")
  endif()
endforeach()
if(NOT EXISTS "${LIBRARY}" OR IS_DIRECTORY "${LIBRARY}")
  message(FATAL_ERROR "No library file at ${LIBRARY}")
endif()

file(REMOVE_RECURSE "${STAGE}")
file(COPY "${LIBRARY}" DESTINATION "${STAGE}/${NAME}/Build Resources/${PLATFORM}")
file(REMOVE "${ARCHIVE}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E tar cf "${ARCHIVE}" --format=zip -- "${NAME}"
  WORKING_DIRECTORY "${STAGE}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${ARCHIVE}")
  message(FATAL_ERROR "Packing ${ARCHIVE} failed: ${status}")
endif()
