# The plug-in file a Xojo developer installs: KVTLSSharedFileList.xojo_plugin, a zip archive whose
# top folder is the plug-in's name, holding "Build Resources/<platform>/<library>". Xojo picks the
# library by the platform folder's name.

set(KVT_PACK_XOJO_PLUGIN "${CMAKE_CURRENT_LIST_DIR}/pack-xojo-plugin.cmake")

# The platform folder Xojo reads a library of this system and these processors from, or "" when
# Xojo has none for it. A macOS build names its processors in CMAKE_OSX_ARCHITECTURES (empty: the
# build machine's own); a Linux or Windows build has one.
function(kvt_xojo_platform out system processors)
  set(platform "")
  if(system STREQUAL "Darwin")
    if("arm64" IN_LIST processors AND "x86_64" IN_LIST processors)
      set(platform "Mac Universal")
    elseif(processors STREQUAL "arm64")
      set(platform "Mac arm64")
    elseif(processors STREQUAL "x86_64")
      set(platform "Mac x86-64")
    endif()
  elseif(system STREQUAL "Linux")
    if(processors MATCHES "^(x86_64|AMD64|amd64)$")
      set(platform "Linux x86-64")
    elseif(processors MATCHES "^(aarch64|arm64|ARM64)$")
      set(platform "Linux arm64")
    endif()
  elseif(system STREQUAL "Windows")
    if(processors MATCHES "^(x86_64|AMD64|amd64)$")
      set(platform "Windows x86-64")
    endif()
  endif()
  set(${out} "${platform}" PARENT_SCOPE)
endfunction()

# The target xojo_plugin packs the library target into the plug-in file beside the build's
# output, with CMake's own archive command; it is built with everything else.
function(kvt_add_xojo_plugin library)
  if(CMAKE_SYSTEM_NAME STREQUAL "Darwin")
    set(processors "${CMAKE_OSX_ARCHITECTURES}")
    if(NOT processors)
      set(processors "${CMAKE_SYSTEM_PROCESSOR}")
    endif()
  else()
    set(processors "${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  kvt_xojo_platform(platform "${CMAKE_SYSTEM_NAME}" "${processors}")
  if(platform STREQUAL "")
    message(STATUS "No Xojo platform folder for ${CMAKE_SYSTEM_NAME} on ${processors}: no xojo_plugin target")
    return()
  endif()
  set(archive "${CMAKE_BINARY_DIR}/${PROJECT_NAME}.xojo_plugin")
  # A Windows DLL is packed stripped whatever the build's type, as the other parts are: mingw's
  # debugging information is most of an unstripped DLL. The tests load the unstripped one.
  set(packed "$<TARGET_FILE:${library}>")
  set(strip_commands "")
  if(WIN32 AND NOT KVT_STRIP AND CMAKE_STRIP)
    set(packed "${CMAKE_BINARY_DIR}/xojo_plugin_library/$<TARGET_FILE_NAME:${library}>")
    set(strip_commands
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/xojo_plugin_library"
      COMMAND "${CMAKE_STRIP}" --strip-all -o "${packed}" "$<TARGET_FILE:${library}>")
  endif()
  add_custom_command(OUTPUT "${archive}"
    ${strip_commands}
    COMMAND "${CMAKE_COMMAND}" "-DARCHIVE=${archive}" "-DSTAGE=${CMAKE_BINARY_DIR}/xojo_plugin"
            "-DNAME=${PROJECT_NAME}" "-DPLATFORM=${platform}" "-DLIBRARY=${packed}"
            -P "${KVT_PACK_XOJO_PLUGIN}"
    DEPENDS ${library} "${KVT_PACK_XOJO_PLUGIN}"
    COMMENT "Packing ${PROJECT_NAME}.xojo_plugin (${platform})"
    VERBATIM)
  add_custom_target(xojo_plugin ALL DEPENDS "${archive}")
  set(KVT_XOJO_PLUGIN_FILE "${archive}" PARENT_SCOPE)
  set(KVT_XOJO_PLUGIN_PLATFORM "${platform}" PARENT_SCOPE)
endfunction()
