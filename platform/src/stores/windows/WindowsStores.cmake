# The Windows stores, for a build whose target is Windows: include()d from platform/, whose
# folder KVT_PLATFORM_DIR names. Stores.cpp and the ledger are the shared files they need; the POSIX file
# helpers are replaced by windows/StoreFiles.cpp.
set(KVT_WINDOWS_STORE_SOURCES
  ${KVT_PLATFORM_DIR}/src/stores/Ledger.cpp
  ${KVT_PLATFORM_DIR}/src/stores/StoreLog.cpp
  ${KVT_PLATFORM_DIR}/src/stores/Stores.cpp
  ${KVT_PLATFORM_DIR}/src/stores/TemporaryNames.cpp
  ${KVT_PLATFORM_DIR}/src/stores/windows/ChangeWatch.cpp
  ${KVT_PLATFORM_DIR}/src/stores/windows/DrivesStore.cpp
  ${KVT_PLATFORM_DIR}/src/stores/windows/FileURIs.cpp
  ${KVT_PLATFORM_DIR}/src/stores/windows/FolderShortcuts.cpp
  ${KVT_PLATFORM_DIR}/src/stores/windows/LedgerFormer.cpp
  ${KVT_PLATFORM_DIR}/src/stores/windows/LinksStore.cpp
  ${KVT_PLATFORM_DIR}/src/stores/windows/ListStores.cpp
  ${KVT_PLATFORM_DIR}/src/stores/windows/LoginItems.cpp
  ${KVT_PLATFORM_DIR}/src/stores/windows/PinsStore.cpp
  ${KVT_PLATFORM_DIR}/src/stores/windows/ShellPins.cpp
  ${KVT_PLATFORM_DIR}/src/stores/windows/StoreFiles.cpp
  ${KVT_PLATFORM_DIR}/src/stores/windows/StoreWatch.cpp
  ${KVT_PLATFORM_DIR}/src/stores/windows/WinText.cpp)
# The ledger's gmtime_r, which mingw-w64 declares for POSIX code only.
set_source_files_properties(${KVT_PLATFORM_DIR}/src/stores/Ledger.cpp PROPERTIES
  COMPILE_DEFINITIONS _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
add_library(kvt_windows_stores STATIC ${KVT_WINDOWS_STORE_SOURCES})
target_include_directories(kvt_windows_stores PUBLIC ${KVT_PLATFORM_DIR}/include
  ${KVT_PLATFORM_DIR}/src)
# Every Windows call here is the UTF-16 one, and needs Windows 10's declarations.
target_compile_definitions(kvt_windows_stores PUBLIC UNICODE _UNICODE _WIN32_WINNT=0x0A00)
target_compile_options(kvt_windows_stores PRIVATE ${KVT_WARNINGS})
target_link_libraries(kvt_windows_stores PUBLIC ole32 uuid shell32 shlwapi advapi32)
