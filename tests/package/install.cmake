# cmake --install puts the plug-in file a Xojo developer installs and the library it packs under
# the prefix, and nothing of the tests, the stand-in host or the tool.
#
#   cmake -DBUILD_DIR=... -DARCHIVE_NAME=... -DLIBRARY_NAME=... -DLIBDIR=lib -DDATADIR=share
#         -DNAME=... -P install.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/Scratch.cmake")
kvt_make_scratch(kvt-install)

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${KVT_SCRATCH}/prefix"
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  kvt_fail("cmake --install failed:\n${output}${errors}")
endif()
file(GLOB_RECURSE installed RELATIVE "${KVT_SCRATCH}/prefix" "${KVT_SCRATCH}/prefix/*")
list(SORT installed)
set(expected "${DATADIR}/${NAME}/${ARCHIVE_NAME}" "${LIBDIR}/${NAME}/${LIBRARY_NAME}")
list(SORT expected)
if(NOT installed STREQUAL expected)
  kvt_fail("cmake --install put [${installed}] under the prefix; expected [${expected}]")
endif()
file(SHA256 "${BUILD_DIR}/${ARCHIVE_NAME}" built)
file(SHA256 "${KVT_SCRATCH}/prefix/${DATADIR}/${NAME}/${ARCHIVE_NAME}" copied)
if(NOT built STREQUAL copied)
  kvt_fail("The installed ${ARCHIVE_NAME} is not the one the build packed")
endif()
file(REMOVE_RECURSE "${KVT_SCRATCH}")
