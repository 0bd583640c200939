# The plug-in alone configures with neither GoogleTest nor Google Benchmark to be found, as a
# packager's machine may have them: with the tests and benchmarks off nothing asks for them, and
# the options default to off.
#
#   cmake -DSOURCE_DIR=... -DGENERATOR=... -P plugin-alone.cmake
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/Scratch.cmake")
kvt_make_scratch(kvt-plugin-alone)

set(hidden -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
# what the command line adds to the hidden packages | whether the configure step must succeed
set(cases
  "-DKVT_TESTS=OFF -DKVT_BENCH=OFF|yes"
  "-DKVT_TESTS=OFF|yes"
  "-|yes"
  "-DKVT_TESTS=ON|no"
  "-DKVT_BENCH=ON|no")
set(n 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 given)
  list(GET fields 1 succeeds)
  if(given STREQUAL "-")
    set(given "")
  endif()
  separate_arguments(given)
  math(EXPR n "${n} + 1")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${KVT_SCRATCH}/build-${n}" -G "${GENERATOR}"
            ${hidden} ${given}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(succeeds AND NOT status EQUAL 0)
    kvt_fail("With the test libraries hidden and [${given}] the configure step failed:\n${errors}")
  endif()
  if(NOT succeeds AND status EQUAL 0)
    kvt_fail("With the test libraries hidden and [${given}] the configure step did not ask for them")
  endif()
  if(succeeds)
    file(STRINGS "${KVT_SCRATCH}/build-${n}/CMakeCache.txt" werror REGEX "^KVT_WERROR:")
    if(NOT werror STREQUAL "KVT_WERROR:BOOL=OFF")
      kvt_fail("Without the presets warnings are no errors, but the cache has [${werror}]")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE "${KVT_SCRATCH}")
