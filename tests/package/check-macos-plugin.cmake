# What a Xojo host on macOS needs of KVTLSSharedFileList.dylib, read from the file with llvm-nm and
# llvm-objdump (Xcode's nm and objdump are the same programs), for each processor it is built for:
# REALPluginMain is its only export, its install name is the bare file name, it carries the bundle
# information in __TEXT,__info_plist, it runs from macOS 11 on, and every symbol it imports is
# bound to its library (two-level namespace): CoreServices, CoreFoundation, Foundation or the
# system's C and C++ runtime. A symbol bound by flat lookup would be taken from whatever image the
# dynamic loader finds first, another plug-in's copy of a C++ runtime included: any one fails.
#
#   cmake -DPLUGIN=... -DNM=llvm-nm -DOBJDUMP=llvm-objdump -DINFO_PLIST=build/Info.plist \
#         -DARCHS=arm64+x86_64 -P check-macos-plugin.cmake
cmake_minimum_required(VERSION 3.25)
foreach(required PLUGIN NM OBJDUMP INFO_PLIST ARCHS)
  if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
    message(FATAL_ERROR "check-macos-plugin.cmake needs -D${required}=...")
  endif()
endforeach()
if(NOT EXISTS "${PLUGIN}")
  message(FATAL_ERROR "No plug-in file at ${PLUGIN}")
endif()

set(failures "")
macro(fail)
  string(JOIN "" text ${ARGN})
  string(APPEND failures "  ${text}\n")
endmacro()

function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${status}): ${errors}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

# The lines of a tool's output, without the lines naming the file.
function(lines out text)
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" all "${text}")
  set(kept "")
  foreach(line IN LISTS all)
    if(line STREQUAL "" OR line MATCHES ":$")
      continue()
    endif()
    list(APPEND kept "${line}")
  endforeach()
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()

file(READ "${INFO_PLIST}" info_plist)
string(STRIP "${info_plist}" info_plist)
set(frameworks CoreServices CoreFoundation Foundation)
set(runtime libSystem libc++ libc++abi)
set(allowed_libraries
  /System/Library/Frameworks/CoreServices.framework/Versions/A/CoreServices
  /System/Library/Frameworks/CoreFoundation.framework/Versions/A/CoreFoundation
  /System/Library/Frameworks/Foundation.framework/Versions/C/Foundation
  /usr/lib/libSystem.B.dylib /usr/lib/libc++.1.dylib /usr/lib/libc++abi.dylib)

string(REPLACE "+" ";" archs "${ARCHS}")
set(cputype_of_arm64 ARM64)
set(cputype_of_x86_64 X86_64)

# The file holds the processors asked for and no other.
set(expected_cputypes "")
foreach(arch IN LISTS archs)
  list(APPEND expected_cputypes "${cputype_of_${arch}}")
endforeach()
run(output "${OBJDUMP}" --macho --arch=all --private-header "${PLUGIN}")
string(REGEX MATCHALL "MH_MAGIC_64 +[A-Z0-9_]+" headers "${output}")
string(REGEX REPLACE "MH_MAGIC_64 +" "" cputypes "${headers}")
list(SORT expected_cputypes)
list(SORT cputypes)
if(NOT cputypes STREQUAL expected_cputypes)
  fail("built for [${cputypes}], expected [${expected_cputypes}]")
endif()

