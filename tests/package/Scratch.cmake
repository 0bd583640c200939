# A scratch folder for a test script, and failing so that it is given back first.

function(kvt_fail)
  if(KVT_SCRATCH)
    file(REMOVE_RECURSE "${KVT_SCRATCH}")
  endif()
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

# A fresh folder of the system's temporary folder, in KVT_SCRATCH; every script removes it again.
macro(kvt_make_scratch prefix)
  set(tmp "$ENV{TMPDIR}")
  if(tmp STREQUAL "")
    set(tmp "/tmp")
  endif()
  string(RANDOM LENGTH 12 suffix)
  set(KVT_SCRATCH "${tmp}/${prefix}-${suffix}")
  file(MAKE_DIRECTORY "${KVT_SCRATCH}")
endmacro()
