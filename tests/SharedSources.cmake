# The test sources both systems build: the support of every test program, the unit tests and the
# end-to-end tests. tests/CMakeLists.txt (Linux) and tests/windows/CMakeLists.txt each include it.
set(KVT_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KVT_TEST_SUPPORT
  ${KVT_TESTS_DIR}/support/HostTest.cpp
  ${KVT_TESTS_DIR}/support/ItemObjects.cpp
  ${KVT_TESTS_DIR}/support/LeakFree.cpp
  ${KVT_TESTS_DIR}/support/TempHome.cpp
  ${KVT_TESTS_DIR}/support/TempFiles.cpp)
set(KVT_UNIT_TESTS
  ${KVT_TESTS_DIR}/unit/CFStringTest.cpp
  ${KVT_TESTS_DIR}/unit/DeclarationsTest.cpp
  ${KVT_TESTS_DIR}/unit/FirstCallsTest.cpp
  ${KVT_TESTS_DIR}/unit/HostArraysTest.cpp
  ${KVT_TESTS_DIR}/unit/HostClassesTest.cpp
  ${KVT_TESTS_DIR}/unit/HostEntriesTest.cpp
  ${KVT_TESTS_DIR}/unit/HostFaultsTest.cpp
  ${KVT_TESTS_DIR}/unit/HostFolderItemsTest.cpp
  ${KVT_TESTS_DIR}/unit/HostFunctionsTest.cpp
  ${KVT_TESTS_DIR}/unit/HostStringsTest.cpp
  ${KVT_TESTS_DIR}/unit/ItemObjectTest.cpp
  ${KVT_TESTS_DIR}/unit/ListObjectTest.cpp
  ${KVT_TESTS_DIR}/unit/LogMessageXTest.cpp
  ${KVT_TESTS_DIR}/unit/PluginMainTest.cpp
  ${KVT_TESTS_DIR}/unit/RaiseExceptionTest.cpp
  ${KVT_TESTS_DIR}/unit/RecordLayoutTest.cpp
  ${KVT_TESTS_DIR}/unit/RegistrationTest.cpp
  ${KVT_TESTS_DIR}/unit/StringConversionTest.cpp
  ${KVT_TESTS_DIR}/unit/TallyClass.cpp
  ${KVT_TESTS_DIR}/unit/UnicodeStringTest.cpp
  ${KVT_TESTS_DIR}/unit/WindowsPathsTest.cpp)
set(KVT_E2E_TESTS
  ${KVT_TESTS_DIR}/e2e/FileNamesTest.cpp
  ${KVT_TESTS_DIR}/e2e/ItemObjectTest.cpp
  ${KVT_TESTS_DIR}/e2e/ListObjectTest.cpp
  ${KVT_TESTS_DIR}/e2e/ListOperationsTest.cpp
  ${KVT_TESTS_DIR}/e2e/LoadTest.cpp)
