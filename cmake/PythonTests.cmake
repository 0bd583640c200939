# The test ids a Python driver of ours lists (`SCRIPT --list`, one id a line), found when the
# build is configured and again whenever the script changes: one ctest test per id.
function(kvt_python_test_ids python script out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  execute_process(COMMAND ${python} ${script} --list OUTPUT_VARIABLE ids RESULT_VARIABLE listed)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "${script} --list failed")
  endif()
  string(REPLACE "\n" ";" ids "${ids}")
  list(FILTER ids EXCLUDE REGEX "^$")
  set(${out} ${ids} PARENT_SCOPE)
endfunction()
