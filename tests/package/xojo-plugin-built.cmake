# The plug-in file the xojo_plugin target made from this build's library.
#
#   cmake -DARCHIVE=... -DPLATFORM=... -DLIBRARY=... -DSOURCE_DIR=... -P xojo-plugin-built.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/XojoPluginLayout.cmake")
kvt_make_scratch(kvt-xojo-plugin)
kvt_check_xojo_plugin("${ARCHIVE}" KVTLSSharedFileList "${PLATFORM}" "${LIBRARY}")
file(REMOVE_RECURSE "${KVT_SCRATCH}")
