# The Windows part, included by the top-level CMakeLists.txt. As on Linux, two DLLs of the same
# objects: kvt_plugin_standin on the stand-in platform DLL, for the host and the tests, and
# kvt_plugin, KVTLSSharedFileList.dll, the file a Windows Xojo app loads, with the platform linked
# in. A PE file exports only what it is told to: the .def file names REALPluginMain alone (the
# visibility attribute that narrows an ELF file's exports does nothing here), and -static links
# the C and C++ runtimes and winpthreads in, so that only system DLLs are imported.
add_library(kvt_plugin_standin SHARED $<TARGET_OBJECTS:kvt_objects>)
target_link_libraries(kvt_plugin_standin PRIVATE kvt_platform)
set_target_properties(kvt_plugin_standin PROPERTIES PREFIX "" OUTPUT_NAME
  "KVTLSSharedFileList-standin" IMPORT_PREFIX "" IMPORT_SUFFIX ".dll.a")
target_link_options(kvt_plugin_standin PRIVATE ${CMAKE_SOURCE_DIR}/plugin/exports.def
  -Wl,--no-undefined)
set(KVT_HOSTED_PLUGIN kvt_plugin_standin)

add_library(kvt_plugin SHARED $<TARGET_OBJECTS:kvt_objects> $<TARGET_OBJECTS:kvt_shipped_platform>)
target_link_libraries(kvt_plugin PRIVATE kvt_shipped_platform)
set_target_properties(kvt_plugin PROPERTIES PREFIX "" OUTPUT_NAME "KVTLSSharedFileList"
  LINK_DEPENDS ${CMAKE_SOURCE_DIR}/plugin/exports.def)
target_link_options(kvt_plugin PRIVATE ${CMAKE_SOURCE_DIR}/plugin/exports.def -Wl,--no-undefined)
