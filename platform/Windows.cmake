# The Windows backend, included by CMakeLists.txt here: the CoreFoundation subset with the Windows
# forms of its system calls (src/cf/windows/), the files and icons calls, and the list service
# over the Windows stores (src/stores/windows/). Built as on
# Linux: the stand-in DLL with the test hooks, and the objects linked into the plug-in's DLL.
list(APPEND KVT_PLATFORM_SOURCES
  src/cf/windows/Charsets.cpp
  src/cf/windows/FilePaths.cpp
  src/cf/windows/LoopThreads.cpp
  src/cf/windows/ProcessFacts.cpp
  src/lists/windows/Files.cpp
  src/lists/windows/SystemLists.cpp)
set(KVT_WINDOWS_SYSTEM_LIBS user32 shell32 ole32 advapi32)

# The stores the lists live in, the ledger and the watch (src/stores/windows/).
set(KVT_PLATFORM_DIR ${CMAKE_CURRENT_SOURCE_DIR})
include(src/stores/windows/WindowsStores.cmake)


# Every symbol of the stand-in DLL is exported (the linker's default without a .def file), as the
# default visibility of the Linux one is: the host and the tests call its test hooks.
add_library(kvt_standin_platform SHARED ${KVT_PLATFORM_SOURCES} ${KVT_TEST_HOOK_SOURCES})
target_include_directories(kvt_standin_platform PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
  PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/testing)
target_compile_definitions(kvt_standin_platform PRIVATE KVT_TEST_HOOKS=1)
target_compile_options(kvt_standin_platform PRIVATE ${KVT_WARNINGS})
set_target_properties(kvt_standin_platform PROPERTIES OUTPUT_NAME kvtplatform PREFIX "")
target_link_libraries(kvt_standin_platform PRIVATE kvt_windows_stores ${KVT_WINDOWS_SYSTEM_LIBS})
target_link_options(kvt_standin_platform PRIVATE ${KVT_EXPORT_OWN_SYMBOLS})

add_library(kvt_platform INTERFACE)
target_link_libraries(kvt_platform INTERFACE kvt_standin_platform)

add_library(kvt_platform_testing INTERFACE)
target_include_directories(kvt_platform_testing INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/testing)
target_link_libraries(kvt_platform_testing INTERFACE kvt_standin_platform)

add_library(kvt_shipped_platform OBJECT ${KVT_PLATFORM_SOURCES})
target_include_directories(kvt_shipped_platform PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
  PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_compile_options(kvt_shipped_platform PRIVATE ${KVT_WARNINGS})
target_link_libraries(kvt_shipped_platform PUBLIC kvt_windows_stores ${KVT_WINDOWS_SYSTEM_LIBS})