foreach(arch IN LISTS archs)
  # The exports.
  run(output "${NM}" "--arch=${arch}" --extern-only --defined-only --just-symbol-name "${PLUGIN}")
  lines(exports "${output}")
  if(NOT exports STREQUAL "_REALPluginMain")
    fail("${arch}: exports [${exports}], expected only _REALPluginMain")
  endif()

  # The install name, and the processor and system version the file is for.
  run(output "${OBJDUMP}" --macho "--arch=${arch}" --dylib-id "${PLUGIN}")
  lines(id "${output}")
  if(NOT id STREQUAL "KVTLSSharedFileList.dylib")
    fail("${arch}: install name [${id}], expected KVTLSSharedFileList.dylib")
  endif()
  run(output "${OBJDUMP}" --macho "--arch=${arch}" --private-headers "${PLUGIN}")
  if(NOT output MATCHES "MH_MAGIC_64 [^\n]* TWOLEVEL")
    fail("${arch}: the Mach-O header has no TWOLEVEL flag: imports are looked up by flat name")
  endif()
  if(NOT output MATCHES "cmd LC_BUILD_VERSION[^\n]*\n[^\n]*\n *platform macos\n[^\n]*\n *minos 11\\.0\n")
    fail("${arch}: no LC_BUILD_VERSION for macOS with minos 11.0")
  endif()
  if(NOT output MATCHES "MH_MAGIC_64 +${cputype_of_${arch}} ")
    fail("${arch}: the Mach-O header names another processor")
  endif()

  # The bundle information, as the file that was embedded holds it.
  run(output "${OBJDUMP}" --macho "--arch=${arch}" "--section=__TEXT,__info_plist" "${PLUGIN}")
  set(heading "Contents of (__TEXT,__info_plist) section\n")
  string(FIND "${output}" "${heading}" at)
  if(at EQUAL -1)
    fail("${arch}: no __TEXT,__info_plist section")
  else()
    string(LENGTH "${heading}" length)
    math(EXPR at "${at} + ${length}")
    string(SUBSTRING "${output}" ${at} -1 embedded)
    # The section may be padded past the property list's end.
    string(FIND "${embedded}" "</plist>" end REVERSE)
    if(NOT end EQUAL -1)
      math(EXPR end "${end} + 8")
      string(SUBSTRING "${embedded}" 0 ${end} embedded)
    endif()
    string(STRIP "${embedded}" embedded)
    if(NOT embedded STREQUAL info_plist)
      fail("${arch}: __TEXT,__info_plist differs from ${INFO_PLIST}:\n${embedded}")
    endif()
  endif()

  # The libraries it loads, and where each imported symbol is bound.
  run(output "${OBJDUMP}" --macho "--arch=${arch}" --dylibs-used "${PLUGIN}")
  lines(used "${output}")
  foreach(line IN LISTS used)
    string(REGEX REPLACE "^[ \t]*([^ ]+) \\(.*$" "\\1" library "${line}")
    if(library STREQUAL id)
      continue()
    endif()
    if(NOT library IN_LIST allowed_libraries)
      fail("${arch}: loads ${library}")
    endif()
  endforeach()

  run(output "${OBJDUMP}" --macho "--arch=${arch}" --bind --lazy-bind "${PLUGIN}")
  string(REPLACE ";" "\\;" output "${output}")
  string(REPLACE "\n" ";" binds "${output}")
  set(bound 0)
  foreach(line IN LISTS binds)
    # "segment section address type addend dylib symbol" and "segment section address dylib symbol"
    if(NOT line MATCHES "^__[A-Z_]+ +__[a-z_]+ +0x[0-9A-Fa-f]+ ")
      continue()
    endif()
    string(REGEX MATCHALL "[^ ]+" fields "${line}")
    list(POP_BACK fields symbol)
    list(POP_BACK fields library)
    math(EXPR bound "${bound} + 1")
    if(library IN_LIST frameworks OR library IN_LIST runtime)
      continue()
    endif()
    if(library STREQUAL "flat-namespace")
      fail("${arch}: ${symbol} is bound by flat lookup, to no library")
    else()
      fail("${arch}: ${symbol} is bound to ${library}")
    endif()
  endforeach()
  if(bound EQUAL 0)
    fail("${arch}: no bound symbol found in the output of --bind --lazy-bind")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${PLUGIN}:\n${failures}")
endif()
message(STATUS "${PLUGIN} (${ARCHS}) is what a Xojo host on macOS needs")
