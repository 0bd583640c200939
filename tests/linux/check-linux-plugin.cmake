# What a Linux Xojo app needs of KVTLSSharedFileList.so, read from the file with binutils: the
# entry point its only export, no library of this project's among those it loads (only the
# system's and GLib), and none of the test hooks inside.
#
#   cmake -DPLUGIN=... -DNM=... -DREADELF=... [-DSANITIZED=ON [-DRUNTIME_DIR=...]] -P check-linux-plugin.cmake
#
# A sanitized build with clang (never shipped) loads clang's sanitizer runtimes, from the
# compiler's own folder RUNTIME_DIR.
cmake_minimum_required(VERSION 3.25)

set(runtimes "")
if(SANITIZED)
  set(runtimes "|clang_rt\\.[a-z_]+-[a-z0-9_]+")
endif()

execute_process(COMMAND "${NM}" -D --defined-only "${PLUGIN}" OUTPUT_VARIABLE exports
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} cannot read ${PLUGIN}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${exports}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names "${name}")
endforeach()
if(NOT names STREQUAL "REALPluginMain")
  message(FATAL_ERROR "exports ${names}, not REALPluginMain alone")
endif()

execute_process(COMMAND "${READELF}" -d "${PLUGIN}" OUTPUT_VARIABLE dynamic
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${READELF} cannot read ${PLUGIN}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
# A sanitizer build also loads the compiler's sanitizer runtimes, which are the system's too.
foreach(entry IN LISTS needed)
  string(REGEX REPLACE "Shared library: \\[(.*)\\]" "\\1" library "${entry}")
  if(NOT library MATCHES "^lib(c|m|dl|pthread|rt|stdc\\+\\+|gcc_s|asan|ubsan|tsan|glib-2\\.0|gio-2\\.0|gobject-2\\.0${runtimes})\\.so(\\.[0-9]+)*$"
     AND NOT library MATCHES "^ld-linux")
    message(FATAL_ERROR "loads ${library}, which is neither the system's nor GLib")
  endif()
endforeach()
if(SANITIZED AND RUNTIME_DIR)
  string(REGEX MATCHALL "[^\n]+" rows "${dynamic}")
  set(dynamic "")
  foreach(row IN LISTS rows)
    string(FIND "${row}" "[${RUNTIME_DIR}]" at)
    if(at LESS 0)
      string(APPEND dynamic "${row}\n")
    endif()
  endforeach()
endif()
if(dynamic MATCHES "RUNPATH|RPATH")
  message(FATAL_ERROR "looks for libraries beside itself:\n${dynamic}")
endif()

execute_process(COMMAND "${NM}" -C "${PLUGIN}" OUTPUT_VARIABLE symbols)
foreach(hook FailCall Fails ServiceCallFails ServiceCalls Track LiveObjects LiveIcons LoggedLines
             AddNullToNextSnapshot ResetLists TheRegistry)
  if(symbols MATCHES "kvtplatform::(\\(anonymous namespace\\)::)?${hook}(\\[abi:cxx11\\])?\\(")
    message(FATAL_ERROR "carries the test hook ${hook}")
  endif()
endforeach()
# Its messages name the library a person finds in the app, not the platform of the tests.
file(STRINGS "${PLUGIN}" stand_in REGEX "stand-in platform|libkvtplatform")
if(stand_in)
  message(FATAL_ERROR "its messages name the test platform: ${stand_in}")
endif()
message(STATUS "${PLUGIN}: REALPluginMain alone, ${needed}")
