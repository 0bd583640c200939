# The Windows stores, for a build whose target is Windows: include()d from platform/, whose
# folder KVT_PLATFORM_DIR names. Stores.cpp is the one shared file they need; the POSIX file
# helpers are replaced by StoreFilesWin.cpp.
set(KVT_WINDOWS_STORE_SOURCES
  ${KVT_PLATFORM_DIR}/src/stores/Stores.cpp
  ${KVT_PLATFORM_DIR}/src/stores/windows/ChangeWatch.cpp
  ${KVT_PLATFORM_DIR}/src/stores/windows/DrivesStore.cpp
  ${KVT_PLATFORM_DIR}/src/stores/windows/LinksStore.cpp
  ${KVT_PLATFORM_DIR}/src/stores/windows/ListStores.cpp
  ${KVT_PLATFORM_DIR}/src/stores/windows/StoreFilesWin.cpp
  ${KVT_PLATFORM_DIR}/src/stores/windows/WinText.cpp)
add_library(kvt_windows_stores STATIC ${KVT_WINDOWS_STORE_SOURCES})
target_include_directories(kvt_windows_stores PUBLIC ${KVT_PLATFORM_DIR}/include
  ${KVT_PLATFORM_DIR}/src)
# Every Windows call here is the UTF-16 one, and needs Windows 10's declarations.
target_compile_definitions(kvt_windows_stores PUBLIC UNICODE _UNICODE _WIN32_WINNT=0x0A00)
target_compile_options(kvt_windows_stores PRIVATE ${KVT_WARNINGS})
target_link_libraries(kvt_windows_stores PUBLIC ole32 uuid shell32 shlwapi advapi32)
