# The macOS toolchain file stops the configure step, with a message saying what to pass, when
# no macOS SDK folder is given or the folder given is none.
#
#   cmake -DSOURCE_DIR=... -DGENERATOR=... -P macos-cross-refuses.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/Scratch.cmake")
kvt_make_scratch(kvt-macos-cross)
file(MAKE_DIRECTORY "${KVT_SCRATCH}/not-an-sdk/usr")

# MACOS_SDK in the environment | on the command line | what the message must say ("-": nothing)
set(cases
  "-|-|pass -DMACOS_SDK=/path/to/MacOSX.sdk"
  "-|-DMACOS_SDK=|pass -DMACOS_SDK=/path/to/MacOSX.sdk"
  "-|-DMACOS_SDK=${KVT_SCRATCH}/not-an-sdk|MACOS_SDK=${KVT_SCRATCH}/not-an-sdk is not a macOS SDK folder: it needs usr/include and System/Library/Frameworks"
  "${KVT_SCRATCH}/not-an-sdk|-|MACOS_SDK=${KVT_SCRATCH}/not-an-sdk is not a macOS SDK folder")
set(n 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 environment)
  list(GET fields 1 given)
  list(GET fields 2 expected)
  set(env --unset=MACOS_SDK)
  if(NOT environment STREQUAL "-")
    set(env "MACOS_SDK=${environment}")
  endif()
  if(given STREQUAL "-")
    set(given "")
  endif()
  math(EXPR n "${n} + 1")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env ${env}
            "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${KVT_SCRATCH}/build-${n}" -G "${GENERATOR}"
            "-DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/macos-cross.cmake" ${given}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(status EQUAL 0)
    kvt_fail("The toolchain file configured with [${env} ${given}]")
  endif()
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${errors}")
  string(FIND "${flat}" "${expected}" at)
  if(at EQUAL -1)
    kvt_fail("With [${env} ${given}] the configure step did not say \"${expected}\":\n${errors}")
  endif()
  # The first error is the toolchain file's; CMake may add that it found no build tool, since
  # it stopped before looking.
  string(FIND "${errors}" "CMake Error" first)
  if(first EQUAL -1)
    kvt_fail("With [${env} ${given}] the configure step failed without an error message:\n${output}")
  endif()
  string(SUBSTRING "${errors}" ${first} -1 from_first)
  if(NOT from_first MATCHES "^CMake Error at [^\n]*cmake/macos-cross\\.cmake:")
    kvt_fail("With [${env} ${given}] the configure step did not stop at the toolchain file first:\n${errors}")
  endif()
endforeach()
file(REMOVE_RECURSE "${KVT_SCRATCH}")
